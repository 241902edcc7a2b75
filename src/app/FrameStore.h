// FrameStore: what the frames window knows of one sprite file (its frames as last read, each
// with where it lies and a digest of its bytes, not the bytes themselves; the thumbnails of
// its frames, the picture of the frame in the large view, and, with a bitmap folder, the plan
// of an import and that frame's picture after it), filled by reading, planning and decoding on
// worker threads, the frames in view first. A decoding job reads its frame's bytes from the
// file again; when they are not those of the frame list, the file has changed since, and the
// store reads it again before it shows a picture of that frame.
//
// Threads. The store and everything it holds belong to the GUI thread: it is made, called and
// destroyed there, and only there are jobs started (Pump), results stored (the Finished
// functions) and signals sent. A job runs on a thread of the store's QThreadPool and sees only
// what it was started with: the paths to read or plan from, or a shared pointer to the
// SpriteSnapshot or ImportPlan it works from (never changed once made, so that reading them
// there is safe) and a frame number, and buffers of its own. It touches no widget and no member of
// the store; it hands its result back by a queued call to the store, which then runs on the GUI
// thread. A result for a file that has been read again since (an older Generation) is
// dropped there, and so is a plan or a picture after the import made before the latest request
// for one (an older PlanGeneration). The destructor waits for the jobs that run and starts none, so
// that no queued call can reach a store that is gone. Only as many jobs as the pool has threads are
// started at a time, each taking the most wanted frame when it starts, so that a change of
// the frames in view takes effect with the next job, and frames of a file read again are
// never started.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/FramePictures.h"
#include "commands/Describe.h"

namespace palimor {

class FrameStore : public QObject {
  Q_OBJECT

 public:
  explicit FrameStore(QObject* Parent = nullptr);
  ~FrameStore() override;

  // Reads the sprite file at Path on a worker; Loaded or LoadFailed follows. The same path
  // read again keeps the thumbnails and the picture of every frame whose bytes did not change,
  // and shows the others' old ones until their new ones are decoded.
  void Load(const std::string& Path);
  // The file as last read; null before the first read ends and after a failed one.
  const SpriteSnapshot* Snapshot() const { return File.get(); }
  std::int32_t FrameCount() const;

  // The frames in view, First to Last (none when Last < First): their thumbnails are decoded
  // first, then those of a screen's worth of frames below and above them, outward, so that a
  // page's scroll shows thumbnails at once. The thumbnails of all other frames are dropped,
  // and decoded again when they come near the view again.
  void ShowFrames(std::int32_t First, std::int32_t Last);
  // A frame's thumbnail (null while not decoded), and the error report of a frame that does
  // not decode (empty for one that does).
  QImage Thumbnail(std::int32_t Frame) const;
  QString FrameError(std::int32_t Frame) const;
  // How many frames of the file as last read have their thumbnail decoded from it.
  std::int32_t DecodedThumbnails() const { return Decoded; }
  // How many frames are in or near the view (those whose thumbnails are held or wanted).
  std::int32_t NearFrames() const { return static_cast<std::int32_t>(Order.size()); }
  // How many thumbnails are held, of any frame.
  std::int32_t HeldThumbnails() const;
  // Whether every frame in view has its thumbnail decoded from the file as last read.
  bool ViewDecoded() const;
  // The same for every frame in or near the view.
  bool NearDecoded() const;
  // The bytes of the thumbnails held, of all frames or of those in view.
  std::int64_t ThumbnailBytes(bool InViewOnly) const;

  // The frame whose picture the large view wants (-1 for none): decoded before any thumbnail.
  void ShowPicture(std::int32_t Frame);
  std::int32_t PictureFrame() const { return PictureOf; }
  // The picture last decoded for the large view, of frame PictureShown (-1 for none): until
  // the picture of PictureFrame is decoded, that of the frame before, so that moving from
  // frame to frame does not flash an empty view. A frame that does not decode has null
  // images and its error report.
  const FramePicture& Picture() const { return Shown; }
  QString PictureError() const { return ShownError; }
  std::int32_t PictureShown() const { return ShownFrame; }
  // Whether Picture is PictureFrame's, decoded from the file as last read.
  bool PictureReady() const { return ShownReady; }

