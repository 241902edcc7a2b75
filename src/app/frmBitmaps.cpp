#include "app/frmBitmaps.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "app/DialogFrame.h"
#include "app/QtSupport.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

constexpr int PathRole = Qt::UserRole;
// The least indentation of a level in the folder list, at which the levels still show.
constexpr int MinimumIndentation = Px(60);

// Paths are kept in Qt's form, with "/", and shown in the system's own.

// The root of the folder tree that holds Path: "/", or on Windows the root of Path's drive
// ("C:/").
QString RootOf(const QString& Path) {
#ifdef _WIN32
  const qsizetype slash = Path.indexOf(QLatin1Char('/'));
  return slash < 0 ? Path + QLatin1Char('/') : Path.left(slash + 1);
#else
  Q_UNUSED(Path);
  return QStringLiteral("/");
#endif
}

QString ParentFolder(const QString& Path) {
  const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
  const QString root = RootOf(Path);
  return slash < root.size() ? root : Path.left(slash);
}

bool IsDigit(QChar C) {
  return C >= QLatin1Char('0') && C <= QLatin1Char('9');
}

// The run of digits of Name from Position on, without its leading zeros (one "0" stays);
// Position moves past it.
QStringView DigitRun(const QString& Name, qsizetype& Position) {
  const qsizetype start = Position;
  while (Position < Name.size() && IsDigit(Name[Position])) ++Position;
  QStringView run = QStringView(Name).mid(start, Position - start);
  while (run.size() > 1 && run.front() == QLatin1Char('0')) run = run.mid(1);
  return run;
}

// The order of the folder list: letters without regard to case, and a run of digits by its
// value, as Explorer and the desktops' file managers sort, so that "Units2" comes before
// "Units10". Names alike in that order go by their characters.
bool ListedBefore(const QString& A, const QString& B) {
  qsizetype i = 0, j = 0;
  while (i < A.size() && j < B.size()) {
    if (IsDigit(A[i]) && IsDigit(B[j])) {
      // Without leading zeros, the longer run is the larger number.
      const QStringView a = DigitRun(A, i), b = DigitRun(B, j);
      if (a.size() != b.size()) return a.size() < b.size();
      if (const int order = a.compare(b); order != 0) return order < 0;
      continue;
    }
    const QChar a = A[i].toCaseFolded(), b = B[j].toCaseFolded();
    if (a != b) return a < b;
    ++i;
    ++j;
  }
  // One name starts the other in this order: the shorter first.
  if (i < A.size() || j < B.size()) return i == A.size();
  return A < B;
}

}  // namespace

