/*
 * Shows the frames of a sprite file in a grid, with the selected frame enlarged next to it and,
 * given a bitmap folder, what an import would make of it. The store reads and plans; its signals
 * lead to slots that redraw the pictures, the summary line, the grid's marks and the error text
 * from the store's current state. Disk changes reach a settling timer, which ends in a second look
 * that compares file stamps and decides between reading, planning again and doing neither. The
 * bitmap folder is handed to the store before a load, and the set of watched paths is rebuilt
 * after each of these steps.
 */
#include "app/frmFrames.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/FrameGrid.h"
#include "app/FrameView.h"
#include "app/QtSupport.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace palimor {

namespace {

// Changes on disk come in bursts (a paint program's save, an export's 2000 bitmaps): the
// files are looked at once none has come for Settling, and at the latest MaxDelay after the
// first, so that a view follows within a second.
constexpr int SettlingMs = 200;
constexpr int MaxDelayMs = 800;

// The singular is taken for exactly 1, so zero reads "0 frames".
QString Counted(std::size_t Count, const char* One, const char* Many) {
  return QStringLiteral("%1 %2").arg(Count).arg(QLatin1String(Count == 1 ? One : Many));
}

// Pads with zeros to three digits: 7 gives "007", while 1234 keeps its four.
QString FrameNumber(std::int32_t Frame) {
  return QStringLiteral("%1").arg(Frame, 3, 10, QLatin1Char('0'));
}

// The line under the grid for a plan: "12 frames would change, 1 file refused".
QString PlanSummary(const ImportPlan& Plan) {
  if (Plan.Outcome == PlanOutcome::Nothing) {
    return QStringLiteral("Nothing to import! No matching files found.");
  }
  // Without frames there is no count to give, so the line shows the plan's errors themselves.
  if (Plan.Frames.empty()) return FromPath(ErrorListReport(Plan.Errors));
  // Unchanged, refused and missing frames are not counted, so a plan can read "0 frames would
  // change, 2 files refused".
  const auto replaced =
      std::count_if(Plan.Frames.begin(), Plan.Frames.end(),
                    [](const FramePlan& Frame) { return Frame.Action == PlannedAction::Replace; });
  QString summary = Counted(static_cast<std::size_t>(replaced), "frame", "frames") +
                    QStringLiteral(" would change");
  if (!Plan.Errors.empty()) {
    summary += QStringLiteral(", ") + Counted(Plan.Errors.size(), "file", "files") +
               QStringLiteral(" refused");
  }
  if (!Plan.OtherFormats.empty()) {
    summary += QStringLiteral(", ") + Counted(Plan.OtherFormats.size(), "picture", "pictures") +
               QStringLiteral(" in another format");
  }
  return summary;
}

// What the import would do with a frame, for the line above the large view.
QString PlannedText(const FramePlan& Frame) {
  switch (Frame.Action) {
    case PlannedAction::Replace:
      // A new size takes precedence over the pixel count, which is given only when the size stays.
      if (Frame.NewSize) {
        return QStringLiteral("the import gives it a new size, %1 x %2")
            .arg(Frame.Width)
            .arg(Frame.Height);
      }
      return QStringLiteral("the import changes ") +
             Counted(Frame.ChangedPixels, "pixel", "pixels");
    case PlannedAction::Unchanged:
      return QStringLiteral("the import leaves it as it is");
    case PlannedAction::Refused:
      return QStringLiteral("the import refuses its bitmaps");
    case PlannedAction::NotFound:
      break;
  }
  return QStringLiteral("no bitmaps for it");
}

QToolButton* MakeToolButton(QWidget* Parent, const char* Name, const QString& Text) {
  auto* button = new QToolButton(Parent);
  button->setText(Text);
  button->setObjectName(QLatin1String(Name));
  // The keyboard stays in the grid, where arrows and typed numbers go.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QScrollArea* MakeViewArea(QWidget* Parent, const char* Name, FrameView* View) {
  auto* area = new QScrollArea(Parent);
  area->setObjectName(QLatin1String(Name));
  // The scroll area takes ownership of the view. It is not told to resize it, so a view larger
  // than the area gets scroll bars.
  area->setWidget(View);
  area->setAlignment(Qt::AlignCenter);
  area->setFocusPolicy(Qt::NoFocus);
  area->setBackgroundRole(QPalette::Dark);
  return area;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Text = QString()) {
  auto* label = new QLabel(Text, Parent);
  label->setObjectName(QLatin1String(Name));
  return label;
}

}  // namespace

