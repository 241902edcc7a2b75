#include "common/WorkerThread.h"

#include <cassert>
#include <chrono>
#include <system_error>
#include <utility>

namespace palimor {

namespace {

// Whether workers may start a thread (WorkerThread::AllowThreads).
std::atomic<bool> ThreadsAllowed{true};

// How long a waiting side polls before it sleeps. The other side's step is mostly a few
// tens of microseconds away (a piece written or converted), and a sleeping thread takes
// about as long again to be woken, so a short poll keeps the two in step without the
// system's help; a longer wait than this sleeps.
constexpr std::chrono::microseconds PollTime{100};

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

void WorkerThread::AllowThreads(bool Allowed) {
  ThreadsAllowed.store(Allowed, std::memory_order_relaxed);
}

std::uint32_t WorkerThread::AwaitChange(const std::atomic<std::uint32_t>& Counter,
                                        std::uint32_t Old) {
  std::uint32_t now = Counter.load(std::memory_order_acquire);
  if (now != Old) return now;
  const auto until = std::chrono::steady_clock::now() + PollTime;
  for (unsigned round = 1;; ++round) {
    Relax();
    now = Counter.load(std::memory_order_acquire);
    if (now != Old) return now;
    if (round % 64 == 0 && std::chrono::steady_clock::now() > until) break;
  }
  // Sleepers is raised before Counter is looked at again, and Publish changes Counter
  // before it looks at Sleepers (both in one total order): either this side sees the new
  // value, or Publish sees a sleeper and wakes it under the lock, which this side holds
  // until it sleeps.
  std::unique_lock<std::mutex> lock(Sleep);
  Sleepers.fetch_add(1, std::memory_order_seq_cst);
  while ((now = Counter.load(std::memory_order_seq_cst)) == Old) Woken.wait(lock);
  Sleepers.fetch_sub(1, std::memory_order_relaxed);
  return now;
}

void WorkerThread::Publish(std::atomic<std::uint32_t>& Counter, std::uint32_t Value) {
  Counter.store(Value, std::memory_order_seq_cst);
  if (Sleepers.load(std::memory_order_seq_cst) != 0) {
    const std::lock_guard<std::mutex> lock(Sleep);
    Woken.notify_all();
  }
}

WorkerThread::~WorkerThread() {
  if (Pending) {
    try {
      Wait();
    } catch (...) {
      // The job's failure matters only to a caller that waits for it.
    }
  }
  if (Started) {
    Stop.store(true, std::memory_order_release);
    Publish(Given, Given.load(std::memory_order_relaxed) + 1);
    Thread.join();
  }
}

void WorkerThread::RunJob() {
  try {
    JobCall(JobContext);
  } catch (...) {
    Failure = std::current_exception();
  }
}

bool WorkerThread::Claim(std::uint32_t Job) {
  std::uint32_t before = Job - 1;
  return Taken.compare_exchange_strong(before, Job, std::memory_order_acq_rel);
}

void WorkerThread::Loop() {
  std::uint32_t seen = 0;
  for (;;) {
    seen = AwaitChange(Given, seen);
    if (Stop.load(std::memory_order_acquire)) return;
    // A job that the caller's Wait has taken back is not run here.
    if (!Claim(seen)) continue;
    RunJob();
    Publish(Ended, seen);
  }
}

void WorkerThread::StartCall(void* Context, void (*Call)(void*)) {
  assert(!Pending);  // one job at a time
  JobContext = Context;
  JobCall = Call;
  Failure = nullptr;
  Pending = true;
  if (!Started && !NoThread && !ThreadsAllowed.load(std::memory_order_relaxed)) NoThread = true;
  if (!Started && !NoThread) {
    try {
      Thread = std::thread([this] { Loop(); });
      Started = true;
    } catch (const std::system_error&) {
      NoThread = true;  // the system gives no thread: the jobs are done in turn instead
    }
  }
  if (!Started) {
    RunJob();
    return;
  }
  Publish(Given, Given.load(std::memory_order_relaxed) + 1);
}

void WorkerThread::Wait() {
  if (!Pending) return;
  Pending = false;
  if (Started) {
    const std::uint32_t given = Given.load(std::memory_order_relaxed);
    if (Claim(given)) {
      // The worker has not begun the job (its processor may be busy elsewhere, or asleep and
      // slow to wake): it is done here instead.
      RunJob();
    } else {
      std::uint32_t ended = Ended.load(std::memory_order_acquire);
      while (ended != given) ended = AwaitChange(Ended, ended);
    }
  }
  if (Failure) std::rethrow_exception(std::exchange(Failure, nullptr));
}

}  // namespace palimor
