#include "app/Dialogs.h"

#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "common/ConverterError.h"

namespace palimor {

namespace {

bool IsSeparator(QChar c) {
  return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// Whether a path starts at Position of Line: "/" (POSIX), a drive ("C:\") or a network
// share ("\\server"), at the line's start or after a space.
bool PathStartsAt(const QString& Line, qsizetype Position) {
  if (Position > 0 && Line[Position - 1] != QLatin1Char(' ')) return false;
  const QStringView rest = QStringView(Line).mid(Position);
  if (!rest.isEmpty() && IsSeparator(rest[0])) return true;
  return rest.size() >= 3 && rest[0].isLetter() && rest[1] == QLatin1Char(':') &&
         IsSeparator(rest[2]);
}

// For each position of Line, whether it lies in a path. A path runs from its start to the
// end of its last word (words being parted by spaces) that holds a folder separator, and
// stops at a list's ", ": so "C:\Program Files (x86)\Units.spr caused an error" holds the
// path "C:\Program Files (x86)\Units.spr".
std::vector<bool> PathPositions(const QString& Line) {
  std::vector<bool> inPath(static_cast<std::size_t>(Line.size()), false);
  qsizetype i = 0;
  while (i < Line.size()) {
    if (!PathStartsAt(Line, i)) {
      ++i;
      continue;
    }
    qsizetype end = Line.indexOf(QLatin1String(", "), i);
    if (end < 0) end = Line.size();
    // Back to the end of the last word with a separator.
    qsizetype last = i;
    for (qsizetype j = i; j < end; ++j) {
      if (!IsSeparator(Line[j])) continue;
      last = Line.indexOf(QLatin1Char(' '), j);
      if (last < 0 || last > end) last = end;
      j = last;
    }
    for (qsizetype j = i; j < last; ++j) inPath[static_cast<std::size_t>(j)] = true;
    i = std::max(last, i + 1);
  }
  return inPath;
}

// The length of the longest part of Line from Start on that fits in Room, found by
// halving: the widths grow with the length. At least 1.
qsizetype LongestFit(const QString& Line, qsizetype Start, const QFontMetrics& Metrics, int Room) {
  qsizetype low = 1, high = Line.size() - Start - 1;
  while (low < high) {
    const qsizetype middle = (low + high + 1) / 2;
    if (Metrics.horizontalAdvance(Line.mid(Start, middle)) <= Room) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low;
}

// Line broken into lines no wider than Room, each as long as fits: after a space outside
// a path, so that a path that fits on a line of its own stays whole; a path wider than
// Room after one of its folder separators; a word or folder name wider than Room anywhere.
QStringList BreakLine(const QString& Line, const QFontMetrics& Metrics, int Room) {
  const std::vector<bool> inPath = PathPositions(Line);
  const auto breaksAfter = [&](qsizetype i, bool Separator) {
    return Separator ? IsSeparator(Line[i]) && inPath[static_cast<std::size_t>(i)]
                     : Line[i] == QLatin1Char(' ') && !inPath[static_cast<std::size_t>(i)];
  };
  QStringList lines;
  qsizetype start = 0;
  while (Line.size() - start > 1 && Metrics.horizontalAdvance(Line.mid(start)) > Room) {
    const qsizetype fit = LongestFit(Line, start, Metrics, Room);
    qsizetype cut = 0;
    // A space stays at the end of the line it ends.
    for (const bool separator : {false, true}) {
      for (qsizetype i = fit; i > 0 && cut == 0; --i) {
        if (breaksAfter(start + i - 1, separator)) cut = i;
      }
    }
    if (cut == 0) cut = fit;
    lines.append(Line.mid(start, cut));
    start += cut;
  }
  lines.append(Line.mid(start));
  return lines;
}

// A message box as wide as its longest line needs, up to 90 % of the screen's width; a
// longer line is broken by BreakLine. Qt's own box wraps every line at half the screen (at
// most 500 pixels), which splits a report's first line and a path after each folder, and
// it sizes itself so anew whenever its layout is asked for again; this box replaces that
// sizing each time.
class FittingBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* Event) override {
    if (Event->type() != QEvent::LayoutRequest) return QMessageBox::event(Event);
    // QMessageBox would size the box by its own rule here.
    const bool handled = QDialog::event(Event);
    FitText();
    return handled;
  }
  void showEvent(QShowEvent* Event) override {
    QMessageBox::showEvent(Event);  // Qt's own size, which FitText then replaces
    FitText();
  }
  void changeEvent(QEvent* Event) override {
    QMessageBox::changeEvent(Event);  // a new font or style: Qt's own size again
    if (isVisible()) FitText();
  }

 private:
  void FitText() {
    auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr || screen() == nullptr || layout() == nullptr) return;
    // The text unbroken first, to learn what the icon, the margins and the buttons take
    // beside it. The window's frame counts once it has one.
    label->setWordWrap(false);
    ShowLines(label, text());
    const int frame = std::max(frameGeometry().width() - width(), 0);
    const int widest = screen()->availableGeometry().width() * 9 / 10 - frame;
    const int around = layout()->totalMinimumSize().width() - label->minimumSizeHint().width();
    const int room = std::max(widest - around, 100);
    QStringList lines;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
      lines += BreakLine(line, label->fontMetrics(), room);
    }
    ShowLines(label, lines.join(QLatin1Char('\n')));
    const QSize size = layout()->totalMinimumSize();
    if (size != minimumSize() || size != maximumSize()) setFixedSize(size);
  }
  // Gives the label Text, when that changes it, and its layout the new size.
  void ShowLines(QLabel* Label, const QString& Text) {
    if (Label->text() != Text) Label->setText(Text);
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