// Qt::Window gives it a window of its own even with a parent, which still owns it.
frmFrames::frmFrames(QWidget* Parent) : QWidget(Parent, Qt::Window) {
  setObjectName(QStringLiteral("frmFrames"));
  setWindowIcon(AppIcon());
  UseLayoutFont(this);
  resize(900, 600);

  lblError = MakeLabel(this, "lblError");
  lblError->setWordWrap(true);
  lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lblError->hide();
  lstFrames = new FrameGrid(Store, this);

  auto* panel = new QWidget(this);
  lblFrame = MakeLabel(panel, "lblFrame");
  lblFrame->setWordWrap(true);
  cboShow = new QComboBox(panel);
  cboShow->setObjectName(QStringLiteral("cboShow"));
  // The order must match the values of ShowMode, as the index is cast to it when the choice
  // changes.
  cboShow->addItems({QStringLiteral("Image"), QStringLiteral("Mask"),
                     QStringLiteral("Image with flagged pixels marked")});
  cboShow->setFocusPolicy(Qt::NoFocus);
  cmdZoomOut = MakeToolButton(panel, "cmdZoomOut", QStringLiteral("-"));
  cmdZoomIn = MakeToolButton(panel, "cmdZoomIn", QStringLiteral("+"));
  cmdZoomFit = MakeToolButton(panel, "cmdZoomFit", QStringLiteral("fit"));
  cmdZoomFit->setCheckable(true);
  // Set before toggled is connected, so SetFit does not run on half-built widgets; it agrees with
  // FitZoom's initial true.
  cmdZoomFit->setChecked(true);
  lblZoom = MakeLabel(panel, "lblZoom");
  lblNow = MakeLabel(panel, "lblNow", QStringLiteral("now"));
  lblAfter = MakeLabel(panel, "lblAfter", QStringLiteral("after import"));
  picNow = new FrameView(panel);
  picNow->setObjectName(QStringLiteral("picNow"));
  picAfter = new FrameView(panel);
  picAfter->setObjectName(QStringLiteral("picAfter"));
  scrNow = MakeViewArea(panel, "scrNow", picNow);
  scrAfter = MakeViewArea(panel, "scrAfter", picAfter);
  lblPointer = MakeLabel(panel, "lblPointer");
  lblPlan = MakeLabel(this, "lblPlan");
  lblPlan->setWordWrap(true);
  lblPlan->hide();

  auto* tools = new QHBoxLayout;
  tools->addWidget(cboShow);
  tools->addWidget(cmdZoomOut);
  tools->addWidget(cmdZoomIn);
  tools->addWidget(cmdZoomFit);
  tools->addWidget(lblZoom);
  tools->addStretch();
  auto* views = new QGridLayout;
  views->addWidget(lblNow, 0, 0);
  views->addWidget(lblAfter, 0, 1);
  views->addWidget(scrNow, 1, 0);
  views->addWidget(scrAfter, 1, 1);
  auto* right = new QVBoxLayout(panel);
  right->setContentsMargins(0, 0, 0, 0);
  right->addWidget(lblFrame);
  right->addLayout(tools);
  right->addLayout(views, 1);
  right->addWidget(lblPointer);
  auto* splitter = new QSplitter(this);
  splitter->addWidget(lstFrames);
  splitter->addWidget(panel);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblError);
  layout->addWidget(splitter, 1);
  layout->addWidget(lblPlan);
  // Hidden until ShowPictures finds both a usable folder and a file that was read.
  lblAfter->hide();
  scrAfter->hide();
  lstFrames->setFocus(Qt::OtherFocusReason);

  connect(&Store, &FrameStore::Loaded, this, &frmFrames::Loaded);
  connect(&Store, &FrameStore::LoadFailed, this, &frmFrames::LoadFailed);
  connect(&Store, &FrameStore::PictureChanged, this, &frmFrames::ShowPictures);
  connect(&Store, &FrameStore::PlanChanged, this, &frmFrames::ShowPlan);
  connect(lstFrames, &FrameGrid::FrameSelected, this, &frmFrames::FrameSelected);
  lstFrames->Model().SetMarks(
      [this](std::int32_t Frame, QString& Text) { return MarkOf(Frame, Text); });

  connect(cboShow, &QComboBox::currentIndexChanged, this, [this](int Index) {
    picNow->SetMode(static_cast<ShowMode>(Index));
    picAfter->SetMode(static_cast<ShowMode>(Index));
  });
  connect(cmdZoomOut, &QToolButton::clicked, this, [this] { ZoomBy(-1); });
  connect(cmdZoomIn, &QToolButton::clicked, this, [this] { ZoomBy(1); });
  connect(cmdZoomFit, &QToolButton::toggled, this, &frmFrames::SetFit);
  for (FrameView* view : {picNow, picAfter}) {
    connect(view, &FrameView::ZoomBy, this, &frmFrames::ZoomBy);
    connect(view, &FrameView::PointerMoved, lblPointer, &QLabel::setText);
  }
  // The two views scroll together, so that the same part of the frame is seen in both.
  for (auto [from, to] : {std::pair{scrNow, scrAfter}, std::pair{scrAfter, scrNow}}) {
    // Connecting both directions does not loop: a scroll bar signals only when its value really
    // changes. Moving one to 40 sets the other to 40, whose signal finds the first already there.
    connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, to->horizontalScrollBar(),
            &QScrollBar::setValue);
    connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
            &QScrollBar::setValue);
    // Leads to eventFilter, which fits the zoom again when an area changes size.
    from->installEventFilter(this);
  }

  Settle.setSingleShot(true);
  connect(&Settle, &QTimer::timeout, this, [this] { LookAgain(FolderChanged); });
  // A bitmap saved in place, or the sprite file (whose stamp tells whether to read it again).
  connect(&Watcher, &QFileSystemWatcher::fileChanged, this,
          [this](const QString& Path) { FilesChanged(Path != SpriteText); });
  // The sprite file's folder tells of a save that puts a new file in its place by a rename,
  // after which the file's own watch has ended; the bitmap folder of new and removed bitmaps.
  connect(&Watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& Path) {
    // A change in the sprite's folder alone passes false, so that unrelated files there cause no
    // new plan.
    FilesChanged(FolderShown && Path == FromPath(FolderPath));
  });
  ApplyZoom();
}

