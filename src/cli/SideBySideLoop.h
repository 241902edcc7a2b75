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

// Whether the commands of Files sprite files run side by side on Processors processors give
// each its worker a thread of its own: only while at most half the processors run commands
// at once. Beyond that the second threads only wait for processors that other files' commands
// could use (16 files on 8 processors: about a quarter faster without them).
bool WorkerThreadsForSideBySide(std::size_t Files, std::size_t Processors);

}  // namespace palimor::cli
