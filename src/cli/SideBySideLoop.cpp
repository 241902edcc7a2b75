#include "cli/SideBySideLoop.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace palimor::cli {

void ForEachSideBySide(std::size_t Count, std::size_t Threads,
                       const std::function<void(std::size_t)>& Work,
                       const std::function<bool()>& Stop) {
  // Each thread takes the next i that nobody has taken, until none is left.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < Count && !Stop(); i = next++) Work(i);
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < std::min(Count, Threads); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: those that run take every i between them.
      break;
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

bool WorkerThreadsForSideBySide(std::size_t Files, std::size_t Processors) {
  // One file keeps its worker however few the processors: it runs as it always has.
  return Files <= 1 || 2 * std::min(Files, Processors) <= Processors;
}

}  // namespace palimor::cli
