// A second thread that takes one piece of a command's work at a time, so that each piece's
// bytes are handled on the processor that made them or into whose cache the system copied
// them. What each thread owns, for the two commands that use it (and, for the import of pairs
// with a PNG, the decoder threads of WorkerPool.h):
//
// A job is the worker's from Start until Wait returns; Wait may take back a job that the
// worker has not begun and run it on the calling thread, so "the worker" below means
// whichever thread runs the job (the calling thread for every job while threads are turned
// off, AllowThreads). Between Start and Wait the calling thread touches nothing
// that the job touches, but what both only read; after Wait it may touch all of it again.
// Every file is opened, created, named, closed and removed on the thread that runs the
// command (the calling thread), in the order it has without the worker; the worker only
// reads and writes, through the file layer, files that the calling thread holds open and
// leaves to it until the Wait.
//
// The export (DecodeFramesToBitmaps, with Commands.cpp's BitmapFiles as its output):
// - The sprite file is read whole and closed before the first job; the worker and the
//   calling thread both read its bytes (the frames' views), which nobody writes.
// - A frame of small bitmaps (under 64 KiB) is decoded and written by the calling thread
//   alone; only the next frame's check and first piece may run on the worker meanwhile,
//   while its mask is written (below).
// - A frame written in pieces ahead (bitmaps from 64 KiB): the worker decodes a piece
//   (DecodeBitmapPiece, or for a frame's first piece CheckFrameAndDecodeFirstPiece, which
//   also fills BitmapPieceBuffers::Table) into one of the two BitmapPieceBuffers::Pieces,
//   while the calling thread gives the piece before (of this frame or the one before), from
//   the other one, to the output, writing it into its bitmap file. While the job fills the
//   Table, the calling thread does not read it; the worker touches no file.
// - A frame written side by side (BitmapsSideBySide): the calling thread checks the frame,
//   which fills the Table, and begins both bitmap files (BitmapOutput::Begin: created,
//   unnamed or under a scratch name). Then the worker decodes the mask's pieces into
//   Pieces[1] and writes each into the mask's file (BitmapOutput::Append), while the calling
//   thread decodes the image's into Pieces[0] and writes and names the image's file; both
//   read the Table. After the Wait, the calling thread names the mask's file (End). A failed
//   write on the worker leaves its file open: the calling thread drops it (closes and
//   removes it) when the failure has ended the export.
// - Before it writes, the export compares the bitmaps it would replace in the same way
//   (DecodeFramesToBitmaps with Commands.cpp's BitmapComparison as its output): the calling
//   thread opens and closes each old bitmap (Begin, End: a FileReader), and each piece is
//   compared where it is given (Append): the same bytes of the old file are read
//   (FileReader::ReadAt) into a buffer that the image and the mask each have of their own.
//   That is the calling thread, but for the mask of a frame done side by side, whose pieces
//   the worker reads and compares while the calling thread does the image's. A failed read
//   on the worker leaves its file open for the calling thread to close.
//
// The import (PairEncoder, with the new sprite file as its FrameOutput):
// - The calling thread opens a pair's bitmaps (PairEncoder::Open), reads their headers (a
//   small bitmap whole) and a bitmap with a colour table whole into its picture; it closes
//   them once their last part is read (PairEncoder::Encode), or after the Wait when the
//   pair is dropped.
// - A pair of large bitmaps is cut into parts: the worker reads the rows of one part from
//   both bitmaps, where they are not in memory already (FileReader::ReadAt, at a position,
//   so that both threads may read one file at once), into its slot's buffers and converts
//   them into row records there, while the calling thread does the same with the next part
//   in its own slot. Both read the pair's headers, whole bitmaps and pictures, which nobody
//   writes while the pair is open. After the Wait the calling thread hands the worker's
//   records on to the new sprite file, then its own. The next pair's Open may give the
//   worker that pair's first part while the last records of the pair before wait in the
//   calling thread's slot for PairEncoder::Finish.
// - A pair with a PNG picture (either one) goes to the decoder threads instead, a WorkerPool
//   (WorkerPool.h) of at most the processors the process may use, started as pairs come:
//   the calling thread opens each of its files, reads it whole through the file layer (as
//   bounded as any bitmap, FileReader's 2 GiB) and closes it, then queues the pair (a
//   WholePair: its paths and bytes). One decoder thread then parses and decodes its pictures
//   from those bytes (PngDecoder over memory, a BMP through the same BitmapSource) and
//   converts them into the pair's whole frame in memory, with its own scratch of sources and
//   part slot (one per thread index); it makes no file call. The calling thread touches the
//   pair again only after WorkerPool::Wait (or Withdraw), which may take back a pair that no
//   thread has begun and decode it on the calling thread, with a scratch of its own. It then
//   raises the pair's failure from PairEncoder::Open, or appends its frame in Encode: the
//   frames go into the new sprite file in the order of the Opens. The pairs given to
//   PairEncoder::Expect are read ahead so: at most two per decoder thread beyond the one
//   being opened, and while their files and frames take under 16 MiB. A pair read ahead
//   that is not opened is withdrawn (waited for if begun) and dropped; the pool drops the
//   pairs not begun and waits for the others before the encoder goes.
// - The new sprite file is created, written, synced, named and removed (FileInPieces) by
//   the calling thread alone, as are the old sprite file and its backup.
//
// No wake-up is lost: a side that waits (AwaitChange) polls a moment, then counts itself in
// Sleepers under the Sleep mutex before it looks at the counter once more and sleeps on
// Woken, releasing the mutex only as it sleeps; Publish changes the counter before it looks
// at Sleepers (all of these in one total order), so either the waiting side sees the new
// value or Publish sees a sleeper and, taking the mutex, wakes it once it sleeps. Claim lets
// exactly one side, the worker or Wait, take each job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

