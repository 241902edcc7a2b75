// palimor-cli: the export and import commands for scripts and batch work.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/CliFrontEnd.h"
#include "cli/Console.h"
#include "cli/Inspection.h"
#include "cli/Version.h"
#include "commands/Commands.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"

namespace {

using namespace palimor;

// Exit statuses.
constexpr int ExitSucceeded = 0;
constexpr int ExitFailed = 1;  // after the error report or a warning
constexpr int ExitUsage = 2;
constexpr int ExitNothingDone = 3;  // nothing to import, declined, aborted

constexpr std::string_view UsageText =
    "Usage: palimor-cli export SPRITE FOLDER [--create-folder]\n"
    "       palimor-cli import SPRITE FOLDER [--backup=overwrite|keep]\n"
    "       palimor-cli import SPRITE FOLDER --dry-run [--json]\n"
    "       palimor-cli info SPRITE [--json]\n"
    "       palimor-cli --help | --version\n";

constexpr std::string_view HelpText =
    "Exports every frame of a Civilization II: Test of Time sprite file (*.spr) as a pair of\n"
    "24-bit bitmaps, and imports edited pairs back into the sprite file.\n"
    "\n"
    "  export SPRITE FOLDER   writes frame i of SPRITE as FOLDER/BASE-NNN.img.bmp (the colours,\n"
    "                         magenta where the frame holds no pixel) and FOLDER/BASE-NNN.msk.bmp\n"
    "                         (white where a pixel carries the mask flag, black elsewhere); BASE\n"
    "                         is the sprite file's name without its extension, NNN the frame\n"
    "                         number with at least three digits, from 000. Existing bitmaps of\n"
    "                         those names are replaced.\n"
    "  import SPRITE FOLDER   reads FOLDER/BASE-NNN.img.bmp (and its .msk.bmp, when there is one)\n"
    "                         for frames 000 to 999 and puts each in place of frame NNN. The old\n"
    "                         sprite file is kept as SPRITE.bak, and the new one written as "
    "SPRITE.\n"
    "  import SPRITE FOLDER --dry-run\n"
    "                         reads, searches and encodes as the import does and writes nothing:\n"
    "                         each frame with a pair would be replaced (with the count of pixels\n"
    "                         that change, or its new size), stay unchanged (the pair gives the\n"
    "                         same bytes) or be refused (the error), then a summary. The exit\n"
    "                         status is the one the import would end with; a failing import's\n"
    "                         error report goes to standard error as the import shows it.\n"
    "  info SPRITE            a table of the frames of SPRITE (number, width, height, stored "
    "rows,\n"
    "                         pixels stored, those with the mask flag, where the frame lies and\n"
    "                         its DataSize) and a summary line; read as the export reads it.\n"
    "\n"
    "The import reads the bitmaps that paint programs write: 24 and 32 bits per pixel (the\n"
    "fourth byte is ignored), 1, 4 and 8 bits with a colour table, also run-length compressed\n"
    "(RLE8, RLE4), rows bottom-up or top-down, Windows and OS/2 headers. It refuses 16 bits per\n"
    "pixel and JPEG or PNG data inside a BMP: save such a file as a 24-bit BMP. It reads every\n"
    "pair before it writes anything and names each file it cannot read; a frame saved as\n"
    ".img.png (.jpg, .gif, .tif, .webp) instead of .img.bmp is named in a warning.\n"
    "\n"
    "Options:\n"
    "  --create-folder        export: create FOLDER when it does not exist (one level).\n"
    "  --backup=overwrite     import: when SPRITE.bak exists, replace it by the old sprite file.\n"
    "  --backup=keep          import: when SPRITE.bak exists, keep it; the old content of SPRITE\n"
    "                         is then not kept anywhere.\n"
    "  --dry-run              import: show what the import would do, and write nothing.\n"
    "  --json                 info, import --dry-run: one JSON object (UTF-8) on standard output\n"
    "                         instead of the table (see JSON below).\n"
    "  --help, -h             shows this text (on Windows /? too).\n"
    "  --version, -V          shows the program's name and version.\n"
    "  --                     ends the options; later arguments are paths.\n"
    "\n"
    "Without the flag, the question is asked on the terminal when standard input is one;\n"
    "otherwise the command stops without writing anything and says why.\n"
    "\n"
    "The status texts go to standard output, one a line; the error report and warnings go to\n"
    "standard error. An error report that names no file is followed by a line naming the step\n"
    "and the file it concerns, such as \"while loading Units.spr\". Ctrl-C while the frames are\n"
    "processed cancels the command after the frame in hand (an import then writes nothing); the\n"
    "saving of an import is not interrupted.\n"
    "SPRITE must end in .spr (in any case) and name a file, not a folder; FOLDER must not be\n"
    "empty nor name a file, and for an import FOLDER must exist.\n"
    "\n"
    "Exit status: 0 success; 1 after an error report or a warning; 2 usage error or refused\n"
    "arguments; 3 the command ended without doing its work (nothing to import, declined,\n"
    "aborted).\n"
    "\n"
    "JSON (keys may be added in later versions; none is taken away or changes its meaning):\n"
    "  info --json: {\"format\": \"palimor-info\", \"version\": 1, \"sprite\", \"file_size\",\n"
    "    \"aux_start\", \"frame_table_start\", \"frame_data_start\", \"aux_sections\":\n"
    "    [{\"offset\", \"size\"}], \"aux_data_size\", \"frames\": [{\"number\", \"width\",\n"
    "    \"height\", \"left\", \"top\", \"right\", \"bottom\", \"rows\", \"pixels\" (the words\n"
    "    stored in the rows), \"flagged\" (those with the mask flag), \"offset\" (where the\n"
    "    frame lies in the file), \"data_size\", \"stored_bytes\", and for a frame the export\n"
    "    refuses \"error\": {\"number\", \"source\", \"description\"}}]}\n"
    "  import --dry-run --json: {\"format\": \"palimor-plan\", \"version\": 1, \"sprite\",\n"
    "    \"folder\", \"outcome\": \"import\" | \"error\" | \"nothing\", \"frames\" (every frame):\n"
    "    [{\"number\", \"action\": \"replace\" | \"unchanged\" | \"refused\" | \"not-found\",\n"
    "    for replace \"changed_pixels\" and \"new_size\", for replace and unchanged \"width\",\n"
    "    \"height\" and \"data_size\" of the new frame, for a pair found \"image\" and \"mask\"\n"
    "    (null without one), for refused \"error\"}], \"errors\": [{\"number\" (the error's),\n"
    "    \"source\", \"description\"}] (as the import's error report lists them),\n"
    "    \"error_context\" (when that report names no file), and lists of names:\n"
    "    \"other_formats\", \"skipped\", \"beyond_last_frame\"}\n";

int UsageError(std::string_view Message) {
  std::cerr << "palimor-cli: " << Message << '\n' << UsageText;
  return ExitUsage;
}

int Refuse(std::string_view Message) {
  std::cerr << "palimor-cli: " << Message << '\n';
  return ExitUsage;
}

// A command line taken apart: the command, its two paths and the answers its flags give.
struct Invocation {
  Command Which = Command::Export;
  bool Info = false;    // info: Sprite alone, described
  bool DryRun = false;  // import --dry-run: planned, nothing written
  cli::OutputForm Form = cli::OutputForm::Text;
  std::string Sprite;
  std::string Folder;
  cli::CliSettings Settings;
};

// What the command line asks for: a command, or the help or version text instead.
enum class Request { Command, Help, Version };

bool IsHelpOption(const std::string& Argument) {
#ifdef _WIN32
  // Windows programs show their help for "/?".
  if (Argument == "/?") return true;
#endif
  return Argument == "--help" || Argument == "-h";
}

// The first --help or --version (or their short forms) before "--" decides.
Request RequestOf(const std::vector<std::string>& Arguments) {
  for (const std::string& argument : Arguments) {
    if (argument == "--") break;
    if (IsHelpOption(argument)) return Request::Help;
    if (argument == "--version" || argument == "-V") return Request::Version;
  }
  return Request::Command;
}

// The options of info and import --dry-run: nothing when Argument is none of them for
// Command, ExitSucceeded when it was taken, the usage error's status otherwise.
std::optional<int> ParseInspection(const std::string& Argument, const std::string& Command,
                                   Invocation& Call) {
  if (Argument == "--dry-run" && Command == "import") {
    if (Call.DryRun) return UsageError("--dry-run given twice");
    Call.DryRun = true;
    return ExitSucceeded;
  }
  if (Argument == "--json" && Command != "export") {
    if (Call.Form == cli::OutputForm::Json) return UsageError("--json given twice");
    Call.Form = cli::OutputForm::Json;
    return ExitSucceeded;
  }
  return std::nullopt;
}

// Reads the command, its options and its paths; a usage error ends the program with its
// exit status.
std::variant<Invocation, int> Parse(const std::vector<std::string>& Arguments) {
  if (Arguments.empty()) return UsageError("no command given");
  const std::string& command = Arguments[0];
  const bool exporting = command == "export";
  const bool importing = command == "import";
  if (!exporting && !importing && command != "info") {
    return UsageError("unknown command '" + command + "'");
  }

  Invocation invocation;
  invocation.Which = exporting ? Command::Export : Command::Import;
  invocation.Info = command == "info";
  cli::CliSettings& settings = invocation.Settings;
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      paths.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--create-folder" && exporting) {
      if (settings.CreateFolder) return UsageError("--create-folder given twice");
      settings.CreateFolder = true;
    } else if ((argument == "--backup=overwrite" || argument == "--backup=keep") && importing) {
      if (settings.OverwriteBackup) return UsageError("--backup given twice");
      settings.OverwriteBackup = argument == "--backup=overwrite" ? Answer::Yes : Answer::No;
    } else if (const std::optional<int> status = ParseInspection(argument, command, invocation)) {
      if (*status != ExitSucceeded) return *status;
    } else {
      return UsageError("option '" + argument + "' is unknown or not for " + command);
    }
  }
  if (invocation.Form == cli::OutputForm::Json && importing && !invocation.DryRun) {
    return UsageError("--json is for info and import --dry-run");
  }
  const std::size_t wanted = invocation.Info ? 1 : 2;
  if (paths.size() < wanted) {
    return UsageError(invocation.Info ? "SPRITE is needed" : "SPRITE and FOLDER are both needed");
  }
  if (paths.size() > wanted) return UsageError("too many arguments");
  invocation.Sprite = paths[0];
  if (!invocation.Info) invocation.Folder = paths[1];
  return invocation;
}

