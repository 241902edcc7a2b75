/*
 * Reads a sprite file, decodes thumbnails and the large picture, and plans an import on worker
 * threads, keeping the results for the GUI thread. Load starts a cycle: LoadFinished takes the
 * snapshot, PlanOrder lists the frames to decode, and Pump fills free threads with jobs. A
 * decoding job posts its result back as a queued call that stores or drops it and calls Pump
 * again. Generation decides which reads and decodes are outdated, PlanGeneration which plans.
 * Running must go up with each job on Pool and down when its result arrives, even a dropped one,
 * or Pump would run out of slots.
 */
#include "app/FrameStore.h"

#include <QThread>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/QtSupport.h"
#include "common/ConverterError.h"

namespace palimor {

namespace {

// Enough threads to decode a screen of thumbnails at once, few enough to leave the processor
// to a command that runs meanwhile.
int DecodeThreads() {
  // One thread is left free where there are several: 4 gives 3, and 8 gives 7, cut to 4. A count
  // of 1 gives 0, raised to 1 so that jobs can run at all.
  return std::clamp(QThread::idealThreadCount() - 1, 1, 4);
}

QString ReportOf(const ConverterError& Error) {
  return FromPath(ErrorReport(Error));
}

}  // namespace

FrameStore::FrameStore(QObject* Parent) : QObject(Parent) {
  Pool.setMaxThreadCount(DecodeThreads());
  PlanPool.setMaxThreadCount(1);
}

// Jobs hold a bare pointer to the store, so both pools must be idle before its members go.
// Clearing drops the jobs still queued, so that the wait is just for those under way; calls
// already posted are discarded by Qt along with the object.
FrameStore::~FrameStore() {
  Pool.clear();
  PlanPool.clear();
  Pool.waitForDone();
  PlanPool.waitForDone();
}

// Counted from Thumbs, not from File: during a read it still gives the count of the file before,
// and a frame number from 0 to below it is a valid index into Thumbs.
std::int32_t FrameStore::FrameCount() const {
  return static_cast<std::int32_t>(Thumbs.size());
}

void FrameStore::Load(const std::string& Path) {
  ++Generation;
  Loading = true;
  // The result of a picture job under way will now be dropped without clearing this flag; left
  // set, it would keep Pump from decoding the picture after the read.
  PictureRunning = false;
  ++Running;
  // Started without asking for a free slot: the pool queues the read when its threads are busy.
  // The job's own pointer to the old snapshot keeps that alive for the comparison.
  Pool.start([this, of = Generation, Path, before = File] {
    std::shared_ptr<const SpriteSnapshot> read;
    std::vector<bool> same;
    QString report;
    try {
      OutOfMemoryAsError([&] {
        read = LoadSpriteSnapshot(Path);
        same.resize(read->Frames.size());
        for (std::size_t i = 0; i < same.size(); ++i) {
          same[i] = before != nullptr && SameFrameBytes(*before, *read, i);
        }
      });
    } catch (const ConverterError& Error) {
      // Memory can run out after the snapshot was read, while the frames are compared. That must
      // count as a failed read too, and LoadFinished knows a failure by the null pointer.
      read.reset();
      report = ReportOf(Error);
    }
    QMetaObject::invokeMethod(
        this, [this, of, read, same, report] { LoadFinished(of, read, same, report); },
        Qt::QueuedConnection);
  });
}

void FrameStore::LoadFinished(std::uint64_t Of, std::shared_ptr<const SpriteSnapshot> Read,
                              std::vector<bool> Same, QString Report) {
  // Lowered before the generation test, since a read overtaken by a later one was counted as well.
  --Running;
  if (Of != Generation) return Pump();
  Loading = false;
  PictureStale = false;
  if (Read == nullptr) {
    File.reset();
    Thumbs.clear();
    Order.clear();
    Decoded = 0;
    Shown = FramePicture();
    ShownError.clear();
    ShownFrame = -1;
    ShownReady = false;
    ++PlanGeneration;  // a plan under way is of the file that is gone
    AfterRunning = false;
    Planned.reset();
    emit LoadFailed(Report);
    emit PlanChanged();
    return;
  }
  // Compared before the move empties Read. After a failed read File is null, so even the same path
  // then counts as another file.
  const bool sameFile = File != nullptr && File->Path == Read->Path;
  File = std::move(Read);
  if (!sameFile) {
    Thumbs.clear();
    Shown = FramePicture();
    ShownError.clear();
    ShownFrame = -1;
    PictureOf = -1;
  }
  // Entries keep their index, as Same compares frames by index; frames added at the end start as
  // Missing.
  Thumbs.resize(Same.size());
  Decoded = 0;
  // Decoded is counted afresh. A thumbnail left Running by a job of the read before goes back to
  // Missing, because that job's result will be dropped and the frame has to be started again.
  for (std::size_t i = 0; i < Same.size(); ++i) {
    FrameThumb& thumb = Thumbs[i];
    // A frame of the same bytes keeps its thumbnail; the others show theirs until replaced.
    thumb.Now = Same[i] && thumb.Now == State::Done ? State::Done : State::Missing;
    if (thumb.Now == State::Done) ++Decoded;
  }
  if (PictureOf >= FrameCount()) PictureOf = -1;
  if (ShownFrame >= FrameCount()) {
    Shown = FramePicture();
    ShownError.clear();
    ShownFrame = -1;
  }
  // The picture stays ready only if it is of the wanted frame and that frame's bytes are the same.
  // The steps above leave ShownFrame at -1 or below the new count, and -1 is ruled out before Same
  // is indexed.
  ShownReady = ShownReady && ShownFrame >= 0 && ShownFrame == PictureOf &&
               Same[static_cast<std::size_t>(ShownFrame)];
  PlanOrder();
  // Directly connected slots run inside this call, so the file, the states and the order are all
  // set before it.
  emit Loaded(sameFile);
  // A file read again is planned again: the plan compares the pairs with its frames.
  PlanAgain();
  Pump();
}

// The range is kept as given, even when it reaches past the file or no file is read yet. PlanOrder
// cuts it to the frames there are, and LoadFinished applies it again to the next file.
void FrameStore::ShowFrames(std::int32_t First, std::int32_t Last) {
  if (First == ViewFirst && Last == ViewLast) return;
  ViewFirst = First;
  ViewLast = Last;
  PlanOrder();
  Pump();
}

QImage FrameStore::Thumbnail(std::int32_t Frame) const {
  if (Frame < 0 || Frame >= FrameCount()) return QImage();
  return Thumbs[static_cast<std::size_t>(Frame)].Image;
}

QString FrameStore::FrameError(std::int32_t Frame) const {
  if (Frame < 0 || Frame >= FrameCount()) return QString();
  return Thumbs[static_cast<std::size_t>(Frame)].Error;
}

// False during a read, when the states are still those of the file before. A frame that failed to
// decode counts as decoded, since it is Done too.
bool FrameStore::ViewDecoded() const {
  if (File == nullptr || Loading || ViewLast < ViewFirst) return false;
  for (std::int32_t i = std::max(ViewFirst, 0); i <= ViewLast && i < FrameCount(); ++i) {
    if (Thumbs[static_cast<std::size_t>(i)].Now != State::Done) return false;
  }
  return true;
}

bool FrameStore::NearDecoded() const {
  if (File == nullptr || Loading || ViewLast < ViewFirst) return false;
  for (const std::int32_t frame : Order) {
    if (Thumbs[static_cast<std::size_t>(frame)].Now != State::Done) return false;
  }
  return true;
}

// Counts images, not states, so it can differ from Decoded: an old thumbnail waiting for its
// replacement counts here, while a frame that failed to decode does not.
std::int32_t FrameStore::HeldThumbnails() const {
  return static_cast<std::int32_t>(std::count_if(
      Thumbs.begin(), Thumbs.end(), [](const FrameThumb& Thumb) { return !Thumb.Image.isNull(); }));
}

std::int64_t FrameStore::ThumbnailBytes(bool InViewOnly) const {
  std::int64_t bytes = 0;
  for (std::int32_t i = 0; i < FrameCount(); ++i) {
    if (!InViewOnly || (i >= ViewFirst && i <= ViewLast)) {
      bytes += Thumbs[static_cast<std::size_t>(i)].Image.sizeInBytes();
    }
  }
  return bytes;
}

// Shown is left alone, so the picture before stays until the new one is stored. PictureRunning is
// left alone too: a job under way for another frame ends first, PictureFinished drops its result,
// and Pump then starts this frame.
void FrameStore::ShowPicture(std::int32_t Frame) {
  if (Frame >= FrameCount()) Frame = -1;
  if (Frame == PictureOf) return;
  PictureOf = Frame;
  ShownReady = false;
  PictureStale = false;
  Pump();
}

// For a view of 10 to 14 among 100 frames the margin is 5, and Order becomes 10 to 14, then 15, 9,
// 16, 8 and so on to 19, 5. At either end of the file the side that runs out is simply shorter.
void FrameStore::PlanOrder() {
  Order.clear();
  NextInOrder = 0;
  const std::int32_t count = FrameCount();
  for (FrameThumb& thumb : Thumbs) thumb.Kept = false;
  const auto take = [&](std::int32_t Frame) {
    Thumbs[static_cast<std::size_t>(Frame)].Kept = true;
    Order.push_back(Frame);
  };
  if (ViewFirst <= ViewLast && ViewFirst < count) {
    const std::int32_t first = std::max(ViewFirst, 0);
    const std::int32_t last = std::min(ViewLast, count - 1);
    for (std::int32_t i = first; i <= last; ++i) take(i);
    // A screen's worth on each side, outward from the view, the frames below it first: the
    // grid's rows are whole, so a page up or down lands on frames taken here.
    const std::int32_t margin = last - first + 1;
    for (std::int32_t step = 1; step <= margin; ++step) {
      if (last + step < count) take(last + step);
      if (first - step >= 0) take(first - step);
    }
  }
  // Frames outside Order give up their images, which bounds the memory held. One that is Running
  // stays so: if it comes back near the view before its job ends, the result is used and no second
  // job is started.
  for (FrameThumb& thumb : Thumbs) {
    if (thumb.Kept) continue;
    if (thumb.Now == State::Done) --Decoded;
    if (thumb.Now != State::Running) thumb.Now = State::Missing;
    thumb.Image = QImage();
    thumb.Error.clear();
  }
}

// Fills the free slots in order of need: the large picture, the picture after the import, then
// thumbnails. Each start raises Running and changes the state that asked for it, so the loop ends
// and no job is started twice.
void FrameStore::Pump() {
  while (File != nullptr && !Loading && Running < Pool.maxThreadCount()) {
    if (PictureOf >= 0 && !ShownReady && !PictureRunning && !PictureStale) {
      PictureRunning = true;
      StartDecode(PictureOf, true);
    } else if (AfterWanted()) {
      StartAfter();
    } else if (!StartNextThumbnail()) {
      return;
    }
  }
}

bool FrameStore::StartNextThumbnail() {
  // A frame passed here is not looked at again until PlanOrder sets NextInOrder back to 0, so
  // repeated calls do not rescan the list.
  while (NextInOrder < Order.size()) {
    const std::int32_t frame = Order[NextInOrder++];
    FrameThumb& thumb = Thumbs[static_cast<std::size_t>(frame)];
    if (thumb.Now != State::Missing) continue;
    thumb.Now = State::Running;
    StartDecode(frame, false);
    return true;
  }
  return false;
}

void FrameStore::StartDecode(std::int32_t Frame, bool ForPicture) {
  ++Running;
  // The job shares ownership of the snapshot, so a read that replaces File meanwhile does not
  // destroy it during the decoding.
  Pool.start([this, of = Generation, file = File, Frame, ForPicture] {
    FramePicture decoded;
    QString report;
    bool changed = false;
    try {
      std::vector<std::uint8_t> bytes;
      const std::optional<SpriteFrameView> frame = OutOfMemoryAsError(
          [&] { return ReadSnapshotFrame(*file, static_cast<std::size_t>(Frame), bytes); });
      // No frame means that the file has changed, which calls for another read. A frame that
      // cannot be decoded ends in the handler below instead, with a report and null images.
      changed = !frame.has_value();
      if (frame) {
        FrameDecodeBuffers buffers;
        decoded =
            DecodeFramePicture(*frame, ForPicture ? PictureSize::Shown : PictureSize::Thumbnail,
                               ForPicture ? WithMask::Yes : WithMask::No, buffers);
      }
    } catch (const ConverterError& Error) {
      report = ReportOf(Error);
    }
    const std::thread::id on = std::this_thread::get_id();
    QMetaObject::invokeMethod(
        this,
        [this, of, Frame, ForPicture, decoded, report, changed, on] {
          if (ForPicture) {
            PictureFinished(of, Frame, decoded, report, changed, on);
          } else {
            ThumbnailFinished(of, Frame, decoded, report, changed, on);
          }
        },
        Qt::QueuedConnection);
  });
}

// Gives up after MaxChangedReloads reads in a row, so that a file which keeps changing does not
// keep the store reading. The count returns to 0 once a decoded thumbnail or picture is stored;
// jobs that find the change during a read add nothing to it.
void FrameStore::ReadAgain() {
  if (Loading || File == nullptr || ChangedReloads >= MaxChangedReloads) return;
  ++ChangedReloads;
  Load(File->Path);
}

void FrameStore::ThumbnailFinished(std::uint64_t Of, std::int32_t Frame, FramePicture Result,
                                   QString Report, bool Changed, std::thread::id On) {
  --Running;
  // Frame is a sure index only within its generation: decoding starts after LoadFinished has sized
  // Thumbs, and a later read raises Generation before it resizes them.
  if (Of == Generation) {
    FrameThumb& thumb = Thumbs[static_cast<std::size_t>(Frame)];
    if (Changed) {
      thumb.Now = State::Missing;
      ReadAgain();
    } else if (thumb.Kept) {
      thumb.Now = State::Done;
      thumb.Image = std::move(Result.Image);
      thumb.Error = std::move(Report);
      ++Decoded;
      ChangedReloads = 0;
      DecodedOn = On;
      emit ThumbnailChanged(Frame);
    } else {
      thumb.Now = State::Missing;  // left the view's margin while it was decoded
    }
  }
  Pump();
}

void FrameStore::PictureFinished(std::uint64_t Of, std::int32_t Frame, FramePicture Result,
                                 QString Report, bool Changed, std::thread::id On) {
  --Running;
  if (Of == Generation) {
    PictureRunning = false;
    if (Changed) {
      // Not tried again before the file is read again or another frame is chosen.
      PictureStale = true;
      // This may decline to read. PictureStale then keeps the Pump below from starting the same
      // decode again at once.
      ReadAgain();
    } else if (Frame == PictureOf) {
      Shown = std::move(Result);
      ShownError = std::move(Report);
      ShownFrame = Frame;
      ShownReady = true;
      ChangedReloads = 0;
      DecodedOn = On;
      emit PictureChanged();
    }
  }
  Pump();
}

// A new folder leaves the earlier plan in place until its own is made. An empty one drops the plan
// at once, and the raised PlanGeneration makes PlanFinished discard one still being made.
void FrameStore::SetBitmapFolder(const std::string& BitmapFolder) {
  if (BitmapFolder == Folder) return;
  Folder = BitmapFolder;
  if (!Folder.empty()) return PlanAgain();
  ++PlanGeneration;
  PlanWanted = false;
  AfterRunning = false;
  Planned.reset();
  emit PlanChanged();
}

void FrameStore::PlanAgain() {
  ++PlanGeneration;
  AfterRunning = false;  // a picture after the import under way is of the plan before
  if (Folder.empty()) return;
  // One plan at a time: a request while one runs, or while the file is read, waits for it.
  PlanWanted = true;
  // Otherwise the end of the running plan or of the read starts it, so several requests in between
  // become a single plan.
  if (!PlanRunning && File != nullptr && !Loading) StartPlan();
}

void FrameStore::StartPlan() {
  PlanRunning = true;
  PlanWanted = false;
  // Both paths are copied, since Folder and File may change on the GUI thread while the plan is
  // made.
  PlanPool.start([this, of = PlanGeneration, sprite = File->Path, folder = Folder] {
    std::shared_ptr<const ImportPlan> plan;
    try {
      // PlanImport keeps its failures in the plan; only keeping the plan itself can fail.
      plan = OutOfMemoryAsError(
          [&] { return std::make_shared<ImportPlan>(PlanImport(sprite, folder)); });
    } catch (const ConverterError& Error) {
      ImportPlan failed;
      failed.Outcome = PlanOutcome::Error;
      failed.Errors = {Error};
      plan = std::make_shared<ImportPlan>(std::move(failed));
    }
    const std::thread::id on = std::this_thread::get_id();
    QMetaObject::invokeMethod(
        this, [this, of, plan, on] { PlanFinished(of, plan, on); }, Qt::QueuedConnection);
  });
}

void FrameStore::PlanFinished(std::uint64_t Of, std::shared_ptr<const ImportPlan> Result,
                              std::thread::id On) {
  // Cleared for an outdated plan as well: the flag tells whether a job runs, not whether its
  // result is wanted.
  PlanRunning = false;
  if (Of == PlanGeneration && !Folder.empty()) {
    Planned = std::move(Result);
    DecodedOn = On;
    emit PlanChanged();
    emit PictureChanged();
  }
  if (PlanWanted && File != nullptr && !Loading) StartPlan();
  Pump();
}

// The pointer leads into Planned, so it holds only until the plan is replaced or dropped.
const FramePlan* FrameStore::PlanOf(std::int32_t Frame) const {
  if (Planned == nullptr || Frame < 0 ||
      static_cast<std::size_t>(Frame) >= Planned->Frames.size()) {
    return nullptr;
  }
  return &Planned->Frames[static_cast<std::size_t>(Frame)];
}

// AfterRunning must be part of the answer: Pump asks again right after StartAfter and would
// otherwise fill its free slots with the same picture.
bool FrameStore::AfterWanted() const {
  const FramePlan* plan = PlanOf(PictureOf);
  if (plan == nullptr || plan->Action != PlannedAction::Replace || AfterRunning) return false;
  return !(AfterDone && AfterFrame == PictureOf && AfterOf == PlanGeneration);
}

// AfterWanted must have answered true just before: it has found the plan's entry for PictureOf,
// which makes the index in the job valid.
void FrameStore::StartAfter() {
  AfterRunning = true;
  ++Running;
  Pool.start([this, of = PlanGeneration, plan = Planned, frame = PictureOf] {
    FramePicture decoded;
    QString report;
    try {
      // The pair encoded again as the import would, written and read as one frame.
      std::vector<std::uint8_t> bytes;
      const SpriteFrameView view = OutOfMemoryAsError([&] {
        return ViewOfFrameRecord(PlannedFrame(plan->Frames[static_cast<std::size_t>(frame)]),
                                 bytes);
      });
      FrameDecodeBuffers buffers;
      decoded = DecodeFramePicture(view, PictureSize::Shown, WithMask::Yes, buffers);
    } catch (const ConverterError& Error) {
      report = ReportOf(Error);
    }
    const std::thread::id on = std::this_thread::get_id();
    QMetaObject::invokeMethod(
        this,
        [this, of, frame, decoded, report, on] { AfterFinished(of, frame, decoded, report, on); },
        Qt::QueuedConnection);
  });
}

void FrameStore::AfterFinished(std::uint64_t Of, std::int32_t Frame, FramePicture Result,
                               QString Report, std::thread::id On) {
  --Running;
  if (Of == PlanGeneration) {
    AfterRunning = false;
    if (Frame == PictureOf) {
      After = std::move(Result);
      AfterFailure = std::move(Report);
      AfterFrame = Frame;
      AfterOf = Of;
      // Set after a failure too, so that a pair that cannot be encoded is reported and not tried
      // over and over.
      AfterDone = true;
      DecodedOn = On;
      emit PictureChanged();
    }
  }
  Pump();
}

// Returns a reference, so the empty picture for a refused or not yet decoded frame is a static
// that outlives the call. Where the import changes nothing, the picture before it serves as the
// one after.
const FramePicture& FrameStore::AfterPicture() const {
  static const FramePicture none;
  const FramePlan* plan = PlanOf(PictureOf);
  if (plan == nullptr) return Shown;
  switch (plan->Action) {
    case PlannedAction::Replace:
      return AfterFrame == PictureOf && AfterOf == PlanGeneration ? After : none;
    case PlannedAction::Refused:
      return none;
    case PlannedAction::Unchanged:
    case PlannedAction::NotFound:
      break;
  }
  return Shown;
}

QString FrameStore::AfterError() const {
  const FramePlan* plan = PlanOf(PictureOf);
  if (plan == nullptr) return ShownError;
  if (plan->Action == PlannedAction::Refused && plan->Error) return ReportOf(*plan->Error);
  if (plan->Action == PlannedAction::Replace) {
    return AfterFrame == PictureOf && AfterOf == PlanGeneration ? AfterFailure : QString();
  }
  return ShownError;
}

// A frame that the plan does not replace gets no decoding of its own here, so it is ready when the
// large picture is.
bool FrameStore::AfterReady() const {
  const FramePlan* plan = PlanOf(PictureOf);
  if (plan == nullptr || plan->Action != PlannedAction::Replace) return ShownReady;
  return AfterDone && AfterFrame == PictureOf && AfterOf == PlanGeneration;
}

}  // namespace palimor
