// The error numbers, their texts and the error report.
#include "common/ConverterError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace palimor {
namespace {

// Compares exact strings: a single error's report, the report for a list of errors, and the
// standard text looked up by number. The list test takes the single report as its base case, then
// builds the capped list from the full one.
TEST(ConverterErrorTest, ReportText) {
  EXPECT_EQ(ErrorReport(ConverterError(516, "/games/Units.spr", "Invalid sprite file")),
            "/games/Units.spr caused an error (#516):\nInvalid sprite file");
  // A negative number keeps its sign after the "#".
  EXPECT_EQ(ErrorReport(ConverterError(-7, "Palimor", "x")), "Palimor caused an error (#-7):\nx");
}

TEST(ConverterErrorTest, ListReportNamesEachFileOnALineUpToTwenty) {
  std::vector<ConverterError> errors;
  for (int i = 1; i <= 25; ++i) {
    errors.emplace_back(513, "/pics/Units-" + std::to_string(i) + ".img.bmp",
                        "Invalid bitmap file");
  }
  EXPECT_EQ(ErrorListReport(std::span(errors).first(1)), ErrorReport(errors[0]));
  EXPECT_EQ(ErrorListReport(std::span(errors).first(2)),
            "/pics/Units-1.img.bmp caused an error (#513):\nInvalid bitmap file\n"
            "/pics/Units-2.img.bmp caused an error (#513): Invalid bitmap file");
  // The first failure takes two lines, every further one a line; 20 failures in all, then
  // the count of the rest.
  const std::string all = ErrorListReport(std::span(errors).first(20));
  // One break inside the first entry plus 19 between the entries makes 20, so the report ends
  // without a line break.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 20);
  EXPECT_TRUE(all.ends_with("/pics/Units-20.img.bmp caused an error (#513): Invalid bitmap file"));
  const std::string capped = ErrorListReport(errors);
  // Of the 25 errors 20 are named, which leaves 5 to count.
  EXPECT_EQ(capped, all + "\n... and 5 more");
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
  // A set drops duplicates, so a number or text used twice would make its set smaller than the
  // table.
  EXPECT_EQ(numbers.size(), ErrorTexts.size());
  EXPECT_EQ(texts.size(), ErrorTexts.size());
  // The loop takes its expected texts from the table itself, so only these literals notice a
  // reworded entry.
  EXPECT_EQ(StandardText(513), "Invalid bitmap file");
  EXPECT_EQ(StandardText(514), "Not a true color bitmap");
  EXPECT_EQ(StandardText(515), "Image and mask dimensions don't match");
  EXPECT_EQ(StandardText(516), "Invalid sprite file");
  EXPECT_EQ(StandardText(1234), "Application-defined or object-defined error");
}

}  // namespace
}  // namespace palimor
