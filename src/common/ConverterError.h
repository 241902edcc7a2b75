// ConverterError, the one failure type of the program, with its error numbers, their
// standard texts and the text of the error report that the commands show.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace palimor {

// The program's title; also the Source of every failure that names no file.
inline constexpr const char* AppTitle = "Palimor";

// Error numbers. The program's own (513 to 516) and the runtime numbers that it raises by
// its own limits keep fixed values; the file layer maps the system's failures onto the
// rest. StandardText gives the text of each.
enum ErrorNumber : std::int32_t {
  ErrInvalidArgument = 5,      // "Invalid procedure call or argument"
  ErrOverflow = 6,             // "Overflow"
  ErrOutOfMemory = 7,          // "Out of memory"
  ErrSubscript = 9,            // "Subscript out of range"
  ErrBadFileName = 52,         // "Bad file name or number"
  ErrFileNotFound = 53,        // "File not found"
  ErrDeviceIO = 57,            // "Device I/O error"
  ErrFileExists = 58,          // "File already exists"
  ErrDiskFull = 61,            // "Disk full"
  ErrInputPastEnd = 62,        // "Input past end of file"
  ErrTooManyFiles = 67,        // "Too many files"
  ErrDeviceUnavailable = 68,   // "Device unavailable"
  ErrPermissionDenied = 70,    // "Permission denied"
  ErrDiskNotReady = 71,        // "Disk not ready"
  ErrRenameAcrossDrives = 74,  // "Can't rename with different drive"
  ErrPathFileAccess = 75,      // "Path/File access error"
  ErrPathNotFound = 76,        // "Path not found"
  ErrInvalidBitmap = 513,      // "Invalid bitmap file"
  ErrNotTrueColour = 514,      // "Not a true color bitmap"
  ErrMaskMismatch = 515,       // "Image and mask dimensions don't match"
  ErrInvalidSprite = 516,      // "Invalid sprite file"
  ErrDialogCancelled = 32755,  // "Cancel was selected."
};

// The standard text of an error number; "Application-defined or object-defined error" for
// a number without one.
std::string StandardText(std::int32_t Number);

class ConverterError : public std::exception {
 public:
  ConverterError(std::int32_t Number, std::string Source, std::string Description)
      : Number(Number), Source(std::move(Source)), Description(std::move(Description)) {}

  const char* what() const noexcept override { return Description.c_str(); }

  std::int32_t Number;
  std::string Source;
  std::string Description;
};

// A failure with the number's standard text, Source the given one (the program's title
// unless a file is named).
[[noreturn]] void Raise(std::int32_t Number, const std::string& Source = AppTitle);

// The text of the error report: Source + " caused an error (#" + Number + "):" + a line
// feed + Description.
std::string ErrorReport(const ConverterError& Error);

}  // namespace palimor