// The refusal text for a condition of the enabling rule that failed.
std::string RefusalText(const Invocation& Call, EnablingFault Fault) {
  switch (Fault) {
    case EnablingFault::None:
    case EnablingFault::SpriteUnchecked:
      break;
    case EnablingFault::DeviceUnavailable:
      if (const std::optional<char> drive = cli::MissingDrive(Call.Folder)) {
        return "the bitmap folder " + Call.Folder + " is on drive " + *drive +
               ":, which is not there";
      }
      return "the drive of the bitmap folder " + Call.Folder + " is not available";
    case EnablingFault::NotSpriteName:
      return "the sprite file name must end in .spr: " + Call.Sprite;
    case EnablingFault::NoSpriteFile:
      if (const std::optional<char> drive = cli::MissingDrive(Call.Sprite)) {
        return "no sprite file " + Call.Sprite + ": drive " + *drive + ": is not there";
      }
      return "no sprite file " + Call.Sprite;
    case EnablingFault::NoFolderText:
      return "the bitmap folder must not be empty";
    case EnablingFault::NoFolder:
      return "the bitmap folder " + Call.Folder + " does not exist";
  }
  return {};
}

// Shows the error report for a test that failed before the command began.
int ReportFailure(std::int32_t Number, const std::string& Source) {
  std::cerr << ErrorReport(ConverterError(Number, Source, StandardText(Number))) << '\n';
  return ExitFailed;
}