// Opening the same path again keeps WantedFrame; another path starts at frame 0 and drops the old
// file's watches, which Watch then sets up anew.
void frmFrames::Open(const std::string& Sprite, const std::string& BitmapFolder) {
  if (Sprite != SpritePath) {
    SpritePath = Sprite;
    SpriteText = FromPath(Sprite);
    WantedFrame = 0;
    setWindowTitle(QFileInfo(SpriteText).fileName() + QStringLiteral(" - Frames - ") +
                   QString::fromUtf8(AppTitle));
    const QStringList watched = Watcher.files() + Watcher.directories();
    if (!watched.isEmpty()) Watcher.removePaths(watched);
  }
  FolderPath = BitmapFolder;
  // Comes before the load, so that the store already knows the folder when it plans for the file
  // it has read.
  UpdateFolder();
  // Taken before reading: a save that lands after this point gives a different stamp at the next
  // look and is read then. Taken afterwards, such a save could go unnoticed.
  SpriteStamp = StampOf(SpriteText);
  Store.Load(SpritePath);
  Watch();
}

void frmFrames::SetBitmapFolder(const std::string& BitmapFolder) {
  FolderPath = BitmapFolder;
  UpdateFolder();
  Watch();
}

void frmFrames::Refresh() {
  LookAgain(true);
}

