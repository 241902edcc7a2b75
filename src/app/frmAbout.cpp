#include "app/frmAbout.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <optional>
#include <vector>

#include "app/AppIdentity.h"
#include "app/DialogFrame.h"
#include "app/QtSupport.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/Paths.h"

namespace palimor {

namespace {

// The text of the read-me file: Readme.txt in the program's folder, else in the installed
// data folder beside it; nothing when neither holds one that can be read.
std::optional<QString> ReadReadme(const QString& ProgramFolder) {
  const std::string folder = ToPath(ProgramFolder);
  for (const std::string& path : {WithTrailingSeparator(folder) + "Readme.txt",
                                  WithTrailingSeparator(folder) + "../share/palimor/Readme.txt"}) {
    try {
      if (FindFiles(path).empty()) continue;
      std::vector<std::uint8_t> bytes;
      // A read-me of more than a megabyte is no read-me: left out rather than loaded.
      ReadWholeFile(path, bytes, 1 << 20, ErrPathFileAccess);
      return QString::fromLocal8Bit(reinterpret_cast<const char*>(bytes.data()),
                                    static_cast<qsizetype>(bytes.size()));
    } catch (const ConverterError&) {
      // A read-me that cannot be checked or read is left out, as if there were none.
    }
  }
  return std::nullopt;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text, QRect Place) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(QLatin1String(Name));
  label->setGeometry(Place);
  return label;
}

}  // namespace

frmAbout::frmAbout(QWidget* Parent, const QString& ProgramFolder) : QDialog(Parent, DialogFlags) {
  const QString title = QString::fromUtf8(AppTitle);
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About ") + title);
  setWindowIcon(AppIcon());
  UseLayoutFont(this);

  Image1 = MakeLabel(this, "Image1", QString(), TwipsRect(120, 240, 480, 480));
  Image1->setPixmap(AppIcon().pixmap(Image1->size()));
  lblTitle = MakeLabel(this, "lblTitle",
                       QStringLiteral("%1 Version %2.%3 (Build %4)")
                           .arg(title)
                           .arg(VersionMajor)
                           .arg(VersionMinor)
                           .arg(VersionRevision),
                       TwipsRect(720, 120, 3255, 255));
  lblDescription = MakeLabel(this, "lblDescription", QString::fromUtf8(AppDescription),
                             TwipsRect(720, 360, 3255, 255));
  lblAuthor = MakeLabel(this, "lblAuthor", QString::fromUtf8(AppLegalNotice),
                        TwipsRect(720, 720, 4335, 255));
  lblAuthor->setToolTip(QString::fromUtf8(AppLicence));

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setGeometry(TwipsRect(4080, 120, 1215, 375));
  cmdOK->setDefault(true);
  // Escape rejects the dialog, which closes it as OK does.
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

  txtRead = new QPlainTextEdit(this);
  txtRead->setObjectName(QStringLiteral("txtRead"));
  txtRead->setGeometry(TwipsRect(0, 1080, 5415, 3255));
  txtRead->setReadOnly(true);
  txtRead->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtRead->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  txtRead->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  if (const std::optional<QString> readme = ReadReadme(ProgramFolder)) {
    txtRead->setPlainText(*readme);
    setFixedSize(Px(5415), Px(4335));
  } else {
    // Without a read-me the box ends below the labels.
    txtRead->hide();
    setFixedSize(Px(5415), Px(4335 - 3255));
  }
  cmdOK->setFocus();
  UseCloseOnlyFrame(*this);
}

}  // namespace palimor
