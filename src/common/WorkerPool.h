// A few threads that each take whole jobs off one queue, for work that splits into pieces
// independent of each other (the import's pairs with a PNG: WorkerThread.h says what each
// thread owns). Jobs are begun in the order they are given; each ends on its own. One thread,
// the owner, gives, waits for and withdraws the jobs.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace palimor {

// The processors this process may run on (those its affinity allows, as taskset sets it),
// at least 1.
std::size_t ProcessorCount();

// A piece of work for a WorkerPool. Run must not throw: a job keeps its own failure.
class PoolJob {
 public:
  // Thread is the index of the pool's thread that runs the job, below the pool's Threads(),
  // or Threads() itself on the thread that waits for it (Wait): no two jobs of one index run
  // at once, so a job may use scratch memory of that index.
  virtual void Run(std::size_t Thread) = 0;

 protected:
  ~PoolJob() = default;

 private:
  friend class WorkerPool;
  bool Done = true;  // under the pool's lock
};

class WorkerPool {
 public:
  // Threads (at least 1) are started as jobs come, up to that many.
  explicit WorkerPool(std::size_t Threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Drops the jobs not begun, waits for those under way and ends the threads.
  ~WorkerPool();

  std::size_t Threads() const { return Most; }

  // Queues Job, which must stay alive and untouched by the caller until Wait or Withdraw
  // returns. Where no thread can be started at all, Job runs here and now.
  void Submit(PoolJob& Job);
  // Waits until Job has run; after it returns, the caller may touch Job again. A job that no
  // thread has begun is taken off the queue and run here, so that a thread whose processor
  // is slow to come (on a busy machine) never holds the caller up for longer than the job
  // itself takes. Only one thread may call Wait, Submit and Withdraw.
  void Wait(PoolJob& Job);
  // Takes Job off the queue when no thread has begun it, else waits until it has run.
  void Withdraw(PoolJob& Job);

 private:
  void Loop(std::size_t Index);
  void RunHere(PoolJob& Job);

  std::size_t Most = 1;
  std::mutex Lock;
  std::condition_variable Queued;  // a job was queued, or Stop set
  std::condition_variable Ended;   // a job has run
  std::deque<PoolJob*> Queue;
  std::vector<std::thread> Running;
  std::size_t Sleeping = 0;  // threads of Running waiting on Queued
  bool Stop = false;
};

}  // namespace palimor
