// palimor-cli info and import --dry-run run end to end, their JSON read by a strict reader of
// the tests' own; and the JSON writer's strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "common/Paths.h"
#include "picture/BitmapFile.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"
#include "support/FolderSnapshot.h"
#include "support/JsonReader.h"
#include "support/Pictures.h"
#include "support/PngPictures.h"
#include "support/RunCli.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::JsonReader;
using test::JsonValue;
using test::ReadBytes;
using test::RunCli;
using test::RunResult;
using test::Snapshot;
using test::TempFolder;
using test::WriteBytes;

// A line counts only once its newline has been found, so text after the last newline is dropped:
// "a\nb" gives just "a", and empty text gives nothing. The size checks in the tests below
// therefore also fail when the output's last line is not ended.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t end = Text.find('\n');
  // The step moves start past the newline first and only then searches again from there. The other
  // way round, the search would find the same newline and the loop would not end.
  for (; end != std::string::npos; start = end + 1, end = Text.find('\n', start)) {
    lines.push_back(Text.substr(start, end - start));
  }
  return lines;
}

// Value right-aligned in Width characters.
std::string Aligned(std::int64_t Value, std::size_t Width) {
  const std::string text = std::to_string(Value);
  // Text wider than the column is kept whole. The min keeps the unsigned subtraction from wrapping
  // round: 42 in 7 characters gets five blanks, 12345 in 2 characters gets none.
  return std::string(Width - std::min(Width, text.size()), ' ') + text;
}

// Each test runs on a fixture object of its own, and so in a fresh temporary folder. SetUp makes
// only the picture folder; a test that needs the sprite file must write it first.
class InfoAndPlanTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(test::Utf8Path(Folder)); }

  // Must stay declared before Sprite and Folder: members are initialised in the order of their
  // declaration, and both of the others call Temp.Path.
  TempFolder Temp;
  std::string Sprite = Temp.Path("Units.spr");
  std::string Folder = Temp.Path("pics");
};