// Reached from the timer and from Refresh. A changed sprite stamp leads to a load; otherwise a new
// plan is made only if asked for and a folder is shown.
void frmFrames::LookAgain(bool PlanAgain) {
  // Refresh may come while changes are still settling; this look covers them, so the pending one
  // is dropped.
  Settle.stop();
  FolderChanged = false;
  // When the folder moved, UpdateFolder has already given the store the new one, and asking for a
  // plan below would repeat that work.
  const bool folderMoved = UpdateFolder();
  const FileStamp stamp = StampOf(SpriteText);
  if (stamp != SpriteStamp) {
    SpriteStamp = stamp;
    Store.Load(SpritePath);  // which plans again once read
  } else if (PlanAgain && FolderShown && !folderMoved) {
    Store.PlanAgain();
  }
  // Also renews the watch on a sprite file that was replaced by a rename, even when nothing else
  // had to be done.
  Watch();
}

void frmFrames::keyPressEvent(QKeyEvent* Event) {
  switch (Event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return ZoomBy(1);
    case Qt::Key_Minus:
      return ZoomBy(-1);
    default:
      QWidget::keyPressEvent(Event);
  }
}

void frmFrames::changeEvent(QEvent* Event) {
  // Coming back to the window: a change that no watch reported (a folder on a network
  // drive) is seen then at the latest.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow() && !SpritePath.empty() &&
      StampOf(SpriteText) != SpriteStamp) {
    // SpriteStamp is left alone here, so that LookAgain still finds the difference and reads the
    // file.
    FilesChanged(false);
  }
  QWidget::changeEvent(Event);
}

bool frmFrames::eventFilter(QObject* Watched, QEvent* Event) {
  // The area already has its new size when this event arrives, so ApplyZoom can measure it. The
  // event itself goes on to the area.
  if (Event->type() == QEvent::Resize && FitZoom) ApplyZoom();
  return QWidget::eventFilter(Watched, Event);
}

// A missing file gives the default stamp, so vanishing and coming back both count as changes,
// while a file that stays missing compares equal.
frmFrames::FileStamp frmFrames::StampOf(const QString& Path) {
  const QFileInfo file(Path);
  if (!file.exists()) return FileStamp();
  // The metadata change time can tell apart two files with the same size and modification time.
  return FileStamp{true, file.size(), file.lastModified(), file.metadataChangeTime()};
}

void frmFrames::Loaded() {
  lblError->hide();
  const std::int32_t count = Store.FrameCount();
  // A selection that is still there is kept. Otherwise the wanted frame is limited to the new
  // count: 11 wanted out of 8 frames selects 7. The check for zero matters, as clamp needs an
  // upper bound not below the lower.
  if (lstFrames->SelectedFrame() < 0 && count > 0) {
    lstFrames->SelectFrame(std::clamp(WantedFrame, 0, count - 1));
  }
  ShowPictures();
}

void frmFrames::LoadFailed(const QString& Report) {
  // The report stays above the views until a later load succeeds and Loaded hides it.
  lblError->setText(Report);
  lblError->show();
  ShowPictures();
  ShowPlan();
}

void frmFrames::FrameSelected(std::int32_t Frame) {
  // A negative frame means that nothing is selected; WantedFrame then keeps the last real choice,
  // for Loaded to select again.
  if (Frame >= 0) WantedFrame = Frame;
  Store.ShowPicture(Frame);
  ShowFrameLine();
}

