// What palimor-cli needs of its console and its process, on each platform: the arguments as
// UTF-8, the console set up for UTF-8 output while the program runs, whether a standard
// stream is a terminal, Ctrl-C as the Cancel button, how many processors it may use, and
// whether a path's drive is there.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace palimor::cli {

// The program's arguments after its name, each as UTF-8 text.
std::vector<std::string> CommandLineArguments(int Count, char** Values);

// Sets the console up for the program's run and puts it back as it was when destroyed (and
// when Ctrl-C ends the program). On Windows: UTF-8 code pages, escape sequences on, and
// "\n" alone as the line end on standard output and standard error; std::cout and std::cerr
// write to a console as UTF-16 text (WriteConsoleW), a line or a flushed piece at a time, and
// to a file or a pipe as UTF-8 bytes. Nothing elsewhere.
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// True when standard input (0) or standard output (1) is a real terminal that takes the
// escape sequences of a progress line; files, pipes and devices such as NUL are not.
bool IsTerminal(int Stream);

// What Ctrl-C (and Ctrl-Break on Windows) does: Caught, it no longer ends the program but is
// kept for InterruptRequested; Default gives it its usual effect back.
enum class Interrupts { Caught, Default };
void HandleInterrupts(Interrupts How);

// True when Ctrl-C came since the last ForgetInterrupt.
bool InterruptRequested();
void ForgetInterrupt();

// The drive letter that Path starts with ("Q" of "Q:\pics" or "Q:pics"), upper case, when
// the system has no such drive; nothing for a drive that is there (ready or not), for a
// path without a drive letter, and where paths carry none.
std::optional<char> MissingDrive(const std::string& Path);

}  // namespace palimor::cli
