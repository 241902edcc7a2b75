// ConverterError, the one failure type of the program, with its error numbers, their
// standard texts and the text of the error report that the commands show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace palimor {

// The program's title; also the Source of every failure that names no file.
inline constexpr const char* AppTitle = "Palimor";

// Error numbers. The program's own (513 to 516) and the numbers it raises by its own limits
// (5, 6, 7, 9, 68, 76) keep fixed values; the file layer maps each failure the system
// reports onto one of the rest. The numbers and their texts follow the classic Basic runtime
// errors. ErrorTexts below gives the text of each.
enum ErrorNumber : std::int32_t {
  ErrInvalidArgument = 5,
  ErrOverflow = 6,
  ErrOutOfMemory = 7,
  ErrSubscript = 9,
  ErrBadFileName = 52,
  ErrFileNotFound = 53,
  ErrDeviceIO = 57,
  ErrFileExists = 58,
  ErrDiskFull = 61,
  ErrInputPastEnd = 62,
  ErrTooManyFiles = 67,
  ErrDeviceUnavailable = 68,
  ErrPermissionDenied = 70,
  ErrDiskNotReady = 71,
  ErrRenameAcrossDrives = 74,
  ErrPathFileAccess = 75,
  ErrPathNotFound = 76,
  ErrInvalidBitmap = 513,
  ErrNotTrueColour = 514,
  ErrMaskMismatch = 515,
  ErrInvalidSprite = 516,
};

struct ErrorText {
  std::int32_t Number;
  std::string_view Text;
};

// Every error number with its standard text: the one list of the numbers the program
// raises, and what each means.
inline constexpr std::array ErrorTexts = {
    ErrorText{ErrInvalidArgument, "Invalid procedure call or argument"},
    ErrorText{ErrOverflow, "Overflow"},  // a count beyond MaxCount, or a 32-bit size
    ErrorText{ErrOutOfMemory, "Out of memory"},
    ErrorText{ErrSubscript, "Subscript out of range"},  // a list or position out of range
    ErrorText{ErrBadFileName, "Bad file name or number"},
    ErrorText{ErrFileNotFound, "File not found"},
    ErrorText{ErrDeviceIO, "Device I/O error"},
    ErrorText{ErrFileExists, "File already exists"},
    ErrorText{ErrDiskFull, "Disk full"},
    ErrorText{ErrInputPastEnd, "Input past end of file"},
    ErrorText{ErrTooManyFiles, "Too many files"},
    ErrorText{ErrDeviceUnavailable, "Device unavailable"},
    ErrorText{ErrPermissionDenied, "Permission denied"},
    ErrorText{ErrDiskNotReady, "Disk not ready"},
    ErrorText{ErrRenameAcrossDrives, "Can't rename with different drive"},
    ErrorText{ErrPathFileAccess, "Path/File access error"},
    ErrorText{ErrPathNotFound, "Path not found"},
    ErrorText{ErrInvalidBitmap, "Invalid bitmap file"},
    ErrorText{ErrNotTrueColour, "Not a true color bitmap"},
    ErrorText{ErrMaskMismatch, "Image and mask dimensions don't match"},
    ErrorText{ErrInvalidSprite, "Invalid sprite file"},
};

// The text of a number that ErrorTexts does not hold.
inline constexpr std::string_view UnknownErrorText = "Application-defined or object-defined error";

// Frames, rows, columns and list entries are counted with 16-bit signed counters: a count
// beyond this fails with ErrOverflow.
inline constexpr std::int32_t MaxCount = 32767;

// The standard text of an error number (ErrorTexts), UnknownErrorText for any other.
std::string StandardText(std::int32_t Number);

class ConverterError : public std::exception {
 public:
  ConverterError(std::int32_t Code, std::string Origin, std::string Text)
      : Number(Code), Source(std::move(Origin)), Description(std::move(Text)) {}

  const char* what() const noexcept override { return Description.c_str(); }

  std::int32_t Number;
  std::string Source;
  std::string Description;
};

// A failure with the number's standard text, Source the given one (the program's title
// unless a file is named).
[[noreturn]] void Raise(std::int32_t Number, const std::string& Source = AppTitle);

// What the report of a refusal adds when the system said that the file is in use: another
// program holds it open and lets no one else do what was asked.
inline constexpr std::string_view InUseHint = "Another program may have the file open.";

// The Description of such a refusal: the number's standard text, then InUseHint, on one line
// ("Permission denied. Another program may have the file open."), so that it reads the same
// in an error report and on a line of a list of them.
std::string InUseText(std::int32_t Number);

// A failure as Raise gives it, with InUseText for its Description.
[[noreturn]] void RaiseInUse(std::int32_t Number, const std::string& Source = AppTitle);

// Runs Work and returns what it returns; running out of memory in it (std::bad_alloc, or a
// std::length_error for a size beyond what a container can hold) becomes error 7 with the
// given Source.
template <typename Work>
decltype(auto) OutOfMemoryAsError(Work&& Body, const std::string& Source = AppTitle) {
  try {
    return Body();
  } catch (const std::bad_alloc&) {
    Raise(ErrOutOfMemory, Source);
  } catch (const std::length_error&) {
    Raise(ErrOutOfMemory, Source);
  }
}

// The text of the error report: Source + " caused an error (#" + Number + "):" + a line
// feed + Description.
std::string ErrorReport(const ConverterError& Error);

// A list of files shown to the user names at most this many; the rest are counted.
inline constexpr std::size_t MaxListedFiles = 20;

// The report of several failures, one file each: the error report of the first, then a line
// for each further one, Source + " caused an error (#" + Number + "): " + Description, at
// most MaxListedFiles in all, then "... and " + the number left + " more". One failure
// gives its error report alone; Errors must not be empty.
std::string ErrorListReport(std::span<const ConverterError> Errors);

}  // namespace palimor
