// Runs palimor-cli (the path in PALIMOR_CLI; on Windows its name beside the test program) as
// a separate process for the end-to-end tests.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace palimor::test {

struct RunResult {
  int Status = -1;  // the exit status; -1 when the program did not exit by itself
  std::string Out, Err;
};

inline std::string ReadText(const std::string& Path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(Path);
  return std::string(bytes.begin(), bytes.end());
}

#ifdef _WIN32

inline std::wstring WideText(const std::string& Text) {
  const int size = static_cast<int>(Text.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// palimor-cli.exe beside the test program.
inline std::wstring CliPath() {
  std::wstring program(32768, L'\0');
  program.resize(GetModuleFileNameW(nullptr, program.data(), 32768));
  return program.substr(0, program.find_last_of(L"\\/") + 1) + WideText(PALIMOR_CLI);
}

// One argument quoted as CommandLineToArgvW reads it back: backslashes count only before a
// double quote, and there they are doubled.
inline std::wstring ArgumentQuote(const std::wstring& Text) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : Text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The arguments as a command line quotes them, each as CommandLineToArgvW reads it back.
inline std::wstring QuotedArguments(const std::vector<std::string>& Arguments) {
  std::wstring line;
  for (const std::string& argument : Arguments) line += L" " + ArgumentQuote(WideText(argument));
  return line;
}

// palimor-cli started with the command line Arguments (after the program's name, as a
// user would type them), standard input from NUL, its standard output and standard error
// into the given handles; Flags are CreateProcessW's creation flags.
inline PROCESS_INFORMATION StartCliLine(const std::wstring& Arguments, HANDLE Out, HANDLE Err,
                                        DWORD Flags) {
  const std::wstring program = CliPath();
  std::wstring line = ArgumentQuote(program) + Arguments;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = Out;
  startup.hStdError = Err;
  PROCESS_INFORMATION process{};
  // Under wine on a busy machine a start is now and then refused for a moment: a few more
  // tries, then the reason, where the test prints it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, Flags, nullptr,
                       nullptr, &startup, &process)) {
      break;
    }
    process.hProcess = nullptr;
    process.dwProcessId = GetLastError();
    Sleep(250);
  }
  CloseHandle(in);
  return process;
}

// Why StartCliLine could not start palimor-cli, for a test's output.
inline std::string StartFailure(const PROCESS_INFORMATION& Process) {
  return "palimor-cli did not start: CreateProcessW failed with error " +
         std::to_string(Process.dwProcessId) + "\n";
}

inline PROCESS_INFORMATION StartCli(const std::vector<std::string>& Arguments, HANDLE Out,
                                    HANDLE Err, DWORD Flags) {
  return StartCliLine(QuotedArguments(Arguments), Out, Err, Flags);
}

inline int WaitForExit(const PROCESS_INFORMATION& Process) {
  if (Process.hProcess == nullptr) return -1;
  WaitForSingleObject(Process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(Process.hProcess, &status);
  CloseHandle(Process.hProcess);
  CloseHandle(Process.hThread);
  return static_cast<int>(status);
}

// Runs palimor-cli with the command line Arguments as StartCliLine takes it, standard input
// not a terminal, and collects what it wrote to standard output and standard error.
inline RunResult RunCliLine(const std::wstring& Arguments) {
  const TempFolder outputs;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto create = [&](const std::string& Path) {
    return CreateFileW(WideText(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, 0, nullptr);
  };
  const HANDLE out = create(outputs.Path("out.txt"));
  const HANDLE err = create(outputs.Path("err.txt"));
  RunResult result;
  const PROCESS_INFORMATION process = StartCliLine(Arguments, out, err, 0);
  result.Status = WaitForExit(process);
  CloseHandle(out);
  CloseHandle(err);
  result.Out = ReadText(outputs.Path("out.txt"));
  result.Err = ReadText(outputs.Path("err.txt"));
  if (process.hProcess == nullptr) result.Err += StartFailure(process);
  return result;
}

// Runs palimor-cli with Arguments, standard input not a terminal, and collects what it
// wrote to standard output and standard error.
inline RunResult RunCli(const std::vector<std::string>& Arguments) {
  return RunCliLine(QuotedArguments(Arguments));
}

// What palimor-cli showed on a console: its exit status, and the console's lines as UTF-8,
// trailing blanks cut, up to the last line that is not empty.
struct ConsoleResult {
  int Status = -1;
  std::vector<std::string> Lines;
};

inline std::string NarrowText(const std::wstring& Text) {
  const int size = static_cast<int>(Text.size());
  std::string narrow(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, Text.data(), size,
                                                                  nullptr, 0, nullptr, nullptr)),
                     '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, narrow.data(), static_cast<int>(narrow.size()),
                      nullptr, nullptr);
  return narrow;
}

