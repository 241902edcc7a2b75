// The console of palimor-cli on POSIX systems: arguments and terminal as they come, Ctrl-C
// through SIGINT, and no drive letters.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include "cli/Console.h"

namespace palimor::cli {

namespace {

// Set by the handler, read by every command running side by side: a lock-free atomic, which
// a signal handler may store to.
std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
  Interrupted = true;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int Count, char** Values) {
  return std::vector<std::string>(Values + (Count > 0 ? 1 : 0), Values + Count);
}

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

bool IsTerminal(int Stream) {
  return isatty(Stream) != 0;
}

void HandleInterrupts(Interrupts How) {
  std::signal(SIGINT, How == Interrupts::Caught ? OnInterrupt : SIG_DFL);
}

bool InterruptRequested() {
  return Interrupted;
}

void ForgetInterrupt() {
  Interrupted = false;
}

std::optional<char> MissingDrive(const std::string&) {
  return std::nullopt;
}

}  // namespace palimor::cli
