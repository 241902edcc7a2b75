// The path helpers.
#include "common/Paths.h"

#include <gtest/gtest.h>

#include "common/ConverterError.h"
#include "support/Failure.h"

namespace palimor {
namespace {

TEST(PathsTest, WithTrailingSeparator) {
  const std::string s(1, PathSeparator);
  EXPECT_EQ(WithTrailingSeparator("pics"), "pics" + s);
  EXPECT_EQ(WithTrailingSeparator("pics" + s), "pics" + s);
  EXPECT_EQ(WithTrailingSeparator(""), s);
  EXPECT_EQ(WithTrailingSeparator(s), s);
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
#ifdef _WIN32
  // "/" separates folders too: a path typed with it keeps no folder in the name.
  EXPECT_EQ(SpriteBaseName("C:/Game/Units.spr"), "Units");
  EXPECT_EQ(SpriteBaseName("C:\\a.b/x.y.spr"), "x.y");
  EXPECT_EQ(SpriteBaseName("a.b/c\\Units.spr"), "Units");
#endif
  // The dot must be in the last part of the path, not in a folder's name.
  for (const std::string& bad : {std::string("Units"), "a.b" + s + "Units", std::string()}) {
    SCOPED_TRACE(bad);
    const ConverterError error = test::FailureOf([&] { SpriteBaseName(bad); });
    EXPECT_EQ(error.Number, 5);
    EXPECT_EQ(error.Source, "Palimor");
    EXPECT_EQ(error.Description, "Invalid procedure call or argument");
  }
}

}  // namespace
}  // namespace palimor