// What the window would not allow, the command line refuses: a path of the wrong kind (a
// folder given as the sprite file, a file as the bitmap folder: two arguments swapped, say,
// which the enabling rule would take for missing ones), or the condition of the enabling
// rule that failed. A sprite file or a bitmap folder that is there but could not be checked
// is no reason for a refusal: that is a failure, shown as the error report. Returns the exit
// status when the command is not to run.
std::optional<int> Refused(const Invocation& Call) {
  const std::int32_t spriteFolderError = FolderError(Call.Sprite);
  if (spriteFolderError == 0) return Refuse(Call.Sprite + " is a folder, not a sprite file");
  if (spriteFolderError != ErrPathNotFound) return ReportFailure(spriteFolderError, Call.Sprite);
  // A bitmap folder on a drive that the system does not have fails the enabling rule's drive
  // condition, as in the window, where that drive cannot be made the current drive.
  const std::int32_t folderError = cli::MissingDrive(Call.Folder)
                                       ? std::int32_t{ErrDeviceUnavailable}
                                       : FolderError(Call.Folder);
  if (folderError == ErrPathNotFound) {
    try {
      if (IsPlainFile(Call.Folder)) return Refuse(Call.Folder + " is a file, not a folder");
    } catch (const ConverterError& error) {
      return ReportFailure(error.Number, Call.Folder);
    }
  }
  const EnablingState state = EnablingRule(folderError, Call.Sprite, Call.Folder);
  const EnablingFault fault = Call.Which == Command::Export ? state.ExportFault : state.ImportFault;
  if (fault == EnablingFault::SpriteUnchecked) return ReportFailure(state.SpriteError, Call.Sprite);
  if (fault != EnablingFault::None) return Refuse(RefusalText(Call, fault));
  if (folderError != 0 && folderError != ErrPathNotFound) {
    return ReportFailure(folderError, Call.Folder);
  }
  return std::nullopt;
}

