// palimor-cli: the export and import commands for scripts and batch work.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/CliFrontEnd.h"
#include "cli/Console.h"
#include "cli/InfoAndPlan.h"
#include "cli/SideBySide.h"
#include "cli/SpriteArguments.h"
#include "cli/Version.h"
#include "commands/Commands.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "common/Paths.h"
#include "common/WorkerPool.h"

namespace {

using namespace palimor;

// Exit statuses.
constexpr int ExitSucceeded = 0;
constexpr int ExitFailed = 1;  // after the error report or a warning
constexpr int ExitUsage = 2;
constexpr int ExitNothingDone = 3;  // nothing to import, declined, aborted

constexpr std::string_view UsageText =
    "Usage: palimor-cli export SPRITE... FOLDER [--create-folder] [--replace-edited]\n"
    "                          [--format=bmp|png]\n"
    "       palimor-cli import SPRITE... FOLDER [--backup=overwrite|keep]\n"
    "       palimor-cli import SPRITE FOLDER --dry-run [--json]\n"
    "       palimor-cli info SPRITE [--json]\n"
    "       palimor-cli --help | --version\n";

constexpr std::string_view HelpText =
    "Exports every frame of a Civilization II: Test of Time sprite file (*.spr) as a pair of\n"
    "24-bit bitmaps (or PNG files), and imports edited pairs back into the sprite file.\n"
    "\n"
    "  export SPRITE FOLDER   writes frame i of SPRITE as FOLDER/BASE-NNN.img.bmp (the colours,\n"
    "                         magenta where the frame holds no pixel) and FOLDER/BASE-NNN.msk.bmp\n"
    "                         (white where a pixel carries the mask flag, black elsewhere); BASE\n"
    "                         is the sprite file's name without its extension, NNN the frame\n"
    "                         number with at least three digits, from 000. Existing bitmaps of\n"
    "                         those names are replaced; before anything is written, those\n"
    "                         modified after SPRITE are compared with the frames, and when any\n"
    "                         differ (edited and not imported yet), the export asks first.\n"
    "                         With --format=png: BASE-NNN.img.png and BASE-NNN.msk.png, the\n"
    "                         same pictures as PNG files. A frame whose files are in FOLDER in\n"
    "                         the other format is refused before anything is written, as the\n"
    "                         import would refuse it: move those files away first.\n"
    "  import SPRITE FOLDER   reads FOLDER/BASE-NNN.img.bmp or .img.png (and its mask, .msk.bmp\n"
    "                         or .msk.png, when there is one) for frames 000 to 999 and puts\n"
    "                         each in place of frame NNN. The old sprite file is kept as\n"
    "                         SPRITE.bak, and the new one written as SPRITE.\n"
    "  import SPRITE FOLDER --dry-run\n"
    "                         reads, searches and encodes as the import does and writes nothing:\n"
    "                         each frame with a pair would be replaced (with the count of pixels\n"
    "                         that change, or its new size), stay unchanged (the pair gives the\n"
    "                         same bytes) or be refused (the error), then a summary. The exit\n"
    "                         status is the one the import would end with; a failing import's\n"
    "                         error report goes to standard error as the import shows it.\n"
    "  info SPRITE            a table of the frames of SPRITE (number, width, height, rows,\n"
    "                         pixels stored, those with the mask flag, where the frame lies and\n"
    "                         its DataSize) and a summary line; read as the export reads it.\n"
    "\n"
    "Several sprite files (export A.spr B.spr FOLDER) are each exported or imported as one\n"
    "would be alone, side by side on the processors the program may use; their bitmaps do\n"
    "not meet, since their names start with each file's base name (two files of one base\n"
    "name are refused for an export). Each status line starts with its sprite file's name, a\n"
    "question is asked once for all of them, a file that fails stops none of the others, and\n"
    "a summary names each file's outcome at the end. Two arguments that name one file are\n"
    "refused before anything runs. On Windows, * and ? in a sprite file's name are expanded\n"
    "by the program (in the name, not in its folders), in name order.\n"
    "\n"
    "The import reads the bitmaps that paint programs write: 24 bits per pixel; 32 bits, plain\n"
    "or with colour masks of 1 to 16 bits a channel in any order (scaled to 8 bits by\n"
    "rounding); 1, 4 and 8 bits with a colour table of any length, also run-length compressed\n"
    "(RLE8, RLE4); rows bottom-up or top-down; Windows headers and OS/2 headers (1.x, and 2.x\n"
    "of 16 to 64 bytes). Alpha counts in a 32-bit BMP whose header declares an alpha mask\n"
    "(56-, 108- or 124-byte headers, BI_ALPHABITFIELDS) and whose alpha is not 0 everywhere:\n"
    "a position of alpha 0 reads as magenta in an image (transparent unless the mask flags\n"
    "it) and as black in a mask; other alpha values keep the colour. Otherwise the fourth\n"
    "byte is ignored. It refuses 16 bits per pixel, JPEG or PNG data inside a BMP and OS/2's\n"
    "RLE24 and Huffman 1D: save such a file as a 24-bit BMP.\n"
    "\n"
    "It reads PNG pictures too, of every form paint programs write: grey of 1 to 16 bits, RGB\n"
    "and RGBA of 8 and 16, palettes of 1 to 8 bits, grey with alpha, interlaced or not; 16-bit\n"
    "samples are rounded to 8 bits, (v x 255 + 32767) / 65535, and gamma and colour profiles\n"
    "change nothing. The same alpha rule holds, alpha 0 being an alpha sample of 0, a palette\n"
    "entry whose tRNS alpha is 0, or the tRNS grey or RGB value. An image and its mask may be\n"
    "of either format, but a frame whose image or mask is there in both formats is refused.\n"
    "\n"
    "It reads every pair before it writes anything and names each file it cannot read; a\n"
    "frame saved as .img.jpg (.gif, .tif, .webp) instead is named in a warning.\n"
    "\n"
    "Options:\n"
    "  --create-folder        export: create FOLDER when it does not exist (one level).\n"
    "  --replace-edited       export: replace the bitmaps that differ from SPRITE's frames\n"
    "                         although they were modified after it (their edits are lost).\n"
    "  --format=bmp           export: uncompressed 24-bit BMP files (the default).\n"
    "  --format=png           export: PNG files, 8-bit RGB images and 1-bit greyscale masks,\n"
    "                         which the import reads back to the same sprite file.\n"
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
    "aborted). With several sprite files, the worst of theirs: 1 before 3 before 0. info and\n"
    "import --dry-run take one sprite file.\n"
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

// Why a command line is not run: its exit status and the message for standard error.
struct Refusal {
  int Status = ExitUsage;
  std::string Text;
};

Refusal Refuse(std::string_view Message) {
  return {ExitUsage, "palimor-cli: " + std::string(Message)};
}

// A command line taken apart: the command, its sprite files, its bitmap folder and the
// answers its flags give, which hold for every sprite file.
struct Invocation {
  Command Which = Command::Export;
  bool Info = false;    // info: one sprite file alone, described
  bool DryRun = false;  // import --dry-run: planned, nothing written
  cli::OutputForm Form = cli::OutputForm::Text;
  std::vector<std::string> Sprites;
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
std::optional<int> ParseInfoAndPlan(const std::string& Argument, const std::string& Command,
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
    } else if (argument == "--replace-edited" && exporting) {
      if (settings.ReplaceEdited) return UsageError("--replace-edited given twice");
      settings.ReplaceEdited = true;
    } else if (argument.starts_with("--format=") && exporting) {
      if (settings.Format) return UsageError("--format given twice");
      const std::string value = argument.substr(9);
      if (value != "bmp" && value != "png") {
        return UsageError("--format must be bmp or png, not '" + value + "'");
      }
      settings.Format = value == "png" ? ExportFormat::Png : ExportFormat::Bmp;
    } else if ((argument == "--backup=overwrite" || argument == "--backup=keep") && importing) {
      if (settings.OverwriteBackup) return UsageError("--backup given twice");
      settings.OverwriteBackup = argument == "--backup=overwrite" ? Answer::Yes : Answer::No;
    } else if (const std::optional<int> status = ParseInfoAndPlan(argument, command, invocation)) {
      if (*status != ExitSucceeded) return *status;
    } else {
      return UsageError("option '" + argument + "' is unknown or not for " + command);
    }
  }
  if (invocation.Form == cli::OutputForm::Json && importing && !invocation.DryRun) {
    return UsageError("--json is for info and import --dry-run");
  }
  if (invocation.Info) {
    if (paths.empty()) return UsageError("SPRITE is needed");
    invocation.Sprites = std::move(paths);
    return invocation;
  }
  if (paths.size() < 2) return UsageError("SPRITE and FOLDER are both needed");
  invocation.Folder = paths.back();
  paths.pop_back();
  invocation.Sprites = std::move(paths);
  return invocation;
}

