// The console of palimor-cli on Windows. The arguments come from the wide command line, since
// the narrow argv holds them in the ANSI code page, which cannot write most names; output is
// UTF-8 with "\n" line ends, and Ctrl-C and Ctrl-Break arrive through a console handler.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cli/Console.h"

namespace palimor::cli {

namespace {

std::atomic<bool> Interrupted{false};
std::atomic<bool> Catching{false};

// The console as it was before the program changed it; put back once, by whichever of the
// session's end, the program's exit or a Ctrl-C that ends the program comes first.
struct SavedConsole {
  UINT InputCodePage = 0;
  UINT OutputCodePage = 0;
  HANDLE Output = INVALID_HANDLE_VALUE;
  DWORD OutputMode = 0;
  bool HasOutputMode = false;
};
SavedConsole Saved;
std::atomic<bool> MustRestore{false};

void RestoreConsole() {
  if (!MustRestore.exchange(false)) return;
  if (Saved.InputCodePage != 0) SetConsoleCP(Saved.InputCodePage);
  if (Saved.OutputCodePage != 0) SetConsoleOutputCP(Saved.OutputCodePage);
  if (Saved.HasOutputMode) SetConsoleMode(Saved.Output, Saved.OutputMode);
}

// Runs on a thread of its own that the system starts for each console event.
BOOL WINAPI OnConsoleEvent(DWORD Event) {
  if ((Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT) && Catching) {
    Interrupted = true;
    return TRUE;
  }
  // The program ends: the console gets its settings back first.
  RestoreConsole();
  return FALSE;
}

void InstallConsoleHandler() {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); });
}

std::string Utf8(const wchar_t* Text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the terminating NUL
  return text;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int Count, char** Values) {
  int count = 0;
  LPWSTR* values = CommandLineToArgvW(GetCommandLineW(), &count);
  if (values == nullptr)
    return std::vector<std::string>(Values + (Count > 0 ? 1 : 0), Values + Count);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(values[i]));
  LocalFree(values);
  return arguments;
}

ConsoleSession::ConsoleSession() {
  // Binary mode: the C runtime would otherwise write "\r\n" for every "\n", into files and
  // pipes too. A console moves to the next line's start on "\n" alone.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  Saved.InputCodePage = GetConsoleCP();
  Saved.OutputCodePage = GetConsoleOutputCP();
  if (Saved.InputCodePage != 0) SetConsoleCP(CP_UTF8);
  if (Saved.OutputCodePage != 0) SetConsoleOutputCP(CP_UTF8);
  Saved.Output = GetStdHandle(STD_OUTPUT_HANDLE);
  Saved.HasOutputMode = GetConsoleMode(Saved.Output, &Saved.OutputMode) != 0;
  if (Saved.HasOutputMode) {
    SetConsoleMode(Saved.Output,
                   Saved.OutputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  MustRestore = true;
  std::atexit(RestoreConsole);
  InstallConsoleHandler();
}

ConsoleSession::~ConsoleSession() {
  std::fflush(stdout);
  std::fflush(stderr);
  RestoreConsole();
}

bool IsTerminal(int Stream) {
  // _isatty holds for every character device, NUL included; only a console has a mode.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(Stream));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  // An output console that does not take escape sequences gets one line per progress text.
  return Stream == 0 || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void HandleInterrupts(Interrupts How) {
  InstallConsoleHandler();
  Catching = How == Interrupts::Caught;
}

bool InterruptRequested() {
  return Interrupted;
}

void ForgetInterrupt() {
  Interrupted = false;
}

}  // namespace palimor::cli