TEST_F(InfoAndPlanTest, InfoShowsEveryFrameInATableAndInJson) {
  const SpriteFile file = test::MakeSprite(3);
  const std::vector<std::uint8_t> bytes = SerializeSpriteFile(file);
  WriteBytes(Sprite, bytes);

  const RunResult text = RunCli({"info", Sprite});
  EXPECT_EQ(text.Status, 0);
  EXPECT_EQ(text.Err, "");
  const std::vector<std::string> lines = Lines(text.Out);
  // One heading, three frames and one line of totals make five. ASSERT stops the test here because
  // the checks below index up to lines[4].
  ASSERT_EQ(lines.size(), 5u) << text.Out;
  EXPECT_EQ(lines[0], "Frame  Width Height   Rows  Pixels Flagged    Offset  DataSize");
  std::size_t pixels = 0, flagged = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    const SpriteFrame& frame = file.Frames[k];
    // The expected counts are taken from the sprite in memory rather than from the program's
    // output, so that the table is compared with an independent count.
    std::size_t framePixels = 0, frameFlagged = 0;
    for (const FrameRow& row : frame.Rows) {
      framePixels += row.Pixels.size();
      // The shift leaves just the top bit of the 16-bit word, so the sum counts the words that
      // have it set: 0x8001 adds 1, 0x7FFF adds 0.
      for (const std::uint16_t word : row.Pixels) frameFlagged += word >> 15;
    }
    pixels += framePixels;
    flagged += frameFlagged;
    // The widths follow the heading above: 5 for the frame, then 7, 7, 7, 8, 8, 10 and 10. The
    // fixed "00" before k is right only for frame numbers below 10. FrameOffsets count from
    // FrameDataStart, so the Offset column expects the sum of the two.
    EXPECT_EQ(lines[1 + k],
              "  00" + std::to_string(k) + Aligned(frame.Width, 7) + Aligned(frame.Height, 7) +
                  Aligned(static_cast<std::int64_t>(frame.Rows.size()), 7) +
                  Aligned(static_cast<std::int64_t>(framePixels), 8) +
                  Aligned(static_cast<std::int64_t>(frameFlagged), 8) +
                  Aligned(file.Header.FrameDataStart + file.Header.FrameOffsets[k], 10) +
                  Aligned(frame.DataSize, 10));
  }
  EXPECT_EQ(lines[4], Sprite + ": 3 frames, " + std::to_string(bytes.size()) + " bytes; " +
                          std::to_string(pixels) + " pixels stored, " + std::to_string(flagged) +
                          " flagged; no auxiliary section");

  // The option stands before the path here and after it further down, so both orders are covered.
  const RunResult json = RunCli({"info", "--json", Sprite});
  EXPECT_EQ(json.Status, 0);
  EXPECT_EQ(json.Err, "");
  const JsonValue info = JsonReader::Parse(json.Out);
  EXPECT_EQ(info["format"].String, "palimor-info");
  EXPECT_EQ(info["version"].Number, 1);
  EXPECT_EQ(info["sprite"].String, Sprite);
  EXPECT_EQ(info["file_size"].Number, static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(info["aux_sections"].Array.empty());
  ASSERT_EQ(info["frames"].Array.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const JsonValue& frame = info["frames"][k];
    const SpriteFrame& record = file.Frames[k];
    // Signed, unlike the counts for the table, so that they compare with the reader's Number
    // without a cast.
    std::int64_t framePixels = 0, frameFlagged = 0;
    for (const FrameRow& row : record.Rows) {
      framePixels += static_cast<std::int64_t>(row.Pixels.size());
      for (const std::uint16_t word : row.Pixels) frameFlagged += word >> 15;
    }
    EXPECT_EQ(frame["number"].Number, static_cast<std::int64_t>(k));
    EXPECT_EQ(frame["width"].Number, record.Width);
    EXPECT_EQ(frame["height"].Number, record.Height);
    EXPECT_EQ(frame["rows"].Number, static_cast<std::int64_t>(record.Rows.size()));
    EXPECT_EQ(frame["pixels"].Number, framePixels);
    EXPECT_EQ(frame["flagged"].Number, frameFlagged);
    EXPECT_EQ(frame["offset"].Number, file.Header.FrameDataStart + file.Header.FrameOffsets[k]);
    EXPECT_EQ(frame["data_size"].Number, record.DataSize);
    EXPECT_FALSE(frame.Has("error"));
  }

  // A file that cannot be read gets the export's error report, and no table.
  std::vector<std::uint8_t> cut = bytes;
  // One byte missing at the very end is enough for the file to be refused.
  cut.pop_back();
  WriteBytes(Sprite, cut);
  // With --json the failure is still plain text on the error stream. Out stays empty, so a program
  // reading the JSON must look at the exit status first.
  for (const bool asJson : {false, true}) {
    const RunResult failed = asJson ? RunCli({"info", Sprite, "--json"}) : RunCli({"info", Sprite});
    EXPECT_EQ(failed.Status, 1);
    EXPECT_EQ(failed.Out, "");
    EXPECT_EQ(failed.Err, Sprite + " caused an error (#516):\nInvalid sprite file\n");
  }
}

// A frame that the export refuses is shown with its failure, in the table and in the JSON.
TEST_F(InfoAndPlanTest, InfoNamesTheFramesTheExportRefuses) {
  SpriteFile file = test::MakeSprite(2);
  // The four changes belong together. The frame claims a row past its Height, the row is added to
  // its Rows, DataSize grows by one row header because that row holds no pixels, and the offsets
  // are computed again last, from the changed sizes. The file can thus still be read, and info
  // ends with 0 although the export would refuse the frame.
  file.Frames[1].Bottom = file.Frames[1].Height + 1;  // a row below the picture
  file.Frames[1].Rows.push_back(FrameRow{0, 0, {}});
  file.Frames[1].DataSize += RowHeaderSize;
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  WriteBytes(Sprite, SerializeSpriteFile(file));

  const RunResult text = RunCli({"info", Sprite});
  EXPECT_EQ(text.Status, 0);
  const std::vector<std::string> lines = Lines(text.Out);
  // Two frames give five lines here because the refusal has a line of its own under its frame:
  // heading, frame 0, frame 1, refusal, totals.
  ASSERT_EQ(lines.size(), 5u) << text.Out;
  EXPECT_EQ(lines[3], "       the export refuses it: #9 Subscript out of range");
  EXPECT_TRUE(lines[4].ends_with("; 1 frame the export refuses")) << lines[4];

  const JsonValue info = JsonReader::Parse(RunCli({"info", Sprite, "--json"}).Out);
  // A good frame has no "error" key at all, so a reader can test for the key itself.
  EXPECT_FALSE(info["frames"][0].Has("error"));
  const JsonValue& error = info["frames"][1]["error"];
  EXPECT_EQ(error["number"].Number, 9);
  EXPECT_EQ(error["source"].String, "Palimor");
  EXPECT_EQ(error["description"].String, "Subscript out of range");
}

