// The export and import commands, free of any toolkit. A front end (the main window or the
// command line) gives them the two paths and talks to them through CommandFrontEnd.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace palimor {

enum class Answer { Yes, No, Cancel };

// What a command needs from the front end that runs it.
class CommandFrontEnd {
 public:
  virtual ~CommandFrontEnd() = default;

  // The busy/idle switch: OK true when the command begins its work, false when it ends or
  // fails. Convert is true for the export, false for the import. Not called again after the
  // user cancelled in a yield (the front end turned idle then itself).
  virtual void Started(bool Convert, bool OK) = 0;
  // Shows one status text (the status line).
  virtual void ShowStatus(std::string_view Text) = 0;
  // Lets pending events run once; returns true when the user cancelled the command.
  virtual bool YieldCancelled() = 0;
  virtual bool AskYesNo(std::string_view Question) = 0;
  virtual Answer AskYesNoCancel(std::string_view Question) = 0;
  // A warning with an OK button: the error report and the folder warning.
  virtual void ShowWarning(std::string_view Text) = 0;
  // The export created the bitmap folder: the window re-runs its enabling rule.
  virtual void FolderCreated() {}
  // The import has encoded every frame; from here on it can no longer be cancelled.
  virtual void SavingBegins() {}
};

// How a command ended.
enum class CommandOutcome {
  Succeeded,    // reached "Exporting successful!" or "Importing successful!"
  Failed,       // showed the error report or a warning
  NothingDone,  // ended without doing its work: nothing to import, declined, aborted
};

// Exports every frame of the sprite file at SpritePath as an image and a mask bitmap into
// BitmapFolder, offering to create the folder when it does not exist.
CommandOutcome RunExport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd);

// Imports the bitmap pairs in BitmapFolder that belong to the sprite file at SpritePath,
// keeps the old file as SpritePath + ".bak" and writes the new one in its place.
CommandOutcome RunImport(const std::string& SpritePath, const std::string& BitmapFolder,
                         CommandFrontEnd& FrontEnd);

// True when Path ends in ".spr", in any mix of cases.
bool EndsWithSpriteExtension(const std::string& Path);

// The tests of the window's enabling rule, for a front end without the window. FolderError
// is the number kept from making the folder the working folder (0, 68, 76 or another).
struct EnablingState {
  bool ExportEnabled = false;
  bool ImportEnabled = false;
};
EnablingState EnablingRule(std::int32_t FolderError, const std::string& SpriteText,
                           const std::string& FolderText);

}  // namespace palimor
