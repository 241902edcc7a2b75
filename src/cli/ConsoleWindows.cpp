// The console of palimor-cli on Windows. The arguments come from the wide command line, since
// the narrow argv holds them in the ANSI code page, which cannot write most names; output is
// UTF-16 text to a console and UTF-8 with "\n" line ends to files and pipes, and Ctrl-C and
// Ctrl-Break arrive through a console handler.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>
#include <thread>

#include "cli/CommandLine.h"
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

std::string Utf8(const std::wstring& Text) {
  if (Text.empty()) return {};
  const int size = static_cast<int>(Text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::wstring Utf16(std::string_view Text) {
  if (Text.empty()) return {};
  const int size = static_cast<int>(Text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, text.data(), length);
  return text;
}

// The stream buffer of std::cout or std::cerr while it leads to a console. A console decodes
// the bytes of each write by themselves, so a character of several UTF-8 bytes that the C
// runtime hands over a byte at a time arrives garbled; the text goes out instead
// as UTF-16 through WriteConsoleW, a line at a time, and on a flush what is there (a
// progress line, a question). A write that fails makes the stream fail.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE Given) : Console(Given) {}

 protected:
  int_type overflow(int_type Character) override {
    if (traits_type::eq_int_type(Character, traits_type::eof())) return traits_type::not_eof(0);
    const char c = traits_type::to_char_type(Character);
    Pending += c;
    if (c == '\n' && !WriteUpTo(Pending.size())) return traits_type::eof();
    return Character;
  }
  std::streamsize xsputn(const char* Text, std::streamsize Count) override {
    Pending.append(Text, static_cast<std::size_t>(Count));
    const std::size_t lineEnd = Pending.rfind('\n');
    if (lineEnd != std::string::npos && !WriteUpTo(lineEnd + 1)) return 0;
    return Count;
  }
  int sync() override { return WriteUpTo(Pending.size()) ? 0 : -1; }

 private:
  // Writes the first Count bytes of Pending and removes them; false when the console
  // refused them.
  bool WriteUpTo(std::size_t Count) {
    const std::wstring text = Utf16(std::string_view(Pending).substr(0, Count));
    Pending.erase(0, Count);
    // Long texts in pieces: a console of older systems refuses a single write of more than
    // some 64 KiB.
    constexpr std::size_t PieceLength = 8192;
    for (std::size_t done = 0; done < text.size();) {
      DWORD written = 0;
      const DWORD length = static_cast<DWORD>(std::min(PieceLength, text.size() - done));
      if (!WriteConsoleW(Console, text.data() + done, length, &written, nullptr) || written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }

  HANDLE Console;
  std::string Pending;
};

// Puts Stream on a ConsoleBuffer when Handle is a console. The buffer lives to the end of
// the program, since the standard streams are flushed as late as its exit.
void WriteToConsoleAsUtf16(std::ostream& Stream, DWORD Handle) {
  const HANDLE console = GetStdHandle(Handle);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return;
  Stream.flush();
  Stream.rdbuf(new ConsoleBuffer(console));
  // Flushed at each line end instead of after each piece of text (std::cerr's unit
  // buffering), so that a line reaches the console whole.
  Stream.unsetf(std::ios_base::unitbuf);
}

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  for (const std::wstring& argument : SplitCommandLine(GetCommandLineW())) {
    arguments.push_back(Utf8(argument));
  }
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
  WriteToConsoleAsUtf16(std::cout, STD_OUTPUT_HANDLE);
  WriteToConsoleAsUtf16(std::cerr, STD_ERROR_HANDLE);
  MustRestore = true;
  std::atexit(RestoreConsole);
  InstallConsoleHandler();
}

ConsoleSession::~ConsoleSession() {
  std::cout.flush();
  std::cerr.flush();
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

std::optional<char> MissingDrive(const std::string& Path) {
  if (Path.size() < 2 || Path[1] != ':') return std::nullopt;
  const char letter =
      static_cast<char>(Path[0] >= 'a' && Path[0] <= 'z' ? Path[0] - 'a' + 'A' : Path[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  // A drive without a medium is there: only a drive the system does not know is missing.
  if ((GetLogicalDrives() >> (letter - 'A') & 1) != 0) return std::nullopt;
  return letter;
}

}  // namespace palimor::cli
