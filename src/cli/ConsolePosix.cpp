// The console of palimor-cli on POSIX systems: arguments and terminal as they come, Ctrl-C
// through SIGINT, and no drive letters.
#include <unistd.h>

#include <csignal>

#include "cli/Console.h"

namespace palimor::cli {

namespace {

volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
  Interrupted = 1;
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
  return Interrupted != 0;
}

void ForgetInterrupt() {
  Interrupted = 0;
}

std::optional<char> MissingDrive(const std::string&) {
  return std::nullopt;
}

}  // namespace palimor::cli