// A console of the test's own, headless (a pseudo console), that the test is attached to
// while it lives, so that it can read back what a program shows there. A console lives as
// long as a process is attached to it: a command interpreter waits on it for input that
// never comes, until the console is closed.
class TestConsole {
 public:
  TestConsole(SHORT Width, SHORT Height) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const auto create = PseudoConsoleCall<CreatePseudoConsoleCall>("CreatePseudoConsole");
    // What the console sends on goes into a pipe that holds it all: nobody reads it.
    if (create == nullptr || !CreatePipe(&Keys, &KeysIn, nullptr, 0) ||
        !CreatePipe(&Shown, &ShownOut, nullptr, 1 << 20) ||
        create(COORD{Width, Height}, Keys, ShownOut, 0, &Console) != S_OK) {
      return;
    }
    HANDLE input = nullptr;
    CreatePipe(&input, &HolderInput, &inherit, 0);
    SetHandleInformation(HolderInput, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> list(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    UpdateProcThreadAttribute(attributes, 0, PseudoConsoleAttribute, Console, sizeof Console,
                              nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = nul;
    startup.StartupInfo.hStdError = nul;
    startup.lpAttributeList = attributes;
    std::wstring shell(MAX_PATH, L'\0');
    shell.resize(GetSystemDirectoryW(shell.data(), MAX_PATH));
    shell += L"\\cmd.exe";
    const bool started =
        CreateProcessW(shell.c_str(), nullptr, nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, nullptr, &startup.StartupInfo, &Holder) != 0;
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(input);
    CloseHandle(nul);
    if (!started) return;
    FreeConsole();
    // The holder is attached once it has started.
    for (int i = 0; i < 250 && !Attached; ++i) {
      Attached = AttachConsole(Holder.dwProcessId) != 0;
      if (!Attached) Sleep(20);
    }
    if (Attached) {
      Screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    }
  }
  ~TestConsole() {
    if (Screen != INVALID_HANDLE_VALUE) CloseHandle(Screen);
    if (Attached) FreeConsole();
    if (HolderInput != nullptr) CloseHandle(HolderInput);
    if (Holder.hProcess != nullptr) {
      WaitForSingleObject(Holder.hProcess, 10000);
      CloseHandle(Holder.hProcess);
      CloseHandle(Holder.hThread);
    }
    if (Console != nullptr) {
      PseudoConsoleCall<ClosePseudoConsoleCall>("ClosePseudoConsole")(Console);
    }
    for (const HANDLE end : {Keys, KeysIn, Shown, ShownOut}) {
      if (end != nullptr) CloseHandle(end);
    }
  }
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // The console's screen, for a program started now to write to; invalid when no console
  // could be made.
  HANDLE ScreenHandle() const { return Screen; }

  // The screen's lines as UTF-8, trailing blanks cut, up to the last line that is not empty.
  std::vector<std::string> Lines() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(Screen, &info);
    std::vector<std::string> lines;
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
      std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterW(Screen, line.data(), static_cast<DWORD>(line.size()),
                                  COORD{0, row}, &read);
      line.resize(std::min<std::size_t>(read, line.find_last_not_of(L' ') + 1));
      lines.push_back(NarrowText(line));
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  }

 private:
  // The pseudo console's calls (Windows 10 1809 and later), looked up when the test runs:
  // the headers declare them only to programs built for that version alone.
  using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
  using ClosePseudoConsoleCall = void(WINAPI*)(void*);
  static constexpr DWORD_PTR PseudoConsoleAttribute = 0x20016;  // its process attribute
  template <typename Call>
  static Call PseudoConsoleCall(const char* Name) {
    const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), Name);
    return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
  }

  void* Console = nullptr;
  HANDLE Keys = nullptr, KeysIn = nullptr, Shown = nullptr, ShownOut = nullptr;
  HANDLE HolderInput = nullptr;
  PROCESS_INFORMATION Holder{};
  bool Attached = false;
  HANDLE Screen = INVALID_HANDLE_VALUE;
};

// Runs palimor-cli with Arguments on a console of its own (wide enough for the tests'
// paths), standard output and standard error both on the console's screen, standard input
// not a terminal, and reads back what the screen shows. Status is -1 when no console could
// be made.
inline ConsoleResult RunCliOnConsole(const std::vector<std::string>& Arguments) {
  const TestConsole console(400, 40);
  ConsoleResult result;
  if (console.ScreenHandle() == INVALID_HANDLE_VALUE) return result;
  result.Status =
      WaitForExit(StartCli(Arguments, console.ScreenHandle(), console.ScreenHandle(), 0));
  result.Lines = console.Lines();
  return result;
}

