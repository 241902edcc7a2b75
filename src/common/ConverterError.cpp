/*
 * Turns error numbers into texts, throws them as ConverterError, and formats caught errors for
 * display. Raise and RaiseInUse look the text up when they throw, so the two report functions only
 * join what the error already carries.
 */
#include "common/ConverterError.h"

#include <algorithm>

namespace palimor {

std::string StandardText(std::int32_t Number) {
  const auto* entry = std::find_if(ErrorTexts.begin(), ErrorTexts.end(),
                                   [&](const ErrorText& e) { return e.Number == Number; });
  return std::string(entry != ErrorTexts.end() ? entry->Text : UnknownErrorText);
}

void Raise(std::int32_t Number, const std::string& Source) {
  throw ConverterError(Number, Source, StandardText(Number));
}

std::string InUseText(std::int32_t Number) {
  return StandardText(Number) + ". " + std::string(InUseHint);
}

void RaiseInUse(std::int32_t Number, const std::string& Source) {
  throw ConverterError(Number, Source, InUseText(Number));
}

std::string ErrorReport(const ConverterError& Error) {
  return Error.Source + " caused an error (#" + std::to_string(Error.Number) + "):\n" +
         Error.Description;
}

std::string ErrorListReport(std::span<const ConverterError> Errors) {
  std::string report = ErrorReport(Errors.front());
  const std::size_t listed = std::min(Errors.size(), MaxListedFiles);
  // The first error is already in the report, so this starts at index 1 and takes one fewer than
  // listed. With 25 errors, listed is 20, 19 lines follow the first, and the tail counts 5 more.
  for (const ConverterError& error : Errors.subspan(1, listed - 1)) {
    report += "\n" + error.Source + " caused an error (#" + std::to_string(error.Number) +
              "): " + error.Description;
  }
  if (Errors.size() > listed) {
    report += "\n... and " + std::to_string(Errors.size() - listed) + " more";
  }
  return report;
}

}  // namespace palimor