// A folder state for the dry run, made from the exported bitmaps of a 3-frame file.
struct FolderCase {
  const char* Name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; the picture
  // folder reaches them as the argument.
  void (*Prepare)(const std::string& Folder);
  // Expected of both forms of the dry run and of the real import after them.
  int Status;
  // Not to be derived from Status: the bitmap that is no bitmap and the frame saved as JPEG both
  // end with 1, but the first has the outcome "error" and the second "import".
  const char* Outcome;
  std::vector<const char*> Actions;  // of frames 0 to 2; empty when the plan has no frames
};

void PaintOnePixel(const std::string& Folder) {
  BitmapImage image = test::ReadBitmap(Folder + "/Units-001.img.bmp");
  // One pixel of frame 1's image changes while its mask is left alone. The changed_pixels check of
  // 1 holds only as long as the exported pixel has another colour than this one.
  image.Grid[0] = BgrPixel{8, 16, 24};
  test::WriteBitmap(image, Folder + "/Units-001.img.bmp");
}

// The dry run against the import that follows it on the same files: the same exit status,
// the same error report; the dry run leaves every file and folder as it was.
TEST_F(InfoAndPlanTest, DryRunEndsAsTheImportThenEnds) {
  const FolderCase cases[] = {
      {"as exported",
       [](const std::string&) {},
       0,
       "import",
       {"unchanged", "unchanged", "unchanged"}},
      {"one pixel painted", PaintOnePixel, 0, "import", {"unchanged", "replace", "unchanged"}},
      {"a bitmap that is no bitmap",
       [](const std::string& Pics) {
         // Frame 1 is painted too, to show that a refused frame 2 does not keep the plan from
         // listing the change before it.
         PaintOnePixel(Pics);
         // Just the two letters that open a bitmap file, with no header after them.
         WriteBytes(Pics + "/Units-002.img.bmp", {'B', 'M'});
       },
       1,
       "error",
       {"unchanged", "replace", "refused"}},
      {"no bitmaps",
       [](const std::string& Pics) {
         // Empties the folder but leaves it in place: the case is about missing pictures, which
         // end with 3, not about a missing folder, which is a usage error.
         for (const auto& entry : std::filesystem::directory_iterator(test::Utf8Path(Pics))) {
           std::filesystem::remove(entry.path());
         }
       },
       3,
       "nothing",
       {"not-found", "not-found", "not-found"}},
      {"a frame saved as JPEG",
       [](const std::string& Pics) {
         // Only the name changes, and the mask stays as it was. Frame 2 has lost half of its pair,
         // so it counts as not found and the status is 1, though the outcome is still "import".
         std::filesystem::rename(test::Utf8Path(Pics + "/Units-002.img.bmp"),
                                 test::Utf8Path(Pics + "/Units-002.img.jpg"));
       },
       1,
       "import",
       {"unchanged", "unchanged", "not-found"}},
      {"a pair saved as PNG",
       [](const std::string& Pics) {
         // Both halves of the pair are converted, and the frame is expected to be "unchanged": a
         // different file format alone is no change to the sprite.
         test::ReplaceByPng(Pics + "/Units-002.img.bmp");
         test::ReplaceByPng(Pics + "/Units-002.msk.bmp");
       },
       0,
       "import",
       {"unchanged", "unchanged", "unchanged"}},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder for each case instead of the fixture's, so that what one case paints, deletes or
    // imports does not reach the next.
    const TempFolder temp;
    const std::string sprite = temp.Path("Units.spr");
    const std::string folder = temp.Path("pics");
    WriteBytes(sprite, test::MakeSpriteBytes(3));
    ASSERT_EQ(RunCli({"export", sprite, folder, "--create-folder"}).Status, 0);
    c.Prepare(folder);

    // Taken after Prepare and compared before the real import, so that any difference can come
    // only from the two dry runs.
    const auto before = Snapshot(temp.Path());
    const RunResult text = RunCli({"import", sprite, folder, "--dry-run"});
    const RunResult json = RunCli({"import", "--json", sprite, folder, "--dry-run"});
    EXPECT_EQ(Snapshot(temp.Path()), before);
    EXPECT_EQ(text.Status, c.Status);
    EXPECT_EQ(json.Status, c.Status);
    EXPECT_EQ(json.Err, text.Err);
    const JsonValue plan = JsonReader::Parse(json.Out);
    EXPECT_EQ(plan["format"].String, "palimor-plan");
    EXPECT_EQ(plan["version"].Number, 1);
    EXPECT_EQ(plan["outcome"].String, c.Outcome);
    EXPECT_EQ(plan["folder"].String, folder);
    ASSERT_EQ(plan["frames"].Array.size(), c.Actions.size());
    for (std::size_t k = 0; k < c.Actions.size(); ++k) {
      EXPECT_EQ(plan["frames"][k]["number"].Number, static_cast<std::int64_t>(k));
      EXPECT_EQ(plan["frames"][k]["action"].String, c.Actions[k]) << k;
    }

    // Has to come after the snapshot comparison and both dry runs, since this run may write the
    // sprite file they were planned against.
    const RunResult imported = RunCli({"import", sprite, folder, "--backup=overwrite"});
    EXPECT_EQ(imported.Status, c.Status);
    // Status alone would not do: the JPEG case also ends with 1 but gives no error report, so it
    // belongs in the other branch. The std::string makes this a comparison of text, not of
    // pointers.
    if (c.Status == 1 && std::string(c.Outcome) == "error") {
      // The error report, as the import shows it; the errors, field by field, in the JSON.
      EXPECT_EQ(text.Err, imported.Err);
      const JsonValue& error = plan["errors"][0];
      // Builds the report again from the JSON fields: source "Palimor", number 9 and description
      // "Subscript out of range" would give "Palimor caused an error (#9):", a newline, the
      // description and another newline.
      EXPECT_EQ(imported.Err, error["source"].String + " caused an error (#" +
                                  std::to_string(error["number"].Number) + "):\n" +
                                  error["description"].String + "\n");
      EXPECT_EQ(plan["frames"][2]["error"]["number"].Number, error["number"].Number);
    } else {
      EXPECT_EQ(text.Err, "");
      EXPECT_TRUE(plan["errors"].Array.empty());
    }
    // The blocks from here on pick their case by its Name, so a case renamed in the table must be
    // renamed here too, or its extra checks no longer run.
    if (std::string(c.Name) == "one pixel painted") {
      EXPECT_EQ(plan["frames"][1]["changed_pixels"].Number, 1);
      // Painting keeps the width and height, so the frame is replaced at its old size.
      EXPECT_FALSE(plan["frames"][1]["new_size"].Bool);
      EXPECT_EQ(plan["frames"][1]["image"].String,
                WithTrailingSeparator(folder) + "Units-001.img.bmp");
      EXPECT_EQ(plan["frames"][1]["mask"].String,
                WithTrailingSeparator(folder) + "Units-001.msk.bmp");
      EXPECT_NE(text.Out.find("  001  replace    1 pixel"), std::string::npos) << text.Out;
      EXPECT_TRUE(
          text.Out.ends_with("1 frame would change, 2 unchanged, 0 files refused, 0 "
                             "frames without a pair\nThe import would write " +
                             sprite + ".\n"))
          << text.Out;
    }
    if (std::string(c.Name) == "a frame saved as JPEG") {
      // The renamed file is not used for the frame, but the plan still names it here, which tells
      // the user why the frame was not found.
      EXPECT_EQ(plan["other_formats"][0].String,
                WithTrailingSeparator(folder) + "Units-002.img.jpg");
    }
    if (std::string(c.Name) == "a pair saved as PNG") {
      // The plan names the files really found, with their own extension, not the bitmap names that
      // the export gave them.
      EXPECT_EQ(plan["frames"][2]["image"].String,
                WithTrailingSeparator(folder) + "Units-002.img.png");
      EXPECT_EQ(plan["frames"][2]["mask"].String,
                WithTrailingSeparator(folder) + "Units-002.msk.png");
    }
    if (std::string(c.Name) == "no bitmaps") {
      EXPECT_EQ(text.Out, "Nothing to import! No matching files found.\n");
    }
  }
}

