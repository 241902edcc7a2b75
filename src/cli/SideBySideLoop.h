// The loop that runs several pieces of work side by side, each on a thread of its own, kept
// apart from the commands so that the tests can see which thread runs what.
#pragma once

#include <cstddef>
#include <functional>

namespace palimor::cli {

// Calls Work(i) for every i below Count, on at most Threads threads at a time, the calling
// thread one of them; each i is taken by one thread, in ascending order, and none is taken
// once Stop() holds. Where fewer threads can be started, those there take every i.
void ForEachSideBySide(std::size_t Count, std::size_t Threads,
                       const std::function<void(std::size_t)>& Work,
                       const std::function<bool()>& Stop);

}  // namespace palimor::cli
