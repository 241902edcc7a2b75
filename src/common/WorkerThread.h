// A second thread that takes one piece of a command's work at a time. The export gives it
// the decoding of a piece of pixels while it writes the piece before, or, for a frame of
// large bitmaps, the decoding and writing of the whole mask bitmap while it decodes and
// writes the image; the import gives it the reading and conversion of one part of a bitmap
// pair while it reads and converts the next part itself. So each piece's bytes are handled
// on the processor that made them or into whose cache the system copied them. It never
// opens, creates, names or closes a file: those operations stay on the thread that runs the
// command, in the order they have without the worker. Its only file operations are the
// import's reads at a position and the export's writes of a mask file, through the file
// layer, on files that the command's thread has opened and leaves alone until the Wait.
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

 private:
  void StartCall(void* Context, void (*Call)(void*));
  void Loop();
  void RunJob();
  // Waits until Counter differs from Old and returns its new value: a short poll, then
  // asleep until Advance wakes it.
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
  bool NoThread = false;  // starting the thread failed once: jobs run on the caller's thread
  std::thread Thread;
};

}  // namespace palimor