TEST_F(InfoAndPlanTest, UsageErrorsAndRefusals) {
  // A good sprite file, so that the refusals below come from the arguments and not from its
  // contents.
  WriteBytes(Sprite, test::MakeSpriteBytes(1));
#ifdef _WIN32
  // Gives the wildcard case its second match beside Units.spr.
  WriteBytes(Temp.Path("Other.spr"), test::MakeSpriteBytes(1));
#endif
  // Declared inside the test because the arguments need the fixture's paths. Some of the named
  // files are never made: Units.spr.bak must be refused for the number of files and Units.bmp for
  // its ending, not for being absent.
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    const char* ErrContains;
  } cases[] = {
      {"info without a sprite file", {"info"}, "SPRITE is needed"},
      {"info of two files", {"info", Sprite, Sprite + ".bak"}, "info takes one sprite file"},
      {"a dry run of two files",
       {"import", Sprite, Sprite, Folder, "--dry-run"},
       "--dry-run takes one sprite file"},
#ifdef _WIN32
      // The program expands the wildcards itself; two files are still two.
      {"info of a wildcard that gives two files",
       {"info", Temp.Path("*.spr")},
       "info takes one sprite file"},
#endif
      {"info --dry-run", {"info", Sprite, "--dry-run"}, "not for info"},
      {"info --backup", {"info", Sprite, "--backup=keep"}, "not for info"},
      {"export --json", {"export", Sprite, Folder, "--json"}, "not for export"},
      {"export --dry-run", {"export", Sprite, Folder, "--dry-run"}, "not for export"},
      {"import --json alone", {"import", Sprite, Folder, "--json"}, "--json is for"},
      {"--dry-run twice", {"import", Sprite, Folder, "--dry-run", "--dry-run"}, "twice"},
      {"--json twice", {"info", "--json", Sprite, "--json"}, "twice"},
      {"info of a folder", {"info", Folder}, "is a folder, not a sprite file"},
      {"info of a bitmap", {"info", Temp.Path("Units.bmp")}, "must end in .spr"},
      {"info of no file", {"info", Temp.Path("Gone.spr")}, "no sprite file"},
      {"a dry run into no folder",
       {"import", Sprite, Temp.Path("nowhere"), "--dry-run"},
       "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const RunResult result = RunCli(c.Arguments);
    // Usage errors have a status of their own, apart from 1 for a failed reading and 3 for nothing
    // to import.
    EXPECT_EQ(result.Status, 2);
    EXPECT_NE(result.Err.find(c.ErrContains), std::string::npos) << result.Err;
    EXPECT_EQ(result.Out, "");
  }
  const RunResult help = RunCli({"--help"});
  for (const char* text : {"info SPRITE", "--dry-run", "palimor-info", "palimor-plan"}) {
    EXPECT_NE(help.Out.find(text), std::string::npos) << text;
  }
}

