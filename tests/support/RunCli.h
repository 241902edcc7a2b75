// Runs palimor-cli (the path in PALIMOR_CLI) as a separate process for the end-to-end tests.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace palimor::test {

struct RunResult {
  int Status = -1;  // the exit status; -1 when the program did not exit by itself
  std::string Out, Err;
};

inline std::string ShellQuote(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string ReadText(const std::string& Path) {
  const std::vector<std::uint8_t> bytes = ReadBytes(Path);
  return std::string(bytes.begin(), bytes.end());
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

}  // namespace palimor::test
