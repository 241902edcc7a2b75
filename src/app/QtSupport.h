// Small helpers shared by the windows: layout units, the font, the icon and the texts
// passed between Qt and the toolkit-free code.
#pragma once

#include <QFile>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

namespace palimor {

// The windows are laid out in twips, 1440 to the inch: 15 twips make one pixel at 96 dots
// per inch, and Qt scales those pixels with the screen.
constexpr int TwipsPerPixel = 15;
constexpr int Px(int Twips) {
  return Twips / TwipsPerPixel;
}
constexpr QRect TwipsRect(int Left, int Top, int Width, int Height) {
  return QRect(Px(Left), Px(Top), Px(Width), Px(Height));
}

// A field's text as a path for the file layer, in the file system's own encoding: UTF-8 on
// Windows, where the file layer turns it into the system's UTF-16 (the 8-bit code page that
// QFile::encodeName gives there cannot write most names).
inline std::string ToPath(const QString& Text) {
#ifdef _WIN32
  return Text.toUtf8().toStdString();
#else
  return QFile::encodeName(Text).toStdString();
#endif
}

// A text of the commands (paths and messages) for display.
inline QString FromPath(std::string_view Text) {
#ifdef _WIN32
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
#else
  return QFile::decodeName(QByteArray(Text.data(), static_cast<qsizetype>(Text.size())));
#endif
}

// The windows place their controls at fixed sizes made for a small interface font: a larger
// font would be cut off, so it is brought down to 9 points.
inline void UseLayoutFont(QWidget* Window) {
  constexpr qreal Largest = 9;
  QFont font = Window->font();
  if (font.pointSizeF() > Largest) {
    font.setPointSizeF(Largest);
    Window->setFont(font);
  }
}

// The program's icon, a pixel-art soldier on the key colour.
inline QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128}) {
    icon.addFile(QStringLiteral(":/palimor/palimor-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace palimor
