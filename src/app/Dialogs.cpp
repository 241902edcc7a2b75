#include "app/Dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "common/ConverterError.h"

namespace palimor {

namespace {

// Lines are broken after a folder separator, or after a space in a part without one.
bool IsBreakAfter(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(' ');
}

// Line broken into lines no wider than Room: each as long as fits, up to the last folder
// separator or space that fits, or anywhere in a part with neither.
QStringList BreakLine(QString Line, const QFontMetrics& Metrics, int Room) {
  QStringList lines;
  while (Line.size() > 1 && Metrics.horizontalAdvance(Line) > Room) {
    // The longest start that fits, found by halving: the widths grow with the length.
    qsizetype low = 1, high = Line.size() - 1;
    while (low < high) {
      const qsizetype middle = (low + high + 1) / 2;
      if (Metrics.horizontalAdvance(Line.left(middle)) <= Room) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    qsizetype cut = low;
    while (cut > 0 && !IsBreakAfter(Line[cut - 1])) --cut;
    if (cut == 0) cut = low;
    lines.append(Line.left(cut));
    Line.remove(0, cut);
  }
  lines.append(Line);
  return lines;
}

// A message box that keeps every line of its text whole up to the width of the screen. Qt's
// own box wraps a line at half the screen, which splits a report's first line
// (".../Units-007.img.bmp caused an error (#70):"), and beyond its width limit it breaks
// anywhere and can cut the text off. A line wider than the screen is broken by BreakLine.
class FittingBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* Event) override {
    QMessageBox::showEvent(Event);  // Qt's own size, which FitText then replaces
    FitText();
  }

 private:
  void FitText() {
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr || screen() == nullptr) return;  // Qt's own layout stands
    // The icon, the margins and a window frame beside the text.
    constexpr int FrameAllowance = 16;
    const int around = width() - label->width() + FrameAllowance;
    const int room = std::max(screen()->availableGeometry().width() - around, 100);
    QStringList lines;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
      lines += BreakLine(line, label->fontMetrics(), room);
    }
    label->setWordWrap(false);
    label->setText(lines.join(QLatin1Char('\n')));
    layout()->invalidate();
    const int boxWidth = std::max(width(), label->sizeHint().width() + around - FrameAllowance);
    const int boxHeight = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(boxWidth)
                                                        : layout()->totalMinimumSize().height();
    setFixedSize(boxWidth, boxHeight);
    layout()->activate();
  }
};

// Shows one message box. The text is plain: a path may hold characters that rich text
// would take for markup.
QMessageBox::StandardButton ShowBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text,
                                    QMessageBox::StandardButtons Buttons,
                                    QMessageBox::StandardButton Default) {
  FittingBox box(Icon, QString::fromUtf8(AppTitle), Text, Buttons, Parent);
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(Default);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

bool QtDialogs::AskYesNo(QWidget* Parent, const QString& Text, Answer Default) {
  return ShowBox(Parent, QMessageBox::Question, Text, QMessageBox::Yes | QMessageBox::No,
                 Default == Answer::Yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

Answer QtDialogs::AskYesNoCancel(QWidget* Parent, const QString& Text) {
  // Enter alone must not answer with a loss: Yes replaces the backup, No keeps no copy.
  switch (ShowBox(Parent, QMessageBox::Question, Text,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    default:
      return Answer::Cancel;  // Cancel, Escape or the window's close button
  }
}

void QtDialogs::ShowWarning(QWidget* Parent, const QString& Text) {
  ShowBox(Parent, QMessageBox::Warning, Text, QMessageBox::Ok, QMessageBox::Ok);
}

void SetUpFileDialog(QFileDialog& Dialog, const QStringList& Filters, const QString& SelectedFilter,
                     const QString& DefaultSuffix) {
#ifdef _WIN32
  // Given no folder, Qt hands the system's dialog the working folder, and a folder set
  // before the dialog opens overrides the one the user went to last. An empty one leaves
  // the choice to the system.
  Dialog.setDirectory(QString());
#else
  // Qt's own dialog: the desktops' dialogs (GTK's, the portal's) do not add the default
  // suffix to a typed name, and GTK's patterns match letter case exactly, so that "*.spr"
  // would miss UNITS.SPR. Given no folder, it opens where the last one was left, the first
  // time in the working folder.
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
#endif
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::ExistingFile);
  Dialog.setNameFilters(Filters);
  Dialog.selectNameFilter(SelectedFilter);
  Dialog.setDefaultSuffix(DefaultSuffix);
}

std::optional<QString> QtDialogs::ChooseFile(QWidget* Parent, const QStringList& Filters,
                                             const QString& SelectedFilter,
                                             const QString& DefaultSuffix) {
  QFileDialog dialog(Parent, QStringLiteral("Open Sprite File"));
  SetUpFileDialog(dialog, Filters, SelectedFilter, DefaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace palimor