  // The bitmap folder to plan an import from (empty for none): a plan is made after every
  // read of the file and on PlanAgain, one at a time, on a worker; PlanChanged follows.
  void SetBitmapFolder(const std::string& Folder);
  void PlanAgain();
  // The plan of the latest request that has ended; null without a folder or a file.
  const ImportPlan* Plan() const { return Planned.get(); }
  // The plan's entry for Frame; null without a plan or beyond its frames.
  const FramePlan* PlanOf(std::int32_t Frame) const;
  // Whether a plan is being made or waits to be.
  bool Planning() const { return PlanRunning || PlanWanted; }

  // The picture of PictureFrame after the import: for a frame that the plan replaces, its new
  // frame as the import would encode it (null images until decoded, and when the pair fails
  // now: AfterError); for any other frame, Picture.
  const FramePicture& AfterPicture() const;
  QString AfterError() const;
  bool AfterReady() const;

  // The thread that ran the last job whose result was stored, for the tests.
  std::thread::id LastDecodeThread() const { return DecodedOn; }

 signals:
  // The file was read. SameFile: the path read before, whose frames the grid keeps showing
  // until replaced; otherwise another file, or the first.
  void Loaded(bool SameFile);
  // The file could not be read: Report is the error report; the store holds no file now.
  void LoadFailed(const QString& Report);
  void ThumbnailChanged(std::int32_t Frame);
  // Picture or AfterPicture changed.
  void PictureChanged();
  void PlanChanged();

 private:
  enum class State : std::uint8_t { Missing, Running, Done };
  struct FrameThumb {
    QImage Image;
    QString Error;
    State Now = State::Missing;
    bool Kept = true;  // in or near the view
  };

  void Pump();
  bool StartNextThumbnail();
  void StartDecode(std::int32_t Frame, bool ForPicture);
  void LoadFinished(std::uint64_t Of, std::shared_ptr<const SpriteSnapshot> Read,
                    std::vector<bool> Same, QString Report);
  // Changed: the file no longer held the frame's bytes when the job read them again.
  void ThumbnailFinished(std::uint64_t Of, std::int32_t Frame, FramePicture Result, QString Report,
                         bool Changed, std::thread::id On);
  void PictureFinished(std::uint64_t Of, std::int32_t Frame, FramePicture Result, QString Report,
                       bool Changed, std::thread::id On);
  // Reads the file again after a job found it changed, unless a read is under way or the
  // last reads in a row all found it changed again (a file that keeps changing is then read
  // when the window sees it change).
  void ReadAgain();
  void StartPlan();
  void PlanFinished(std::uint64_t Of, std::shared_ptr<const ImportPlan> Result, std::thread::id On);
  // Whether the picture after the import is to be decoded: PictureFrame is replaced.
  bool AfterWanted() const;
  void StartAfter();
  void AfterFinished(std::uint64_t Of, std::int32_t Frame, FramePicture Result, QString Report,
                     std::thread::id On);
  // Order and Kept for the frames in view, and the thumbnails of the others dropped.
  void PlanOrder();

  QThreadPool Pool;
  std::shared_ptr<const SpriteSnapshot> File;
  // Counts the reads: a job's result is stored only when it is of the current one.
  std::uint64_t Generation = 0;
  bool Loading = false;
  int Running = 0;  // jobs started and not yet ended, of any generation

  std::vector<FrameThumb> Thumbs;
  std::int32_t Decoded = 0;
  std::int32_t ViewFirst = 0;
  std::int32_t ViewLast = -1;
  std::vector<std::int32_t> Order;  // the frames to decode, most wanted first
  std::size_t NextInOrder = 0;      // Order before it is started or done

  std::int32_t PictureOf = -1;
  FramePicture Shown;
  QString ShownError;
  std::int32_t ShownFrame = -1;
  bool ShownReady = false;
  bool PictureRunning = false;
  bool PictureStale = false;  // the file had changed when the picture's job read it
  static constexpr int MaxChangedReloads = 3;
  int ChangedReloads = 0;  // reads in a row after jobs found the file changed

  // The plan runs on a pool of its own, beside the decoding.
  QThreadPool PlanPool;
  std::string Folder;
  std::shared_ptr<const ImportPlan> Planned;
  std::uint64_t PlanGeneration = 0;  // counts the requests for a plan
  bool PlanRunning = false;
  bool PlanWanted = false;  // a request came while a plan ran

  FramePicture After;
  QString AfterFailure;
  std::int32_t AfterFrame = -1;
  std::uint64_t AfterOf = 0;  // the PlanGeneration of After
  bool AfterDone = false;
  bool AfterRunning = false;
  std::thread::id DecodedOn;
};

}  // namespace palimor
