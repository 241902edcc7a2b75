// The export and import commands, free of any toolkit. A front end (the main window or the
// command line) gives them the two paths and talks to them through CommandFrontEnd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace palimor {

enum class Answer { Yes, No, Cancel };

// Which command is running.
enum class Command { Export, Import };
// Whether a command begins its work (Yes) or has ended it (No).
enum class Busy { Yes, No };

// What a command needs from the front end that runs it.
class CommandFrontEnd {
 public:
  virtual ~CommandFrontEnd() = default;

  // The busy/idle switch: Busy::Yes when the command begins its work, Busy::No when it
  // ends or fails. Not called again after the user cancelled in a yield (the front end
  // turned idle then itself).
  virtual void Started(Command Convert, Busy OK) = 0;
  // Shows one status text (the status line).
  virtual void ShowStatus(std::string_view Text) = 0;
  // Shows the progress text of item Done of Total (counted from 1): "Exporting sprite 3 of
  // 10", "Updating sprite 7 of 10". A front end that shows only texts shows it as a status.
  virtual void ShowProgress(std::string_view Text, std::size_t /*Done*/, std::size_t /*Total*/) {
    ShowStatus(Text);
  }
  // Lets pending events run once; returns true when the user cancelled the command.
  virtual bool YieldCancelled() = 0;
  // The export's question whether to create the missing bitmap folder.
  virtual bool AskYesNo(std::string_view Question) = 0;
  // The export's question whether to replace the bitmaps that were edited since the sprite
  // file was saved; an edit is lost on Yes, so No is the answer that a key press alone gives.
  virtual bool AskReplaceEdited(std::string_view Question) = 0;
  // The import's question whether to overwrite the existing backup: Yes replaces it by the
  // current sprite file, No imports without keeping the current file, Cancel writes nothing.
  // An answer that loses a file is never the one that a key press alone gives.
  virtual Answer AskYesNoCancel(std::string_view Question) = 0;
  // A warning with an OK button: the error report and the folder warning.
  virtual void ShowWarning(std::string_view Text) = 0;
  // The error report. Context names the step the command was at and its file ("while
  // loading Units.spr") when the report names no file (its Source is the program's title),
  // and is empty otherwise. It goes on the line below the report, in the same warning.
  virtual void ShowErrorReport(std::string_view Report, std::string_view Context) {
    ShowWarning(Context.empty() ? std::string(Report)
                                : std::string(Report) + "\n" + std::string(Context));
  }
  // The export could not create Folder, its bitmap folder: Text is the folder warning,
  // with the reason on the line below when one can be told.
  virtual void ShowFolderWarning(std::string_view Text, const std::string& /*Folder*/) {
    ShowWarning(Text);
  }
  // The export created the bitmap folder: the window re-runs its enabling rule.
  virtual void FolderCreated() {}
  // The command's last step begins: the import has encoded every frame and saves, the
  // export writes its last frame. From here on it can no longer be cancelled, and input
  // that the user gives meanwhile is not to be carried out later.
  virtual void SavingBegins() {}
};

// How a command ended.
enum class CommandOutcome {
  Succeeded,    // reached "Exporting successful!" or "Importing successful!"
  Failed,       // showed the error report or a warning
  NothingDone,  // ended without doing its work: nothing to import, declined, aborted
  Warned,       // the import ended, saved or with nothing to import, then warned of pictures it
                // could not take
};

// The files the export writes: uncompressed 24-bit bitmaps (".img.bmp", ".msk.bmp") or PNG
// files of the same pictures (".img.png", ".msk.png"; PngWriter.h).
enum class ExportFormat { Bmp, Png };

// Exports every frame of the sprite file at SpritePath as an image and a mask picture into
// BitmapFolder, in Format, offering to create the folder when it does not exist. Before it
// writes, it compares each picture it would replace that was modified after the sprite file
// with the bytes it would write, and asks once (AskReplaceEdited) when any differ; on No
// nothing is written. A picture that holds those bytes already is left as it is. A folder
// that holds files of the same frames in the other format, beside which the import would
// refuse those frames, ends the export with error 58 naming them, before anything is
// written; nothing is removed.
CommandOutcome RunExport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd, ExportFormat Format = ExportFormat::Bmp);

// Imports the bitmap pairs in BitmapFolder that belong to the sprite file at SpritePath,
// keeps the old file as SpritePath + ".bak" and writes the new one in its place. A picture
// may be a BMP (".img.bmp", ".msk.bmp") or a PNG (".img.png", ".msk.png"), the image and its
// mask of either format; a frame whose image or mask is there in both formats fails with
// error 58 naming both. Every pair is read before anything is written; when any fails, one
// report names each failing file and nothing is written. A frame's picture saved in another
// format (".img.jpg" and the like, where its bitmap is missing) is named in a warning at the
// end (Warned).
CommandOutcome RunImport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd);

// True when Path ends in ".spr", in any mix of cases.
bool EndsWithSpriteExtension(const std::string& Path);

// The conditions of the enabling rule, in the order they are tested; the first that does
// not hold keeps a command disabled.
enum class EnablingFault {
  None,
  DeviceUnavailable,  // the folder's drive could not be made the current drive (68)
  NotSpriteName,      // the sprite text does not end in ".spr"
  NoSpriteFile,       // no file of that name
  SpriteUnchecked,    // the sprite file could not be checked: SpriteError tells why
  NoFolderText,       // the folder field is empty
  NoFolder,           // the folder does not exist (76): Export may create it, Import not
};

// The window's enabling rule, for the window and for a front end without it. FolderError
// is the number kept from making the folder the working folder (0, 68, 76 or another).
// ExportFault and ImportFault name the first condition that fails for each command
// (EnablingFault::None when the command is enabled).
struct EnablingState {
  EnablingFault ExportFault = EnablingFault::None;
  EnablingFault ImportFault = EnablingFault::None;
  std::int32_t SpriteError = 0;  // the error number behind SpriteUnchecked

  bool ExportEnabled() const { return ExportFault == EnablingFault::None; }
  bool ImportEnabled() const { return ImportFault == EnablingFault::None; }
};
EnablingState EnablingRule(std::int32_t FolderError, const std::string& SpriteText,
                           const std::string& FolderText);

}  // namespace palimor