// Paths with quotes, backslashes, control characters (where names may hold them) and
// characters beyond ASCII come out of the JSON as they went in.
TEST_F(InfoAndPlanTest, PathsComeBackFromTheJsonAsGiven) {
#ifdef _WIN32
  // Windows allows no quotes, backslashes or control characters in file names, so only characters
  // beyond ASCII are left to try there.
  const std::string name = "Été 精灵 €";
#else
  const std::string name = "Été \"精灵\" back\\slash\ttab\nline\x7f";
#endif
  const std::string folder = Temp.Path(name);
  std::filesystem::create_directory(test::Utf8Path(folder));
  // The name is used for both the folder and the file, so each path holds the difficult characters
  // twice. The export below needs no --create-folder, since the folder is already there.
  const std::string sprite = Temp.Path(name + "/" + name + ".spr");
  WriteBytes(sprite, test::MakeSpriteBytes(2));
  const RunResult info = RunCli({"info", sprite, "--json"});
  ASSERT_EQ(info.Status, 0) << info.Err;
  EXPECT_EQ(JsonReader::Parse(info.Out)["sprite"].String, sprite);
  ASSERT_EQ(RunCli({"export", sprite, folder}).Status, 0);
  const RunResult plan = RunCli({"import", sprite, folder, "--dry-run", "--json"});
  ASSERT_EQ(plan.Status, 0) << plan.Err;
  const JsonValue value = JsonReader::Parse(plan.Out);
  EXPECT_EQ(value["folder"].String, folder);
  EXPECT_EQ(value["frames"][1]["image"].String,
            WithTrailingSeparator(folder) + name + "-001.img.bmp");
}