// The refusal text for a condition of the enabling rule that failed for Sprite.
std::string RefusalText(const Invocation& Call, const std::string& Sprite, EnablingFault Fault) {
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
      return "the sprite file name must end in .spr: " + Sprite;
    case EnablingFault::NoSpriteFile:
      if (const std::optional<char> drive = cli::MissingDrive(Sprite)) {
        return "no sprite file " + Sprite + ": drive " + *drive + ": is not there";
      }
      return "no sprite file " + Sprite;
    case EnablingFault::NoFolderText:
      return "the bitmap folder must not be empty";
    case EnablingFault::NoFolder:
      return "the bitmap folder " + Call.Folder + " does not exist";
  }
  return {};
}

// The error report for a test that failed before the command began.
Refusal ReportFailure(std::int32_t Number, const std::string& Source) {
  return {ExitFailed, ErrorReport(ConverterError(Number, Source, StandardText(Number)))};
}

// What the window would not allow, the command line refuses: a path of the wrong kind (a
// folder given as the sprite file, a file as the bitmap folder: two arguments swapped, say,
// which the enabling rule would take for missing ones), or the condition of the enabling
// rule that failed. A sprite file or a bitmap folder that is there but could not be checked
// is no reason for a refusal: that is a failure, shown as the error report. Gives why the
// command is not to run for Sprite, if it is not.
std::optional<Refusal> Refused(const Invocation& Call, const std::string& Sprite) {
  const std::int32_t spriteFolderError = FolderError(Sprite);
  if (spriteFolderError == 0) return Refuse(Sprite + " is a folder, not a sprite file");
  if (spriteFolderError != ErrPathNotFound) return ReportFailure(spriteFolderError, Sprite);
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
  const EnablingState state = EnablingRule(folderError, Sprite, Call.Folder);
  const EnablingFault fault = Call.Which == Command::Export ? state.ExportFault : state.ImportFault;
  if (fault == EnablingFault::SpriteUnchecked) return ReportFailure(state.SpriteError, Sprite);
  if (fault != EnablingFault::None) return Refuse(RefusalText(Call, Sprite, fault));
  if (folderError != 0 && folderError != ErrPathNotFound) {
    return ReportFailure(folderError, Call.Folder);
  }
  return std::nullopt;
}

