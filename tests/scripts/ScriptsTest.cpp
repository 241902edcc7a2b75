// The scripts where they cannot do their work, run in an environment of their own:
// install-deps.sh for a user without root and without sudo, run.sh without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace palimor {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempFolder;

std::string Quoted(const std::string& Text) {
  std::string quoted = "'";
  for (char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct ScriptResult {
  int Status = -1;
  std::string Out, Err;
};

// Runs scripts/Script with bash in an environment of PATH=Bin and nothing else, so that
// only the commands in Bin are found.
ScriptResult RunScript(const std::string& Script, const std::string& Bin) {
  const TempFolder outputs;
  const std::string command = "env -i PATH=" + Quoted(Bin) + " /bin/bash " +
                              Quoted(PALIMOR_SOURCE_DIR "/scripts/" + Script) + " </dev/null >" +
                              Quoted(outputs.Path("out")) + " 2>" + Quoted(outputs.Path("err"));
  const int status = std::system(command.c_str());
  ScriptResult result;
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<std::uint8_t> out = ReadBytes(outputs.Path("out"));
  const std::vector<std::uint8_t> err = ReadBytes(outputs.Path("err"));
  result.Out.assign(out.begin(), out.end());
  result.Err.assign(err.begin(), err.end());
  return result;
}

void WriteCommand(const std::string& Path, const std::string& Body) {
  test::WriteBytes(Path, std::vector<std::uint8_t>(Body.begin(), Body.end()));
  fs::permissions(Path, fs::perms::owner_all);
}

TEST(ScriptsTest, InstallDepsWithoutRootOrSudoNamesWhatIsMissing) {
  const TempFolder bin;
  // A user, not root, on a machine where no package is installed and sudo is not either.
  WriteCommand(bin.Path("id"), "#!/bin/bash\necho 1000\n");
  WriteCommand(bin.Path("dpkg-query"), "#!/bin/bash\nexit 1\n");
  const ScriptResult result = RunScript("install-deps.sh", bin.Path());
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_NE(result.Err.find("These Debian packages are missing: cmake ninja-build g++"),
            std::string::npos)
      << result.Err;
  EXPECT_NE(result.Err.find("needs root, and sudo is not installed"), std::string::npos);
  EXPECT_NE(result.Err.find("apt-get install cmake ninja-build"), std::string::npos);
}

TEST(ScriptsTest, RunWithoutADisplaySaysHowToRunItBeforeBuilding) {
  const TempFolder bin;
  // dirname alone: had the script gone on to build, it would have found no bash to run
  // install-deps.sh with.
  fs::create_symlink("/usr/bin/dirname", bin.Path("dirname"));
  const ScriptResult result = RunScript("run.sh", bin.Path());
  EXPECT_EQ(result.Status, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_NE(result.Err.find("needs a display"), std::string::npos) << result.Err;
  EXPECT_NE(result.Err.find("QT_QPA_PLATFORM=offscreen bash scripts/run.sh"), std::string::npos);
  EXPECT_NE(result.Err.find("xvfb-run bash scripts/run.sh"), std::string::npos);
}

}  // namespace
}  // namespace palimor