TEST(JsonTest, StringsAreEscapedAndAlwaysValid) {
  const struct {
    const char* Name;
    // A std::string and not a pointer, because one case holds a zero byte, which would end a C
    // string; that case gives its length of 3 explicitly.
    std::string Text;
    std::string Json;
    // Differs from Text only where Text is not valid UTF-8. Each byte of a bad sequence becomes
    // one U+FFFD, the bytes EF BF BD: C0 80 gives two of them, the surrogate ED A0 80 three, F4 90
    // 80 80 four. In the cut sequence, x stays and the two bytes after it give two.
    std::string ReadBack;  // what a JSON reader gives back
  } cases[] = {
      {"plain", "Units.spr", "\"Units.spr\"", "Units.spr"},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"named controls", "\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
      {"other controls", std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"",
       std::string("\0\x01\x1f", 3)},
      {"DEL and slash as they are", "\x7f/", "\"\x7f/\"", "\x7f/"},
      {"UTF-8 of two to four bytes", "é€𝄞", "\"é€𝄞\"", "é€𝄞"},
      {"line separator", "\xE2\x80\xA8", "\"\xE2\x80\xA8\"", "\xE2\x80\xA8"},
      {"a lone continuation byte", "a\x80z", "\"a\xEF\xBF\xBDz\"", "a\xEF\xBF\xBDz"},
      {"an overlong form", "\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a cut sequence at the end", "x\xE2\x82", "\"x\xEF\xBF\xBD\xEF\xBF\xBD\"",
       "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a byte never in UTF-8", "\xFF", "\"\xEF\xBF\xBD\"", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The exact text pins down which escapes are chosen; reading it back shows that they mean the
    // right characters.
    EXPECT_EQ(cli::JsonString(c.Text), c.Json);
    EXPECT_EQ(JsonReader::Parse(cli::JsonString(c.Text)).String, c.ReadBack);
  }
}

TEST(JsonTest, TheWriterLaysOutTwoLevelsOnLinesAndDeeperOnesInline) {
  cli::JsonWriter json;
  json.BeginObject();
  json.Key("format");
  json.String("x");
  json.Key("empty");
  json.BeginArray();
  json.EndArray();
  json.Key("frames");
  json.BeginArray();
  for (int i = 0; i < 2; ++i) {
    json.BeginObject();
    json.Key("number");
    // Gives 0 and then -1, which covers the minus sign as well.
    json.Number(-i);
    json.Key("ok");
    json.Bool(i == 0);
    json.Key("mask");
    json.Null();
    json.Key("list");
    // An array inside an object that is already written inline: it must stay on that object's
    // line, as [1, 2].
    json.BeginArray();
    json.Number(1);
    json.Number(2);
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  // The outer object and the array directly in it are spread over lines, each array element takes
  // one line, and an empty array stays "[]". The text ends with a newline after the last brace.
  EXPECT_EQ(json.Text(),
            "{\n"
            "  \"format\": \"x\",\n"
            "  \"empty\": [],\n"
            "  \"frames\": [\n"
            "    {\"number\": 0, \"ok\": true, \"mask\": null, \"list\": [1, 2]},\n"
            "    {\"number\": -1, \"ok\": false, \"mask\": null, \"list\": [1, 2]}\n"
            "  ]\n"
            "}\n");
  // The layout above is compared as text only; the strict reader confirms that it is also valid
  // JSON.
  EXPECT_NO_THROW(JsonReader::Parse(json.Text()));
}

}  // namespace
}  // namespace palimor