// The refusals of info, which names a sprite file alone: those of Refused for Sprite.
std::optional<Refusal> RefusedSprite(const Invocation& Call, const std::string& Sprite) {
  const std::int32_t folderError = FolderError(Sprite);
  if (folderError == 0) return Refuse(Sprite + " is a folder, not a sprite file");
  if (folderError != ErrPathNotFound) return ReportFailure(folderError, Sprite);
  // With a folder text that is not empty, only the rule's conditions on the sprite file can
  // fail; no folder is looked at.
  const EnablingState state = EnablingRule(0, Sprite, Sprite);
  if (state.ExportFault == EnablingFault::SpriteUnchecked) {
    return ReportFailure(state.SpriteError, Sprite);
  }
  if (!state.ExportEnabled()) return Refuse(RefusalText(Call, Sprite, state.ExportFault));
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

// The exit status of several outcomes: the worst, a failure before nothing done before
// success.
int WorstExitStatus(const cli::Outcomes& Ended) {
  const auto rank = [](int Status) {
    return Status == ExitFailed ? 2 : Status == ExitNothingDone ? 1 : 0;
  };
  int worst = ExitSucceeded;
  for (const std::optional<CommandOutcome>& outcome : Ended) {
    const int status = outcome ? ExitStatusOf(*outcome) : ExitNothingDone;
    if (rank(status) > rank(worst)) worst = status;
  }
  return worst;
}

int RunCommand(Invocation& Call) {
  if (Call.Info) return ExitStatusOf(cli::ShowSpriteDescription(Call.Sprites[0], Call.Form));
  if (Call.DryRun) {
    return ExitStatusOf(cli::ShowImportPlan(Call.Sprites[0], Call.Folder, Call.Form));
  }
  Call.Settings.InputIsTerminal = cli::IsTerminal(0);
  Call.Settings.OutputIsTerminal = cli::IsTerminal(1);
  const bool several = Call.Sprites.size() > 1;
  cli::CliConsole console(Call.Settings, several);
  console.CatchInterrupts();
  const cli::Outcomes ended = cli::RunSideBySide(Call.Which, Call.Sprites, Call.Folder, console,
                                                 Call.Settings, ProcessorCount());
  if (several) {
    try {
      cli::ShowSummary(Call.Sprites, ended, console);
    } catch (const ConverterError& error) {
      // The summary could not be written: the user misses what the status says.
      std::cerr << ErrorReport(error) << '\n';
      return ExitFailed;
    }
  }
  return WorstExitStatus(ended);
}

// Shows each refusal of the command line once (several sprite files may share one of the
// folder); the exit status when there is any: that of a refused argument before that of a
// failed test.
std::optional<int> ShowRefusals(const std::vector<Refusal>& Refusals) {
  std::optional<int> status;
  std::vector<std::string> shown;
  for (const Refusal& refusal : Refusals) {
    if (std::find(shown.begin(), shown.end(), refusal.Text) == shown.end()) {
      std::cerr << refusal.Text << '\n';
      shown.push_back(refusal.Text);
    }
    if (!status || refusal.Status == ExitUsage) status = refusal.Status;
  }
  return status;
}

// Why the sprite files are not to run together: two arguments that name one file, and for
// an export two files whose bitmaps would have the same names.
std::vector<Refusal> RefusedTogether(const Invocation& Call) {
  std::vector<Refusal> refusals;
  try {
    for (const auto& [i, j] : cli::ArgumentsNamingOneFile(Call.Sprites)) {
      refusals.push_back(
          Refuse(Call.Sprites[i] + " and " + Call.Sprites[j] + " name the same sprite file"));
    }
  } catch (const ConverterError& error) {
    refusals.push_back({ExitFailed, ErrorReport(error)});
  }
  if (Call.Which != Command::Export || !refusals.empty()) return refusals;
  for (std::size_t j = 0; j < Call.Sprites.size(); ++j) {
    for (std::size_t i = 0; i < j; ++i) {
      const std::string base = SpriteBaseName(Call.Sprites[i]);
      if (SameFileName(base, SpriteBaseName(Call.Sprites[j]))) {
        refusals.push_back(Refuse(Call.Sprites[i] + " and " + Call.Sprites[j] +
                                  " would both write the bitmaps " + base + "-NNN in " +
                                  Call.Folder));
      }
    }
  }
  return refusals;
}

// Every refusal of the command line, the sprite files one by one and then together.
std::optional<int> RefusedCommand(const Invocation& Call) {
  std::vector<Refusal> refusals;
  for (const std::string& sprite : Call.Sprites) {
    if (std::optional<Refusal> refusal =
            Call.Info ? RefusedSprite(Call, sprite) : Refused(Call, sprite)) {
      refusals.push_back(std::move(*refusal));
    }
  }
  if (refusals.empty()) refusals = RefusedTogether(Call);
  return ShowRefusals(refusals);
}

#ifdef _WIN32
// cmd.exe hands "*.spr" to the program as it stands: the program expands it itself.
std::optional<int> ExpandSpriteWildcards(Invocation& Call) {
  cli::Expansion expansion = cli::ExpandWildcards(Call.Sprites, ListPlainFiles);
  std::vector<Refusal> refusals;
  for (const std::string& pattern : expansion.Unmatched) {
    refusals.push_back(Refuse("no sprite file " + pattern));
  }
  Call.Sprites = std::move(expansion.Paths);
  return ShowRefusals(refusals);
}
#endif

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
#ifdef _WIN32
  if (const std::optional<int> status = ExpandSpriteWildcards(call)) return *status;
#endif
  // info and import --dry-run show one sprite file (also after the wildcards of Windows).
  if ((call.Info || call.DryRun) && call.Sprites.size() > 1) {
    return UsageError(std::string(call.Info ? "info" : "--dry-run") + " takes one sprite file");
  }
  if (const std::optional<int> status = RefusedCommand(call)) return *status;
  return RunCommand(call);
}

}  // namespace

int main(int argc, char** argv) {
  const palimor::cli::ConsoleSession console;
  return Run(palimor::cli::CommandLineArguments(argc, argv));
}
