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

std::string ErrorReport(const ConverterError& Error) {
  return Error.Source + " caused an error (#" + std::to_string(Error.Number) + "):\n" +
         Error.Description;
}

}  // namespace palimor
