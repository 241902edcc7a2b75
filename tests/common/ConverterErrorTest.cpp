// The error numbers, their texts and the error report.
#include "common/ConverterError.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace palimor {
namespace {

TEST(ConverterErrorTest, ReportText) {
  EXPECT_EQ(ErrorReport(ConverterError(516, "/games/Units.spr", "Invalid sprite file")),
            "/games/Units.spr caused an error (#516):\nInvalid sprite file");
  EXPECT_EQ(ErrorReport(ConverterError(-7, "Palimor", "x")), "Palimor caused an error (#-7):\nx");
}

TEST(ConverterErrorTest, EveryNumberHasItsOwnText) {
  std::set<std::int32_t> numbers;
  std::set<std::string> texts;
  for (const ErrorText& entry : ErrorTexts) {
    SCOPED_TRACE(entry.Number);
    EXPECT_EQ(StandardText(entry.Number), entry.Text);
    numbers.insert(entry.Number);
    texts.insert(StandardText(entry.Number));
  }
  EXPECT_EQ(numbers.size(), ErrorTexts.size());
  EXPECT_EQ(texts.size(), ErrorTexts.size());
  EXPECT_EQ(StandardText(513), "Invalid bitmap file");
  EXPECT_EQ(StandardText(514), "Not a true color bitmap");
  EXPECT_EQ(StandardText(515), "Image and mask dimensions don't match");
  EXPECT_EQ(StandardText(516), "Invalid sprite file");
  EXPECT_EQ(StandardText(1234), "Application-defined or object-defined error");
}

}  // namespace
}  // namespace palimor
