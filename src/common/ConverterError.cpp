#include "common/ConverterError.h"

namespace palimor {

std::string StandardText(std::int32_t Number) {
  switch (Number) {
    case ErrInvalidArgument:
      return "Invalid procedure call or argument";
    case ErrOverflow:
      return "Overflow";
    case ErrOutOfMemory:
      return "Out of memory";
    case ErrSubscript:
      return "Subscript out of range";
    case ErrBadFileName:
      return "Bad file name or number";
    case ErrFileNotFound:
      return "File not found";
    case ErrDeviceIO:
      return "Device I/O error";
    case ErrFileExists:
      return "File already exists";
    case ErrDiskFull:
      return "Disk full";
    case ErrInputPastEnd:
      return "Input past end of file";
    case ErrTooManyFiles:
      return "Too many files";
    case ErrDeviceUnavailable:
      return "Device unavailable";
    case ErrPermissionDenied:
      return "Permission denied";
    case ErrDiskNotReady:
      return "Disk not ready";
    case ErrRenameAcrossDrives:
      return "Can't rename with different drive";
    case ErrPathFileAccess:
      return "Path/File access error";
    case ErrPathNotFound:
      return "Path not found";
    case ErrInvalidBitmap:
      return "Invalid bitmap file";
    case ErrNotTrueColour:
      return "Not a true color bitmap";
    case ErrMaskMismatch:
      return "Image and mask dimensions don't match";
    case ErrInvalidSprite:
      return "Invalid sprite file";
    case ErrDialogCancelled:
      return "Cancel was selected.";
    default:
      return "Application-defined or object-defined error";
  }
}

void Raise(std::int32_t Number, const std::string& Source) {
  throw ConverterError(Number, Source, StandardText(Number));
}

std::string ErrorReport(const ConverterError& Error) {
  return Error.Source + " caused an error (#" + std::to_string(Error.Number) + "):\n" +
         Error.Description;
}

}  // namespace palimor
