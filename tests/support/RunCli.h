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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// palimor-cli started with Arguments, standard input from NUL, its standard output and
// standard error into the given handles; Flags are CreateProcessW's creation flags.
inline PROCESS_INFORMATION StartCli(const std::vector<std::string>& Arguments, HANDLE Out,
                                    HANDLE Err, DWORD Flags) {
  const std::wstring program = CliPath();
  std::wstring line = ArgumentQuote(program);
  for (const std::string& argument : Arguments) line += L" " + ArgumentQuote(WideText(argument));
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
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, Flags, nullptr, nullptr,
                      &startup, &process)) {
    process.hProcess = nullptr;
  }
  CloseHandle(in);
  return process;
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

// Runs palimor-cli with Arguments, standard input not a terminal, and collects what it
// wrote to standard output and standard error.
inline RunResult RunCli(const std::vector<std::string>& Arguments) {
  const TempFolder outputs;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const auto create = [&](const std::string& Path) {
    return CreateFileW(WideText(Path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, 0, nullptr);
  };
  const HANDLE out = create(outputs.Path("out.txt"));
  const HANDLE err = create(outputs.Path("err.txt"));
  RunResult result;
  result.Status = WaitForExit(StartCli(Arguments, out, err, 0));
  CloseHandle(out);
  CloseHandle(err);
  result.Out = ReadText(outputs.Path("out.txt"));
  result.Err = ReadText(outputs.Path("err.txt"));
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

}  // namespace palimor::test