frmBitmaps::frmBitmaps(QWidget* Parent) : QDialog(Parent, DialogFlags) {
  setObjectName(QStringLiteral("frmBitmaps"));
  setWindowTitle(QStringLiteral("Select Bitmap Folder"));
  setWindowIcon(AppIcon());
  UseLayoutFont(this);
  // Wider than its place in twips where the title bar needs more for the title, so that
  // the title shows whole; the controls then widen with it.
  const int wider = std::max(TitleBarWidth(*this) - Px(3255), 0);
  const auto widened = [wider](QRect Place) { return Place.adjusted(0, 0, wider, 0); };
  setFixedSize(Px(3255) + wider, Px(4695));

  fraDirectory = new QGroupBox(this);
  fraDirectory->setObjectName(QStringLiteral("fraDirectory"));
  fraDirectory->setGeometry(widened(TwipsRect(120, 120, 3015, 3855)));

  lblFolder = new QLabel(QStringLiteral("&Folders:"), fraDirectory);
  lblFolder->setObjectName(QStringLiteral("lblFolder"));
  lblFolder->setGeometry(widened(TwipsRect(120, 240, 2775, 255)));

  txtFolder = new QLineEdit(fraDirectory);
  txtFolder->setObjectName(QStringLiteral("txtFolder"));
  txtFolder->setGeometry(widened(TwipsRect(120, 480, 2775, 285)));
  txtFolder->setReadOnly(true);
  QPalette faded = txtFolder->palette();
  faded.setColor(QPalette::Base, faded.color(QPalette::Button));
  txtFolder->setPalette(faded);

  dirBitmaps = new QTreeWidget(fraDirectory);
  dirBitmaps->setObjectName(QStringLiteral("dirBitmaps"));
#ifdef _WIN32
  dirBitmaps->setGeometry(widened(TwipsRect(120, 840, 2775, 2115)));
  lblDrives = new QLabel(QStringLiteral("&Drives:"), fraDirectory);
  lblDrives->setObjectName(QStringLiteral("lblDrives"));
  lblDrives->setGeometry(widened(TwipsRect(120, 3120, 2775, 255)));
  drvBitmaps = new QComboBox(fraDirectory);
  drvBitmaps->setObjectName(QStringLiteral("drvBitmaps"));
  drvBitmaps->setGeometry(widened(TwipsRect(120, 3360, 2775, 315)));
  // Each drive as Windows names it in a path, "C:".
  for (const char drive : DriveLetters()) {
    drvBitmaps->addItem(QString(QChar::fromLatin1(drive)) + QLatin1Char(':'),
                        QString(QChar::fromLatin1(drive)));
  }
  lblDrives->setBuddy(drvBitmaps);
  // Only the user's choice runs the fallback, not the list following the folder list.
  connect(drvBitmaps, &QComboBox::activated, this, &frmBitmaps::ChangeDrive);
#else
  // Linux has one tree of folders, so there is no drive list: the folder list starts at
  // "/", reaches every mounted volume from there, and fills the drive list's space too.
  dirBitmaps->setGeometry(widened(TwipsRect(120, 840, 2775, 2835)));
#endif
  dirBitmaps->setHeaderHidden(true);
  dirBitmaps->setColumnCount(1);
  dirBitmaps->setRootIsDecorated(false);
  dirBitmaps->setItemsExpandable(false);
  dirBitmaps->setExpandsOnDoubleClick(false);
  dirBitmaps->setIndentation(Px(180));
  dirBitmaps->setUniformRowHeights(true);
  // One column as wide as its widest row: a name that does not fit scrolls sideways
  // instead of being cut short (ShowFolders narrows the indentation first).
  dirBitmaps->header()->setStretchLastSection(false);
  dirBitmaps->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  dirBitmaps->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  dirBitmaps->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Every listed folder is open or a child of the open one: no expand or collapse marks.
  dirBitmaps->setStyleSheet(
      QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));
  lblFolder->setBuddy(dirBitmaps);

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setGeometry(TwipsRect(240, 4200, 1215, 375));
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setGeometry(TwipsRect(1800, 4200, 1215, 375).translated(wider, 0));
  // Return on a focused Cancel presses Cancel: an auto-default button is the default one
  // while it has the focus.
  cmdCancel->setAutoDefault(true);

  setTabOrder(txtFolder, dirBitmaps);
#ifdef _WIN32
  setTabOrder(dirBitmaps, drvBitmaps);
  setTabOrder(drvBitmaps, cmdOK);
#else
  setTabOrder(dirBitmaps, cmdOK);
#endif
  setTabOrder(cmdOK, cmdCancel);

  // Escape rejects the dialog, as a click of cmdCancel does.
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A click only highlights a folder; a double-click or the keys of eventFilter open it.
  connect(dirBitmaps, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* Item) { OpenFolder(Item->data(0, PathRole).toString()); });
  dirBitmaps->installEventFilter(this);
  connect(dirBitmaps, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* Item) { KeepInView(Item); });

  QString start = QDir::currentPath();
  if (start.isEmpty()) start = QDir::homePath();  // the working folder was removed
  OpenFolder(start);
  dirBitmaps->setFocus();
  UseCloseOnlyFrame(*this);
}

void frmBitmaps::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Laid out now: the highlighted folder can be brought into view sideways.
  KeepInView(dirBitmaps->currentItem());
}

void frmBitmaps::KeepInView(const QTreeWidgetItem* Item) {
  if (Item == nullptr) return;
  QScrollBar* sideways = dirBitmaps->horizontalScrollBar();
  const QRect place = dirBitmaps->visualItemRect(Item);  // the icon and the name
  const int room = dirBitmaps->viewport()->width();
  if (place.left() < 0 || place.width() > room) {
    sideways->setValue(sideways->value() + place.left());
  } else if (place.right() >= room) {
    sideways->setValue(sideways->value() + place.right() + 1 - room);
  }
}

QString frmBitmaps::CurrentFolder() const {
  return QDir::toNativeSeparators(Current);
}

bool frmBitmaps::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != dirBitmaps || Event->type() != QEvent::KeyPress) {
    return QDialog::eventFilter(Watched, Event);
  }
  const auto* key = static_cast<QKeyEvent*>(Event);
  // Alt+Up, the file managers' key for the folder above.
  if (key->key() == Qt::Key_Up && key->modifiers() == Qt::AltModifier) {
    OpenParent();
    return true;
  }
  // The keypad's Enter carries the keypad modifier; other modifiers leave the key alone.
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
      if (const QTreeWidgetItem* item = dirBitmaps->currentItem()) {
        OpenFolder(item->data(0, PathRole).toString());
      }
      return true;
    case Qt::Key_Left:
    case Qt::Key_Backspace:
      OpenParent();
      return true;
    default:
      return false;
  }
}

