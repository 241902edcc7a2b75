#include "common/WorkerPool.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace palimor {

std::size_t ProcessorCount() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    std::size_t count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
#else
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&allowed));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t Threads) : Most(std::max<std::size_t>(1, Threads)) {}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    for (PoolJob* job : Queue) job->Done = true;
    Queue.clear();
    Stop = true;
  }
  Queued.notify_all();
  for (std::thread& thread : Running) thread.join();
}

void WorkerPool::Submit(PoolJob& Job) {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Job.Done = false;
    Queue.push_back(&Job);
    // Only as many threads are awake as there are jobs queued: a thread awake takes the
    // next job once its own is done, so a job that it will reach soon wakes no other. (Small
    // pairs come faster than one thread's wake-up would take.) A sleeping thread is woken,
    // or another one started, up to Most, when the queue outgrows the threads awake.
    const std::size_t awake = Running.size() - Sleeping;
    if (Queue.size() > awake) {
      if (Sleeping > 0) {
        Queued.notify_one();
      } else if (Running.size() < Most) {
        try {
          Running.emplace_back([this, index = Running.size()] { Loop(index); });
        } catch (const std::system_error&) {
          // Runs with the threads it has; with none, the job runs here below.
        }
      }
    }
    if (!Running.empty()) return;
    Queue.pop_back();
  }
  RunHere(Job);
}

void WorkerPool::RunHere(PoolJob& Job) {
  Job.Run(Most);
  const std::lock_guard<std::mutex> guard(Lock);
  Job.Done = true;
}

void WorkerPool::Wait(PoolJob& Job) {
  std::unique_lock<std::mutex> guard(Lock);
  const auto queued = std::find(Queue.begin(), Queue.end(), &Job);
  if (queued != Queue.end()) {
    Queue.erase(queued);
    guard.unlock();
    return RunHere(Job);
  }
  Ended.wait(guard, [&] { return Job.Done; });
}

void WorkerPool::Withdraw(PoolJob& Job) {
  std::unique_lock<std::mutex> guard(Lock);
  const auto queued = std::find(Queue.begin(), Queue.end(), &Job);
  if (queued != Queue.end()) {
    Queue.erase(queued);
    Job.Done = true;
    return;
  }
  Ended.wait(guard, [&] { return Job.Done; });
}

void WorkerPool::Loop(std::size_t Index) {
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    while (!Stop && Queue.empty()) {
      ++Sleeping;
      Queued.wait(guard);
      --Sleeping;
    }
    if (Stop) return;
    PoolJob* job = Queue.front();
    Queue.pop_front();
    guard.unlock();
    job->Run(Index);
    guard.lock();
    job->Done = true;
    Ended.notify_all();
  }
}

}  // namespace palimor
