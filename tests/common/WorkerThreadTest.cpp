#include "common/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/ConverterError.h"

namespace palimor {
namespace {

// Many short jobs, most given while the worker polls, some after it fell asleep, each reading what
// the caller wrote just before starting it and writing what the caller reads just after waiting;
// waited for at once, many are taken back and run by Wait before the worker begins them. A lost
// hand-over shows as a wrong sum, a job run twice (by both sides) or not at all as a wrong count.
TEST(WorkerThreadTest, EveryJobRunsOnceAndSeesTheCallersData) {
  WorkerThread worker;
  std::vector<std::uint64_t> input(64);
  std::uint64_t output = 0;
  int calls = 0;
  auto job = [&] {
    ++calls;
    output = 0;
    for (std::uint64_t value : input) output += value;
  };
  for (std::uint64_t round = 0; round < 20000; ++round) {
    for (std::uint64_t& value : input) value = round;
    // Now and then long enough for the worker to have stopped polling and gone to sleep.
    if (round % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker.Start(job);
    EXPECT_TRUE(worker.HasJob());
    worker.Wait();
    ASSERT_EQ(output, round * input.size());
  }
  EXPECT_EQ(calls, 20000);
  EXPECT_FALSE(worker.HasJob());
  worker.Wait();  // nothing to wait for
}

// A job's failure reaches the caller at Wait, as it was raised, and the worker takes the
// next job as before; a failure that nobody waits for is dropped when the worker ends.
TEST(WorkerThreadTest, FailuresComeBackThroughWait) {
  WorkerThread worker;
  auto failing = [] { Raise(ErrOverflow, "frame"); };
  bool ran = false;
  auto fine = [&] { ran = true; };
  worker.Start(failing);
  try {
    worker.Wait();
    FAIL() << "Wait returned";
  } catch (const ConverterError& error) {
    EXPECT_EQ(error.Number, ErrOverflow);
    EXPECT_EQ(error.Source, "frame");
  }
  worker.Start(fine);
  worker.Wait();
  EXPECT_TRUE(ran);
  WorkerThread dropped;
  dropped.Start(failing);
}

// A job runs on the worker's own thread, beside the caller: the caller sees it begin before
// it waits, on another thread, and then lets it end. The first job starts the thread, the
// second finds it asleep. (A worker that never takes a job, or that is not woken, leaves it
// to Wait, which runs it on the caller's thread: it would not begin before the Wait, and it
// would record the caller's thread.)
TEST(WorkerThreadTest, AJobRunsOnTheWorkersThreadBesideTheCaller) {
  WorkerThread worker;
  std::atomic<bool> begun{false};
  std::atomic<bool> release{false};
  std::thread::id ranOn;
  auto job = [&] {
    ranOn = std::this_thread::get_id();
    begun = true;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("job " + std::to_string(round + 1));
    begun = false;
    release = false;
    // Long enough for the worker to have stopped polling and gone to sleep.
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    worker.Start(job);
    // The worker takes it at once; the limit only keeps a worker that never does from
    // hanging the test, however slow the machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!begun.load() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const bool begunBeforeWait = begun.load();
    release = true;
    worker.Wait();
    EXPECT_TRUE(begunBeforeWait) << "the worker did not take the job";
    EXPECT_NE(ranOn, std::this_thread::get_id());
  }
}

// With threads turned off, a worker runs each job on the caller's thread and still hands
// back what it raised.
TEST(WorkerThreadTest, WithoutThreadsJobsRunOnTheCallersThread) {
  std::thread::id ranOn;
  auto record = [&] { ranOn = std::this_thread::get_id(); };
  WorkerThread::AllowThreads(false);
  WorkerThread after;
  after.Start(record);
  after.Wait();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  auto failing = [] { throw ConverterError(9, "Palimor", "Subscript out of range"); };
  after.Start(failing);
  EXPECT_THROW(after.Wait(), ConverterError);
  WorkerThread::AllowThreads(true);
}

}  // namespace
}  // namespace palimor