void frmBitmaps::OpenParent() {
  const QString left = QDir::toNativeSeparators(Current);
  OpenFolder(ParentFolder(Current));
  for (QTreeWidgetItemIterator it(dirBitmaps); *it; ++it) {
    if ((*it)->data(0, PathRole).toString() == left) {
      dirBitmaps->setCurrentItem(*it);
      break;
    }
  }
}

void frmBitmaps::OpenFolder(const QString& Path) {
  QString folder = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
  while (SetWorkingFolder(ToPath(folder)) != 0 && folder != RootOf(folder)) {
    folder = ParentFolder(folder);
  }
  Current = folder;
  txtFolder->setText(QDir::toNativeSeparators(folder));
  ShowFolders();
#ifdef _WIN32
  ShowDrive();
#endif
}

#ifdef _WIN32
void frmBitmaps::ShowDrive() {
  const int index = drvBitmaps->findData(Current.left(1).toUpper());
  if (index >= 0) drvBitmaps->setCurrentIndex(index);
}

void frmBitmaps::ChangeDrive(int Index) {
  try {
    const std::string drive = ToPath(drvBitmaps->itemData(Index).toString());
    if (drive.size() != 1) Raise(ErrDeviceUnavailable);
    QString folder = QDir::fromNativeSeparators(FromPath(DriveCurrentFolder(drive[0])));
    if (folder.size() > RootOf(folder).size() && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    // The drive's current folder, or its nearest parent that still exists; a drive whose
    // root cannot be reached either is not ready.
    while (FolderError(ToPath(folder)) != 0) {
      if (folder == RootOf(folder)) Raise(ErrDeviceUnavailable);
      folder = ParentFolder(folder);
    }
    if (const std::int32_t error = SetWorkingFolder(ToPath(folder)); error != 0) Raise(error);
    Current = folder;
    txtFolder->setText(QDir::toNativeSeparators(folder));
    ShowFolders();
  } catch (const ConverterError&) {
    // A drive without a medium, or one gone meanwhile: the list goes back to the drive of
    // the folder list, without a message.
  }
  ShowDrive();
}
#endif

int frmBitmaps::FittingIndentation() const {
  // The list's width inside its frame, less a vertical scroll bar, which it has as soon as
  // it holds more folders than it shows.
  const int room =
      dirBitmaps->maximumViewportSize().width() -
      dirBitmaps->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, dirBitmaps);
  // A name too wide even at the least indentation scrolls sideways; it sets no limit.
  int indentation = Px(180);
  for (QTreeWidgetItemIterator it(dirBitmaps); *it; ++it) {
    int depth = 0;
    for (const QTreeWidgetItem* up = (*it)->parent(); up != nullptr; up = up->parent()) ++depth;
    const int name = dirBitmaps->sizeHintForIndex(dirBitmaps->indexFromItem(*it)).width();
    if (depth > 0 && name + depth * MinimumIndentation <= room) {
      indentation = std::min(indentation, (room - name) / depth);
    }
  }
  return std::max(indentation, MinimumIndentation);
}

void frmBitmaps::ShowFolders() {
  dirBitmaps->clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirIcon);

  // The chain from the root to the current folder, each entry opened.
  const QString root = RootOf(Current);
  auto* item = new QTreeWidgetItem(dirBitmaps, QStringList(QDir::toNativeSeparators(root)));
  item->setData(0, PathRole, QDir::toNativeSeparators(root));
  item->setIcon(0, openIcon);
  QString path = root;
  for (const QString& name : Current.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += name;
    item = new QTreeWidgetItem(item, QStringList(name));
    item->setData(0, PathRole, QDir::toNativeSeparators(path));
    item->setIcon(0, openIcon);
  }
  QTreeWidgetItem* current = item;

  const QDir dir(Current);
  QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
  std::sort(names.begin(), names.end(), ListedBefore);
  for (const QString& name : names) {
    auto* child = new QTreeWidgetItem(current, QStringList(name));
    child->setData(0, PathRole, QDir::toNativeSeparators(dir.filePath(name)));
    child->setIcon(0, closedIcon);
  }
  dirBitmaps->setIndentation(FittingIndentation());
  dirBitmaps->expandAll();
  dirBitmaps->setCurrentItem(current);
  dirBitmaps->scrollToItem(current, QAbstractItemView::PositionAtTop);
}

}  // namespace palimor
