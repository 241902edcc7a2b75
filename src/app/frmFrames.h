// frmFrames, the frames window: every frame of one sprite file as a thumbnail, the selected
// frame large and zoomed, and, when the bitmap folder names a folder, the plan of an import
// from it on the thumbnails and that frame "now" and "after import" side by side. It follows
// the files: a change of the sprite file or of a bitmap in the folder on disk reads or plans
// again within a second, keeping the selection and the place in the grid.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "app/FrameGrid.h"
#include "app/FrameStore.h"

class QComboBox;
class QLabel;
class QToolButton;
class QScrollArea;

namespace palimor {

class FrameGrid;
class FrameView;

class frmFrames : public QWidget {
  Q_OBJECT

 public:
  explicit frmFrames(QWidget* Parent = nullptr);

  // Shows the sprite file at SpritePath (a path for the file layer) and plans an import from
  // BitmapFolder, as SetBitmapFolder does.
  void Open(const std::string& SpritePath, const std::string& BitmapFolder);
  // The bitmap folder field's path: planned from while it names a folder.
  void SetBitmapFolder(const std::string& BitmapFolder);
  // Looks at the files again at once, as after a change on disk: reads the sprite file when it
  // changed and plans again. The main window calls it when a command ends.
  void Refresh();

  const FrameStore& Frames() const { return Store; }
  // The zoom of the large view, MinZoom to MaxZoom.
  int Zoom() const { return Scale; }

 protected:
  // "+" (also on its key "=") and "-" zoom the large view in and out.
  void keyPressEvent(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct FileStamp {
    bool Exists = false;
    qint64 Size = 0;
    QDateTime Modified;
    QDateTime Changed;
    bool operator==(const FileStamp&) const = default;
  };
  static FileStamp StampOf(const QString& Path);

  void Loaded();
  void LoadFailed(const QString& Report);
  void FrameSelected(std::int32_t Frame);
  void ShowPictures();
  void ShowPlan();
  void ShowFrameLine();
  FrameMark MarkOf(std::int32_t Frame, QString& Text) const;
  void ZoomBy(int Steps);
  void SetFit(bool Fit);
  void ApplyZoom();
  // Something changed on disk (in the bitmap folder: Folder): LookAgain once the changes have
  // settled.
  void FilesChanged(bool Folder);
  // Reads the sprite file again when its stamp changed, else plans again when PlanAgain.
  void LookAgain(bool PlanAgain);
  // Watches the sprite file, its folder, the bitmap folder and the bitmaps the plan names.
  void Watch();
  // Plans from FolderPath while it names a folder; true when that changed what is planned.
  bool UpdateFolder();

  FrameStore Store;
  std::string SpritePath;
  QString SpriteText;  // SpritePath for Qt
  std::string FolderPath;
  bool FolderShown = false;  // FolderPath names a folder, which is planned from
  std::string PlannedFolder;
  FileStamp SpriteStamp;
  std::int32_t WantedFrame = 0;  // the frame to select again after the file was read again

  QFileSystemWatcher Watcher;
  QTimer Settle;
  QElapsedTimer SinceFirstChange;
  bool FolderChanged = false;

  int Scale = 1;
  bool FitZoom = true;

  QLabel* lblError;
  FrameGrid* lstFrames;
  QLabel* lblFrame;
  QComboBox* cboShow;
  QToolButton* cmdZoomOut;
  QToolButton* cmdZoomIn;
  QToolButton* cmdZoomFit;
  QLabel* lblZoom;
  QLabel* lblNow;
  QLabel* lblAfter;
  QScrollArea* scrNow;
  QScrollArea* scrAfter;
  FrameView* picNow;
  FrameView* picAfter;
  QLabel* lblPointer;
  QLabel* lblPlan;
};

}  // namespace palimor