void frmFrames::ShowPictures() {
  const SpriteSnapshot* file = Store.Snapshot();
  const std::int32_t shown = Store.PictureShown();
  QSize size;
  // Without a file or a shown picture the size stays empty, and ApplyZoom then ignores the view.
  // The index is the store's shown picture, not the grid's selection.
  if (file != nullptr && shown >= 0) {
    const SnapshotFrame& frame = file->Frames[static_cast<std::size_t>(shown)];
    size = QSize(frame.Width, frame.Height);
  }
  picNow->SetPicture(Store.Picture(), size, Store.PictureError());
  const bool after = FolderShown && file != nullptr;
  lblAfter->setVisible(after);
  scrAfter->setVisible(after);
  if (after) {
    const FramePlan* plan = Store.PlanOf(Store.PictureFrame());
    // Only a replaced frame takes its size from the plan. If a 64 x 48 frame is to become 80 x 48,
    // the right view gets 80 x 48; an unchanged or refused one keeps 64 x 48.
    const QSize afterSize = plan != nullptr && plan->Action == PlannedAction::Replace
                                ? QSize(plan->Width, plan->Height)
                                : size;
    picAfter->SetPicture(Store.AfterPicture(), afterSize, Store.AfterError());
  }
  // Must follow the sizes and the visibility set above, since the fitted zoom is worked out from
  // both.
  ApplyZoom();
  ShowFrameLine();
}

void frmFrames::ShowPlan() {
  // Tells the grid that the answers of MarkOf may differ now.
  lstFrames->Model().MarksChanged();
  const ImportPlan* plan = Store.Plan();
  lblPlan->setVisible(FolderShown && Store.Snapshot() != nullptr);
  // While there is no plan yet the line is empty, so no summary of an earlier plan is left
  // standing.
  lblPlan->setText(plan != nullptr ? PlanSummary(*plan) : QString());
  ShowPictures();
  // The new plan may name other bitmaps, and those are watched one by one.
  Watch();
}

void frmFrames::ShowFrameLine() {
  const SpriteSnapshot* file = Store.Snapshot();
  const std::int32_t frame = lstFrames->SelectedFrame();
  // Clears the line, so that it does not describe a frame that is no longer selected.
  if (file == nullptr || frame < 0) return lblFrame->clear();
  const SnapshotFrame& view = file->Frames[static_cast<std::size_t>(frame)];
  QString line =
      QStringLiteral("Frame %1, %2 x %3").arg(FrameNumber(frame)).arg(view.Width).arg(view.Height);
  // Gives, for example, "Frame 012, 64 x 48: the import changes 37 pixels"; without a plan for the
  // frame the line ends after the size.
  if (const FramePlan* plan = FolderShown ? Store.PlanOf(frame) : nullptr) {
    line += QStringLiteral(": ") + PlannedText(*plan);
  }
  lblFrame->setText(line);
}

// Fills Text only together with a mark; for FrameMark::None it is left untouched. A refused frame
// is marked only when it carries an error to show.
FrameMark frmFrames::MarkOf(std::int32_t Frame, QString& Text) const {
  const FramePlan* plan = FolderShown ? Store.PlanOf(Frame) : nullptr;
  if (plan == nullptr) return FrameMark::None;
  if (plan->Action == PlannedAction::Replace) {
    Text = PlannedText(*plan);
    return FrameMark::Replaced;
  }
  if (plan->Action == PlannedAction::Refused && plan->Error) {
    Text = FromPath(ErrorReport(*plan->Error));
    return FrameMark::Refused;
  }
  return FrameMark::None;
}

void frmFrames::ZoomBy(int Steps) {
  const int zoom = std::clamp(Scale + Steps, MinZoom, MaxZoom);
  // Fitting has to end before Scale is set, or ApplyZoom would replace the new value with the
  // fitted one. From a fitted 3, one step in gives 4 with "fit" switched off.
  cmdZoomFit->setChecked(false);  // SetFit(false)
  Scale = zoom;
  ApplyZoom();
}

void frmFrames::SetFit(bool Fit) {
  FitZoom = Fit;
  // The button's toggled signal calls back into SetFit. When the call came from the button the
  // states already agree, so nothing is toggled twice.
  if (cmdZoomFit->isChecked() != Fit) cmdZoomFit->setChecked(Fit);
  ApplyZoom();
}

