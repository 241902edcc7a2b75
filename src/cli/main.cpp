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
    "Usage: palimor-cli export SPRITE FOLDER [--create-folder] [--format=bmp|png]\n"
    "       palimor-cli import SPRITE FOLDER [--backup=overwrite|keep]\n"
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
    "                         those names are replaced. With --format=png: BASE-NNN.img.png and\n"
    "                         BASE-NNN.msk.png, the same pictures as PNG files.\n"
    "  import SPRITE FOLDER   reads FOLDER/BASE-NNN.img.bmp or .img.png (and its mask, .msk.bmp\n"
    "                         or .msk.png, when there is one) for frames 000 to 999 and puts\n"
    "                         each in place of frame NNN. The old sprite file is kept as\n"
    "                         SPRITE.bak, and the new one written as SPRITE.\n"
    "\n"
    "The import reads the bitmaps that paint programs write: 24 and 32 bits per pixel (the\n"
    "fourth byte is ignored), 1, 4 and 8 bits with a colour table, also run-length compressed\n"
    "(RLE8, RLE4), rows bottom-up or top-down, Windows and OS/2 headers. It refuses 16 bits per\n"
    "pixel and JPEG or PNG data inside a BMP: save such a file as a 24-bit BMP.\n"
    "\n"
    "It reads PNG pictures too, of every form paint programs write: grey of 1 to 16 bits, RGB\n"
    "and RGBA of 8 and 16, palettes of 1 to 8 bits, grey with alpha, interlaced or not; 16-bit\n"
    "samples are rounded to 8 bits, (v x 255 + 32767) / 65535, and gamma and colour profiles\n"
    "change nothing. Alpha: a position whose alpha is 0 (an alpha sample of 0, a palette entry\n"
    "whose tRNS alpha is 0, or the tRNS grey or RGB value) reads as the key colour in an image,\n"
    "so that it is transparent unless the mask flags it, and as black in a mask; any other\n"
    "alpha is ignored (the colour is kept). An image and its mask may be of either format, but\n"
    "a frame whose image or mask is there in both formats is refused.\n"
    "\n"
    "It reads every pair before it writes anything and names each file it cannot read; a\n"
    "frame saved as .img.jpg (.gif, .tif, .webp) instead is named in a warning.\n"
    "\n"
    "Options:\n"
    "  --create-folder        export: create FOLDER when it does not exist (one level).\n"
    "  --format=bmp           export: uncompressed 24-bit BMP files (the default).\n"
    "  --format=png           export: PNG files, 8-bit RGB images and 1-bit greyscale masks,\n"
    "                         which the import reads back to the same sprite file.\n"
    "  --backup=overwrite     import: when SPRITE.bak exists, replace it by the old sprite file.\n"
    "  --backup=keep          import: when SPRITE.bak exists, keep it; the old content of SPRITE\n"
    "                         is then not kept anywhere.\n"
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
    "aborted).\n";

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

// Reads the command, its options and its paths; a usage error ends the program with its
// exit status.
std::variant<Invocation, int> Parse(const std::vector<std::string>& Arguments) {
  if (Arguments.empty()) return UsageError("no command given");
  const std::string& command = Arguments[0];
  const bool exporting = command == "export";
  if (!exporting && command != "import") return UsageError("unknown command '" + command + "'");

  Invocation invocation;
  invocation.Which = exporting ? Command::Export : Command::Import;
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
    } else if (argument.starts_with("--format=") && exporting) {
      if (settings.Format) return UsageError("--format given twice");
      const std::string value = argument.substr(9);
      if (value != "bmp" && value != "png") {
        return UsageError("--format must be bmp or png, not '" + value + "'");
      }
      settings.Format = value == "png" ? ExportFormat::Png : ExportFormat::Bmp;
    } else if ((argument == "--backup=overwrite" || argument == "--backup=keep") && !exporting) {
      if (settings.OverwriteBackup) return UsageError("--backup given twice");
      settings.OverwriteBackup = argument == "--backup=overwrite" ? Answer::Yes : Answer::No;
    } else {
      return UsageError("option '" + argument + "' is unknown or not for " + command);
    }
  }
  if (paths.size() < 2) return UsageError("SPRITE and FOLDER are both needed");
  if (paths.size() > 2) return UsageError("too many arguments");
  invocation.Sprite = paths[0];
  invocation.Folder = paths[1];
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
  cli::CliFrontEnd frontEnd(Call.Settings);
  return ExitStatusOf(Call.Which == Command::Export
                          ? RunExport(Call.Sprite, Call.Folder, frontEnd,
                                      Call.Settings.Format.value_or(ExportFormat::Bmp))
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
  if (const std::optional<int> status = Refused(call)) return *status;
  return RunCommand(call);
}

}  // namespace

int main(int argc, char** argv) {
  const palimor::cli::ConsoleSession console;
  return Run(palimor::cli::CommandLineArguments(argc, argv));
}