// The refusals of info, which names a sprite file alone: those of Refused for the sprite file.
std::optional<int> RefusedSprite(const Invocation& Call) {
  const std::int32_t folderError = FolderError(Call.Sprite);
  if (folderError == 0) return Refuse(Call.Sprite + " is a folder, not a sprite file");
  if (folderError != ErrPathNotFound) return ReportFailure(folderError, Call.Sprite);
  // With a folder text that is not empty, only the rule's conditions on the sprite file can
  // fail; no folder is looked at.
  const EnablingState state = EnablingRule(0, Call.Sprite, Call.Sprite);
  if (state.ExportFault == EnablingFault::SpriteUnchecked) {
    return ReportFailure(state.SpriteError, Call.Sprite);
  }
  if (!state.ExportEnabled()) return Refuse(RefusalText(Call, state.ExportFault));
  return std::nullopt;
}

int ExitStatusOf(CommandOutcome Outcome) {
  switch (Outcome) {
    case CommandOutcome::Succeeded:
      return ExitSucceeded;
    case CommandOutcome::Failed:
    case CommandOutcome::Warned:
      return ExitFailed;
    case CommandOutcome::NothingDone:
      return ExitNothingDone;
  }
  return ExitFailed;
}

int RunCommand(Invocation& Call) {
  Call.Settings.InputIsTerminal = cli::IsTerminal(0);
  Call.Settings.OutputIsTerminal = cli::IsTerminal(1);
  if (Call.Info) return ExitStatusOf(cli::ShowSpriteDescription(Call.Sprite, Call.Form));
  if (Call.DryRun) return ExitStatusOf(cli::ShowImportPlan(Call.Sprite, Call.Folder, Call.Form));
  cli::CliFrontEnd frontEnd(Call.Settings);
  return ExitStatusOf(Call.Which == Command::Export
                          ? RunExport(Call.Sprite, Call.Folder, frontEnd)
                          : RunImport(Call.Sprite, Call.Folder, frontEnd));
}

int Run(const std::vector<std::string>& Arguments) {
  switch (RequestOf(Arguments)) {
    case Request::Help:
      std::cout << UsageText << '\n' << HelpText;
      return ExitSucceeded;
    case Request::Version:
      std::cout << "palimor-cli " << cli::VersionText << '\n';
      return ExitSucceeded;
    case Request::Command:
      break;
  }
  auto parsed = Parse(Arguments);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  Invocation& call = std::get<Invocation>(parsed);
  if (const std::optional<int> status = call.Info ? RefusedSprite(call) : Refused(call)) {
    return *status;
  }
  return RunCommand(call);
}

}  // namespace

int main(int argc, char** argv) {
  const palimor::cli::ConsoleSession console;
  return Run(palimor::cli::CommandLineArguments(argc, argv));
}