namespace palimor {

class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  // Waits for a job under way (dropping what it raised) and ends the thread.
  ~WorkerThread();

  // Gives Job (called as Job()) to the worker and returns at once. Job must stay alive,
  // and what it works on untouched, until Wait returns. One job at a time: a job started
  // before must have been waited for. The thread is started with the first job; where no
  // thread can be started, Job runs here and now, and Wait raises what it raised.
  template <typename Job>
  void Start(Job& Work) {
    StartCall(&Work, [](void* Context) { (*static_cast<Job*>(Context))(); });
  }

  // Waits for the job started last to end, and raises what it raised; returns at once when
  // no job is waiting to be waited for. A job that the worker has not begun yet is taken
  // back and run here, so that a worker whose processor is slow to come never holds the
  // caller up for longer than the job itself takes.
  void Wait();

  // True from Start until the Wait of that job.
  bool HasJob() const { return Pending; }

  // Whether a worker that has not started its thread yet may start one (yes, unless turned
  // off). A front end that runs more commands at once than half the processors turns it off
  // before they begin: each command then runs its jobs on its own thread, in the order it
  // gives them, as where no thread can be started, and the processors go to the other
  // commands instead of to a second thread of each that would wait for its turn.
  static void AllowThreads(bool Allowed);

 private:
  void StartCall(void* Context, void (*Call)(void*));
  void Loop();
  void RunJob();
  // Waits until Counter differs from Old and returns its new value: a short poll, then
  // asleep until Publish wakes it.
  std::uint32_t AwaitChange(const std::atomic<std::uint32_t>& Counter, std::uint32_t Old);
  // Sets Counter to Value and wakes the other side if it sleeps.
  void Publish(std::atomic<std::uint32_t>& Counter, std::uint32_t Value);
  // Takes job number Job for the side that calls it; false when the other side has it.
  bool Claim(std::uint32_t Job);

  // Jobs are numbered from 1. Given is the number of the last job given, Taken the last one
  // claimed by either side, Ended the last one the worker ran to its end; the worker ends
  // when Stop is set.
  std::atomic<std::uint32_t> Given{0};
  std::atomic<std::uint32_t> Taken{0};
  std::atomic<std::uint32_t> Ended{0};
  // The sleeping side: Sleepers counts the threads that wait on Woken, or are about to.
  // (std::atomic's own wait is not used: the MinGW runtime's can miss a wake-up and hang.)
  std::atomic<std::uint32_t> Sleepers{0};
  std::mutex Sleep;
  std::condition_variable Woken;
  std::atomic<bool> Stop{false};
  void* JobContext = nullptr;
  void (*JobCall)(void*) = nullptr;
  std::exception_ptr Failure;  // what the last job raised
  bool Pending = false;
  bool Started = false;   // whether Thread runs
  bool NoThread = false;  // no thread (none allowed, or starting one failed): jobs run here
  std::thread Thread;
};

}  // namespace palimor
