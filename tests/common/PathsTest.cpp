// The path helpers and the error report text.
#include "common/Paths.h"

#include <gtest/gtest.h>

#include <set>

#include "common/ConverterError.h"

namespace palimor {
namespace {

TEST(PathsTest, WithTrailingBackslash) {
  const std::string s(1, PathSeparator);
  EXPECT_EQ(WithTrailingBackslash("pics"), "pics" + s);
  EXPECT_EQ(WithTrailingBackslash("pics" + s), "pics" + s);
  EXPECT_EQ(WithTrailingBackslash(""), s);
  EXPECT_EQ(WithTrailingBackslash(s), s);
}

TEST(PathsTest, SpriteBaseName) {
  const std::string s(1, PathSeparator);
  struct Case {
    std::string Path, Base;
  };
  for (const Case& c :
       {Case{s + "game" + s + "Units.spr", "Units"}, Case{"Units.spr", "Units"},
        Case{s + "a.b" + s + "x.y.spr", "x.y"}, Case{"Units.", "Units"}, Case{".spr", ""}}) {
    SCOPED_TRACE(c.Path);
    EXPECT_EQ(SpriteBaseName(c.Path), c.Base);
  }
  // The dot must be in the last part of the path, not in a folder's name.
  for (const std::string& bad : {std::string("Units"), "a.b" + s + "Units", std::string()}) {
    SCOPED_TRACE(bad);
    try {
      SpriteBaseName(bad);
      ADD_FAILURE() << "no failure";
    } catch (const ConverterError& error) {
      EXPECT_EQ(error.Number, 5);
      EXPECT_EQ(error.Source, "Palimor");
      EXPECT_EQ(error.Description, "Invalid procedure call or argument");
    }
  }
}

TEST(ConverterErrorTest, ReportText) {
  EXPECT_EQ(ErrorReport(ConverterError(516, "/games/Units.spr", "Invalid sprite file")),
            "/games/Units.spr caused an error (#516):\nInvalid sprite file");
  EXPECT_EQ(ErrorReport(ConverterError(-7, "Palimor", "x")), "Palimor caused an error (#-7):\nx");
}

TEST(ConverterErrorTest, EveryNumberHasItsOwnText) {
  const std::int32_t numbers[] = {5,  6,  7,  9,  52, 53, 57,  58,  61,  62,  67,
                                  68, 70, 71, 74, 75, 76, 513, 514, 515, 516, 32755};
  std::set<std::string> texts;
  for (std::int32_t number : numbers) texts.insert(StandardText(number));
  EXPECT_EQ(texts.size(), std::size(numbers));
  EXPECT_EQ(StandardText(513), "Invalid bitmap file");
  EXPECT_EQ(StandardText(514), "Not a true color bitmap");
  EXPECT_EQ(StandardText(515), "Image and mask dimensions don't match");
  EXPECT_EQ(StandardText(516), "Invalid sprite file");
  EXPECT_EQ(StandardText(1234), "Application-defined or object-defined error");
}

}  // namespace
}  // namespace palimor
