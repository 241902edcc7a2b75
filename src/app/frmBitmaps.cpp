#include "app/frmBitmaps.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "app/QtSupport.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

constexpr int PathRole = Qt::UserRole;

QString ParentFolder(const QString& Path) {
  const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : Path.left(slash);
}

}  // namespace

frmBitmaps::frmBitmaps(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmBitmaps"));
  setWindowTitle(QStringLiteral("Select Bitmap Folder"));
  setWindowIcon(AppIcon());
  UseLayoutFont(this);
  setFixedSize(Px(3255), Px(4695));

  fraDirectory = new QGroupBox(this);
  fraDirectory->setObjectName(QStringLiteral("fraDirectory"));
  fraDirectory->setGeometry(TwipsRect(120, 120, 3015, 3855));

  lblFolder = new QLabel(QStringLiteral("&Folders:"), fraDirectory);
  lblFolder->setObjectName(QStringLiteral("lblFolder"));
  lblFolder->setGeometry(TwipsRect(120, 240, 2775, 255));

  txtFolder = new QLineEdit(fraDirectory);
  txtFolder->setObjectName(QStringLiteral("txtFolder"));
  txtFolder->setGeometry(TwipsRect(120, 480, 2775, 285));
  txtFolder->setReadOnly(true);
  QPalette faded = txtFolder->palette();
  faded.setColor(QPalette::Base, faded.color(QPalette::Button));
  txtFolder->setPalette(faded);

  // Linux has one tree of folders, so there is no drive list: the folder list starts at
  // "/", reaches every mounted volume from there, and fills the drive list's space too.
  dirBitmaps = new QTreeWidget(fraDirectory);
  dirBitmaps->setObjectName(QStringLiteral("dirBitmaps"));
  dirBitmaps->setGeometry(TwipsRect(120, 840, 2775, 2835));
  dirBitmaps->setHeaderHidden(true);
  dirBitmaps->setColumnCount(1);
  dirBitmaps->setRootIsDecorated(false);
  dirBitmaps->setItemsExpandable(false);
  dirBitmaps->setExpandsOnDoubleClick(false);
  dirBitmaps->setIndentation(Px(180));
  dirBitmaps->setUniformRowHeights(true);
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
  cmdCancel->setGeometry(TwipsRect(1800, 4200, 1215, 375));
  cmdCancel->setAutoDefault(false);

  setTabOrder(txtFolder, dirBitmaps);
  setTabOrder(dirBitmaps, cmdOK);
  setTabOrder(cmdOK, cmdCancel);

  // Escape rejects the dialog, as a click of cmdCancel does.
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
  // Only a double-click opens a folder; Enter presses OK.
  connect(dirBitmaps, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* Item) { OpenFolder(Item->data(0, PathRole).toString()); });

  QString start = QDir::currentPath();
  if (start.isEmpty()) start = QDir::homePath();  // the working folder was removed
  OpenFolder(start);
  dirBitmaps->setFocus();
}

void frmBitmaps::OpenFolder(const QString& Path) {
  QString folder = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
  while (SetWorkingFolder(ToPath(folder)) != 0 && folder != QLatin1String("/")) {
    folder = ParentFolder(folder);
  }
  Current = folder;
  txtFolder->setText(folder);
  ShowFolders();
}

void frmBitmaps::ShowFolders() {
  dirBitmaps->clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirIcon);

  // The chain from the root to the current folder, each entry opened.
  auto* item = new QTreeWidgetItem(dirBitmaps, QStringList(QStringLiteral("/")));
  item->setData(0, PathRole, QStringLiteral("/"));
  item->setIcon(0, openIcon);
  QString path;
  for (const QString& name : Current.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    path += QLatin1Char('/') + name;
    item = new QTreeWidgetItem(item, QStringList(name));
    item->setData(0, PathRole, path);
    item->setIcon(0, openIcon);
  }
  QTreeWidgetItem* current = item;

  const QDir dir(Current);
  const QStringList names =
      dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : names) {
    auto* child = new QTreeWidgetItem(current, QStringList(name));
    child->setData(0, PathRole, dir.filePath(name));
    child->setIcon(0, closedIcon);
  }
  dirBitmaps->expandAll();
  dirBitmaps->setCurrentItem(current);
  dirBitmaps->scrollToItem(current, QAbstractItemView::PositionAtTop);
}

}  // namespace palimor