void frmFrames::ApplyZoom() {
  if (FitZoom) {
    // The largest zoom at which the frame fits, in both views when both are shown.
    int fit = MaxZoom;
    for (const auto& [view, area] : {std::pair{picNow, scrNow}, std::pair{picAfter, scrAfter}}) {
      const QSize picture = view->PictureSize();
      // A hidden area must not limit the zoom, and an empty picture would mean dividing by zero.
      // If neither view counts, the zoom ends at MaxZoom.
      if (area->isHidden() || picture.isEmpty()) continue;
      // Measures inside the area's frame without regard to scroll bars, so their coming and going
      // does not change the result.
      const QSize room = area->contentsRect().size();
      // Whole-number division rounds down: 500 x 400 of room for a 64 x 48 frame gives 7 and 8, so
      // 7 is taken unless MaxZoom or the other view is lower.
      fit = std::min({fit, room.width() / picture.width(), room.height() / picture.height()});
    }
    // A frame larger than the room gives 0 above; it is shown at MinZoom and scrolled.
    Scale = std::max(fit, MinZoom);
  }
  picNow->SetZoom(Scale);
  picAfter->SetZoom(Scale);
  lblZoom->setText(QStringLiteral("%1x").arg(Scale));
}

void frmFrames::FilesChanged(bool Folder) {
  // Collected over the whole burst: one bitmap change among sprite changes is enough for a new
  // plan.
  FolderChanged = FolderChanged || Folder;
  if (!Settle.isActive()) {
    SinceFirstChange.start();
    Settle.start(SettlingMs);
  } else if (SinceFirstChange.elapsed() + SettlingMs < MaxDelayMs) {
    // Each change pushes the look back by 200 ms while it would still come before 800 ms. A change
    // at 500 ms moves it to 700; one at 650 leaves the timer as it was.
    Settle.start(SettlingMs);
  }
}

bool frmFrames::UpdateFolder() {
  // Only a folder that is there is planned from: the field may name one that the export has
  // yet to create.
  const bool shown = !FolderPath.empty() && FolderError(FolderPath) == 0;
  // An unusable path counts as none, so going from one missing folder to another is no move.
  const std::string planned = shown ? FolderPath : std::string();
  const bool moved = shown != FolderShown || planned != PlannedFolder;
  // Both are set before the store is told, since the slots for its signals read FolderShown.
  FolderShown = shown;
  PlannedFolder = planned;
  Store.SetBitmapFolder(planned);
  return moved;
}

// Works out the wanted paths and changes only the difference, so watches still needed are not
// interrupted.
void frmFrames::Watch() {
  QSet<QString> wanted;
  if (!SpriteText.isEmpty()) {
    const QFileInfo sprite(SpriteText);
    // A file that is not there cannot be watched; the watch on its folder reports when it appears.
    if (sprite.exists()) wanted.insert(SpriteText);
    wanted.insert(sprite.absolutePath());
  }
  if (FolderShown) {
    wanted.insert(FromPath(FolderPath));
    // The bitmaps the import would read, which a paint program may save in place.
    if (const ImportPlan* plan = Store.Plan()) {
      for (const FramePlan& frame : plan->Frames) {
        if (!frame.ImageName.empty()) wanted.insert(FromPath(frame.ImageName));
        if (frame.HasMask) wanted.insert(FromPath(frame.MaskName));
      }
    }
  }
  const QStringList watched = Watcher.files() + Watcher.directories();
  QStringList gone;
  for (const QString& path : watched) {
    // Removing succeeds for a path already watched, so wanted ends up with just the new ones. With
    // a and b watched and b and c wanted, a goes, b stays and c is added.
    if (!wanted.remove(path)) gone.append(path);
  }
  // Qt prints a warning when given an empty list, hence both checks.
  if (!gone.isEmpty()) Watcher.removePaths(gone);
  if (!wanted.isEmpty()) Watcher.addPaths(QStringList(wanted.begin(), wanted.end()));
}

}  // namespace palimor