// palimor-cli running with its standard output in a pipe that the test reads line by line,
// and a way to press Ctrl-Break at it.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& Arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, &inherit, 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    // Console events travel through a console: a test run without one makes its own, which
    // the child shares.
    if (GetConsoleWindow() == nullptr) AllocConsole();
    // A process group of its own, so that the Ctrl-Break reaches it and not the test.
    Process = StartCli(Arguments, write, GetStdHandle(STD_ERROR_HANDLE), CREATE_NEW_PROCESS_GROUP);
    CloseHandle(write);
    Out = _fdopen(_open_osfhandle(reinterpret_cast<std::intptr_t>(read), 0), "rb");
  }
  bool Started() const { return Process.hProcess != nullptr && Out != nullptr; }
  // The next line of its output, "\n" included; false at the end of its output.
  bool ReadLine(std::string& Line) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, Out) == nullptr) return false;
    Line = buffer;
    return true;
  }
  void Interrupt() { GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, Process.dwProcessId); }
  // Ends it at once, for a test that gives up on it.
  void Kill() { TerminateProcess(Process.hProcess, 1); }
  // Its exit status, once its output has been read to the end.
  int Wait() {
    std::fclose(Out);
    return WaitForExit(Process);
  }

 private:
  PROCESS_INFORMATION Process{};
  std::FILE* Out = nullptr;
};

#else

inline std::string ShellQuote(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs palimor-cli with Arguments, standard input not a terminal, and collects what it
// wrote to standard output and standard error.
inline RunResult RunCli(const std::vector<std::string>& Arguments) {
  const TempFolder outputs;
  std::string command = ShellQuote(PALIMOR_CLI);
  for (const std::string& argument : Arguments) command += " " + ShellQuote(argument);
  command += " </dev/null >" + ShellQuote(outputs.Path("out.txt")) + " 2>" +
             ShellQuote(outputs.Path("err.txt"));
  const int status = std::system(command.c_str());
  RunResult result;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.Out = ReadText(outputs.Path("out.txt"));
  result.Err = ReadText(outputs.Path("err.txt"));
  return result;
}

// palimor-cli running with its standard output in a pipe that the test reads line by line,
// and a way to press Ctrl-C at it.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& Arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return;
    Child = fork();
    if (Child == 0) {
      dup2(pipeEnds[1], 1);
      close(pipeEnds[0]);
      std::vector<char*> values{const_cast<char*>(PALIMOR_CLI)};
      for (const std::string& argument : Arguments)
        values.push_back(const_cast<char*>(argument.c_str()));
      values.push_back(nullptr);
      execv(PALIMOR_CLI, values.data());
      _exit(127);
    }
    close(pipeEnds[1]);
    Out = fdopen(pipeEnds[0], "r");
  }
  bool Started() const { return Child > 0 && Out != nullptr; }
  // The next line of its output, "\n" included; false at the end of its output.
  bool ReadLine(std::string& Line) {
    char buffer[256];
    if (std::fgets(buffer, sizeof buffer, Out) == nullptr) return false;
    Line = buffer;
    return true;
  }
  void Interrupt() { kill(Child, SIGINT); }
  // Its exit status, once its output has been read to the end; -1 when it did not exit by
  // itself.
  int Wait() {
    std::fclose(Out);
    int status = 0;
    waitpid(Child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t Child = -1;
  std::FILE* Out = nullptr;
};

#endif

// What a palimor-cli interrupted by InterruptAt did: all it wrote, its exit status, and whether
// the interrupt reached it.
struct InterruptedRun {
  std::string Out;
  int Status = -1;
  bool Reached = true;
};

// Reads Cli's output to its end, interrupting it (Ctrl-C; on Windows Ctrl-Break) at the first
// line for which At holds. A console carries Ctrl-Break; where the tests run without a working
// one (wine started from a pipe), the command goes on: after 100 more lines it is killed, and
// Reached is false.
inline InterruptedRun InterruptAt(CliProcess& Cli,
                                  const std::function<bool(const std::string&)>& At) {
  InterruptedRun run;
  std::string line;
  bool interrupted = false;
  int linesAfter = 0;
  while (Cli.ReadLine(line)) {
    run.Out += line;
    if (!interrupted && At(line)) {
      Cli.Interrupt();
      interrupted = true;
    } else if (interrupted && ++linesAfter > 100) {
#ifdef _WIN32
      Cli.Kill();
      Cli.Wait();
      run.Reached = false;
      return run;
#endif
    }
  }
  run.Status = Cli.Wait();
  return run;
}

}  // namespace palimor::test
