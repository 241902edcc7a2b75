// The export and import commands, run through a scripted front end on real files.
#include "commands/Commands.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/FileLayer.h"
#include "common/Paths.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "picture/PngWriter.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"
#include "support/BitmapBytes.h"
#include "support/DeepFolders.h"
#include "support/FileTimes.h"
#include "support/Pictures.h"
#include "support/PngBytes.h"
#include "support/PngReference.h"
#include "support/Sprites.h"
#include "support/TempFolder.h"

namespace palimor {
namespace {

using test::Decode;
using test::MakeFrame;
using test::MakePictures;
using test::MakeSprite;
using test::ReadBitmap;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBitmap;
using test::WriteBytes;
using Events = std::vector<std::string>;

// Records everything a command shows and answers its questions from a script.
class FakeFrontEnd : public CommandFrontEnd {
 public:
  void Started(Command Convert, Busy OK) override {
    Log.push_back(std::string("Started(") + (Convert == Command::Export ? "export" : "import") +
                  (OK == Busy::Yes ? ", busy)" : ", idle)"));
  }
  void ShowStatus(std::string_view Text) override {
    Log.emplace_back(Text);
    if (OnStatus) OnStatus(std::string(Text));
  }
  void ShowProgress(std::string_view Text, std::size_t Done, std::size_t Total) override {
    Progress.emplace_back(Done, Total);
    ShowStatus(Text);
  }
  bool YieldCancelled() override {
    Log.emplace_back("yield");
    return CancelAtYield == ++Yields;
  }
  bool AskYesNo(std::string_view Question) override {
    Log.push_back("ask: " + std::string(Question));
    return FolderAnswer;
  }
  bool AskReplaceEdited(std::string_view Question) override {
    Log.push_back("ask: " + std::string(Question));
    return EditedAnswer;
  }
  Answer AskYesNoCancel(std::string_view Question) override {
    Log.push_back("ask: " + std::string(Question));
    return BackupAnswer;
  }
  void ShowWarning(std::string_view Text) override {
    Log.push_back("warning: " + std::string(Text));
  }
  void FolderCreated() override { Log.emplace_back("folder created"); }
  void SavingBegins() override { Log.emplace_back("saving begins"); }

  Events Log;
  // Done and Total of every progress text, in order.
  std::vector<std::pair<std::size_t, std::size_t>> Progress;
  bool FolderAnswer = true;
  bool EditedAnswer = false;
  Answer BackupAnswer = Answer::Yes;
  int CancelAtYield = 0;  // the yield (counted from 1) at which the user cancels; 0 never
  int Yields = 0;
  std::function<void(const std::string&)> OnStatus;
};

void WriteSprite(const std::string& Path, const SpriteFile& File) {
  WriteBytes(Path, SerializeSpriteFile(File));
}

enum class MaskFile { Written, Left };  // Left: no mask file beside the image
void WriteBitmapPair(const std::string& Stem, const SpriteFrame& Frame,
                     MaskFile Mask = MaskFile::Written) {
  const ImageMaskPair pair = Decode(Frame);
  WriteBitmap(pair.Image, Stem + ".img.bmp");
  if (Mask == MaskFile::Written) WriteBitmap(pair.Mask, Stem + ".msk.bmp");
}

// The frame's pictures as PNG files: the image in 8-bit RGB, the mask in 1-bit grey.
void WritePng(const BitmapImage& Picture, const std::string& Path, bool Mask) {
  test::PngPicture png = test::PngPictureOf(Picture);
  if (Mask) {
    test::PngPicture grey = png;
    grey.ColourType = PNG_COLOR_TYPE_GRAY;
    grey.BitDepth = 1;
    grey.Samples.clear();
    for (std::size_t i = 0; i < png.Samples.size(); i += 3)
      grey.Samples.push_back(png.Samples[i] != 0);
    png = grey;
  }
  WriteBytes(Path, test::MakePngFile(png));
}

bool Contains(const Events& Log, const std::string& Event) {
  return std::find(Log.begin(), Log.end(), Event) != Log.end();
}

// Whether the file system takes names that differ in letter case alone for one name.
#ifdef _WIN32
constexpr bool NamesIgnoreCase = true;
#else
constexpr bool NamesIgnoreCase = false;
#endif

// Gives Path the look of a file left by a run killed two minutes ago.
void Age(const std::string& Path) {
  std::filesystem::last_write_time(
      Path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
}

class ExportTest : public ::testing::Test {
 protected:
  TempFolder Temp;
  std::string Sprite = Temp.Path("Units.spr");
  std::string Folder = Temp.Path("pics");
  FakeFrontEnd FrontEnd;
};

TEST_F(ExportTest, WritesNumberedPairsWithStatusTextsInOrder) {
  const SpriteFile file = MakeSprite(3);
  WriteSprite(Sprite, file);
  std::filesystem::create_directory(Folder);

  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);

  EXPECT_EQ(FrontEnd.Log, (Events{"Started(export, busy)", "Loading sprite file...",
                                  "Exporting sprite 1 of 3", "yield", "Exporting sprite 2 of 3",
                                  "yield", "saving begins", "Exporting sprite 3 of 3", "yield",
                                  "Started(export, idle)", "Exporting successful!"}));
  EXPECT_EQ(FrontEnd.Progress, (decltype(FrontEnd.Progress){{1, 3}, {2, 3}, {3, 3}}));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Units-000.img.bmp", "Units-000.msk.bmp",
                                             "Units-001.img.bmp", "Units-001.msk.bmp",
                                             "Units-002.img.bmp", "Units-002.msk.bmp"}));
  const ImageMaskPair expected = Decode(file.Frames[2]);
  EXPECT_EQ(ReadBitmap(Folder + "/Units-002.img.bmp"), expected.Image);
  EXPECT_EQ(ReadBitmap(Folder + "/Units-002.msk.bmp"), expected.Mask);
}

TEST_F(ExportTest, FolderWithTrailingSeparatorAndDottedNamesGiveTheSameNames) {
  const std::string dotted = Temp.Path("x.y.spr");
  WriteSprite(dotted, MakeSprite(1));
  std::filesystem::create_directory(Folder);
  EXPECT_EQ(RunExport(dotted, Folder + "/", FrontEnd), CommandOutcome::Succeeded);
  EXPECT_TRUE(std::filesystem::exists(Folder + "/x.y-000.img.bmp"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "/x.y-000.msk.bmp"));
}

// The question comes once the sprite file has been read: a broken one is reported first,
// and no folder is made for it.
TEST_F(ExportTest, MissingFolderIsCreatedOnlyOnYesForAGoodSpriteFile) {
  WriteSprite(Sprite, MakeSprite(1));
  const std::string question =
      "ask: " + Folder + " does not exist.\nDo you want to create a new directory?";
  const Events loading = {"Started(export, busy)", "Loading sprite file..."};

  FrontEnd.FolderAnswer = false;
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::NothingDone);
  EXPECT_EQ(FrontEnd.Log, (Events{loading[0], loading[1], question, "Started(export, idle)"}));
  EXPECT_FALSE(std::filesystem::exists(Folder));

  FakeFrontEnd yes;
  EXPECT_EQ(RunExport(Sprite, Folder, yes), CommandOutcome::Succeeded);
  EXPECT_EQ(Events(yes.Log.begin(), yes.Log.begin() + 4),
            (Events{loading[0], loading[1], question, "folder created"}));
  EXPECT_EQ(yes.Log.back(), "Exporting successful!");
  EXPECT_TRUE(std::filesystem::exists(Folder + "/Units-000.img.bmp"));

  std::vector<std::uint8_t> broken = SerializeSpriteFile(MakeSprite(1));
  broken.push_back(0);  // one byte more than the frame table accounts for
  WriteBytes(Sprite, broken);
  const std::string other = Temp.Path("other");
  FakeFrontEnd reported;
  EXPECT_EQ(RunExport(Sprite, other, reported), CommandOutcome::Failed);
  EXPECT_EQ(reported.Log,
            (Events{loading[0], loading[1],
                    "warning: " + Sprite + " caused an error (#516):\nInvalid sprite file",
                    "Started(export, idle)"}));
  EXPECT_FALSE(std::filesystem::exists(other));
}

// The warning says why when the command line would: only the last folder is created.
TEST_F(ExportTest, FolderThatCannotBeCreatedGetsTheWarningWithItsReason) {
  WriteSprite(Sprite, MakeSprite(1));
  WriteBytes(Temp.Path("file"), {1});
  const struct {
    const char* Name;
    std::string Folder;
    std::string Warning;
  } rows[] = {
      {"parent missing", Temp.Path("missing/pics"),
       Temp.Path("missing/pics") +
           " is not a valid directory name.\nOnly the last folder is "
           "created; its parent " +
           Temp.Path("missing") + " must be an existing folder."},
      {"parent is a file", Temp.Path("file/pics"),
       Temp.Path("file/pics") +
           " is not a valid directory name.\nOnly the last folder is "
           "created; its parent " +
           Temp.Path("file") + " must be an existing folder."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    FakeFrontEnd frontEnd;
    EXPECT_EQ(RunExport(Sprite, row.Folder, frontEnd), CommandOutcome::Failed);
    EXPECT_EQ(Events(frontEnd.Log.end() - 2, frontEnd.Log.end()),
              (Events{"warning: " + row.Warning, "Started(export, idle)"}));
  }
}

TEST_F(ExportTest, CancelStopsAfterTheFrameInHand) {
  WriteSprite(Sprite, MakeSprite(5));
  std::filesystem::create_directory(Folder);
  FrontEnd.CancelAtYield = 2;
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::NothingDone);
  EXPECT_EQ(FrontEnd.Log.back(), "Exporting aborted!");
  EXPECT_FALSE(Contains(FrontEnd.Log, "Started(export, idle)"));
  EXPECT_TRUE(std::filesystem::exists(Folder + "/Units-001.msk.bmp"));
  EXPECT_FALSE(std::filesystem::exists(Folder + "/Units-002.img.bmp"));
}

// A frame the export refuses, or a cancel, ends it with the frames before whole and
// nothing of the frames after, also when the next frame's check and first piece are under
// way beside the writing of the frame before: frames of 601 x 500, two pieces a bitmap.
TEST_F(ExportTest, ARefusedFrameOrACancelLeavesTheFramesBeforeWholeAndNothingAfter) {
  std::vector<SpriteFrame> frames;
  for (int seed = 0; seed < 4; ++seed) {
    const ImageMaskPair pictures = MakePictures(601, 500, seed);
    frames.push_back(EncodePictures(pictures.Image, &pictures.Mask));
  }
  const auto progress = [](std::size_t Frames) {
    Events events{"Started(export, busy)", "Loading sprite file..."};
    for (std::size_t i = 1; i <= Frames; ++i) {
      events.insert(events.end(), {"Exporting sprite " + std::to_string(i) + " of 4", "yield"});
    }
    return events;
  };
  const auto joined = [](Events First, const Events& Then) {
    First.insert(First.end(), Then.begin(), Then.end());
    return First;
  };
  const struct {
    const char* Name;
    std::optional<std::size_t> Refused;  // the frame whose row 100 reaches past the width
    int CancelAtYield;
    CommandOutcome Outcome;
    std::size_t Whole;  // the frames exported
    Events Log;
  } rows[] = {
      {"frame 2 refused", 2, 0, CommandOutcome::Failed, 2,
       joined(progress(2), {"Exporting sprite 3 of 4",
                            "warning: Palimor caused an error (#9):\nSubscript out of "
                            "range\nwhile exporting " +
                                Sprite,
                            "Started(export, idle)"})},
      {"cancelled after frame 1", std::nullopt, 2, CommandOutcome::NothingDone, 2,
       joined(progress(2), {"Exporting aborted!"})},
      {"cancelled after frame 0, before the refused frame 1", 1, 1, CommandOutcome::NothingDone, 1,
       joined(progress(1), {"Exporting aborted!"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    SpriteFile file = MakeSprite(0);
    file.Frames = frames;
    if (row.Refused) file.Frames[*row.Refused].Rows[100].Offset = 2 * 602;
    file.Header.FrameDataStart = 12 + 4 * 5;
    file.Header.FrameOffsets = ComputeFrameOffsets(file);
    WriteSprite(Sprite, file);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directory(Folder);
    FakeFrontEnd frontEnd;
    frontEnd.CancelAtYield = row.CancelAtYield;

    EXPECT_EQ(RunExport(Sprite, Folder, frontEnd), row.Outcome);

    EXPECT_EQ(frontEnd.Log, row.Log);
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < row.Whole; ++i) {
      const ImageMaskPair pictures = Decode(frames[i]);
      for (const auto& [suffix, picture] :
           {std::pair{".img.bmp", &pictures.Image}, std::pair{".msk.bmp", &pictures.Mask}}) {
        const std::string name = "Units-00" + std::to_string(i) + suffix;
        expected.push_back(name);
        std::vector<std::uint8_t> bytes;
        SerializeBitmap(*picture, bytes);
        EXPECT_EQ(ReadBytes(Folder + "/" + name), bytes) << name;
      }
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
  }
}

TEST_F(ExportTest, BrokenSpriteFileGivesTheErrorReport) {
  std::vector<std::uint8_t> bytes = SerializeSpriteFile(MakeSprite(2));
  bytes.push_back(0);  // one byte more than the frame table accounts for
  WriteBytes(Sprite, bytes);
  std::filesystem::create_directory(Folder);
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);
  EXPECT_EQ(FrontEnd.Log,
            (Events{"Started(export, busy)", "Loading sprite file...",
                    "warning: " + Sprite + " caused an error (#516):\nInvalid sprite file",
                    "Started(export, idle)"}));
}

TEST_F(ExportTest, WriteFailureNamesTheDestination) {
  WriteSprite(Sprite, MakeSprite(3));
  std::filesystem::create_directory(Folder);
  // A folder where frame 1's image bitmap should go: replacing it must fail.
  std::filesystem::create_directory(Folder + "/Units-001.img.bmp");
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);
  const std::string& report = FrontEnd.Log.at(FrontEnd.Log.size() - 2);
  EXPECT_TRUE(report.starts_with("warning: " + Folder + PathSeparator +
                                 "Units-001.img.bmp caused an error (#"))
      << report;
  EXPECT_EQ(FrontEnd.Log.back(), "Started(export, idle)");
  EXPECT_TRUE(std::filesystem::exists(Folder + "/Units-000.msk.bmp"));
}

// Scratch files of a killed run beside the bitmaps the export writes go; young ones and
// those beside other files stay.
TEST_F(ExportTest, RemovesTheStaleScratchFilesOfItsBitmaps) {
  WriteSprite(Sprite, MakeSprite(2));
  std::filesystem::create_directory(Folder);
  const struct {
    const char* Name;
    bool Stale;
    bool Removed;
  } rows[] = {
      {"Units-000.img.bmp.~0123456789ab.tmp", true, true},
      {"Units-007.msk.bmp.~0123456789ab.tmp", true, true},
      {"Units-001.msk.bmp.~00000000000f.tmp", false, false},
      {"Other-000.img.bmp.~0123456789ab.tmp", true, false},
      {"Units-000.img.bmp.~0123.tmp", true, false},  // not a name the program makes
      // The scratch file of Units-001.img.bmp where names ignore case, another file elsewhere.
      {"UNITS-001.IMG.BMP.~0123456789ab.tmp", true, NamesIgnoreCase},
  };
  for (const auto& row : rows) {
    WriteBytes(Folder + "/" + row.Name, {7});
    if (row.Stale) Age(Folder + "/" + row.Name);
  }
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  for (const auto& row : rows) {
    EXPECT_EQ(std::filesystem::exists(Folder + "/" + row.Name), !row.Removed) << row.Name;
  }
}

std::vector<std::string> NamesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An export over bitmaps already in the folder: its own earlier export of the sprite file,
// which was saved an hour before. Exported keeps the earlier export's bytes by name.
class ExportOverBitmapsTest : public ExportTest {
 protected:
  void SetUp() override { MakeEarlierExport(MakeSprite(3)); }

  void MakeEarlierExport(const SpriteFile& File, ExportFormat Format = ExportFormat::Bmp) {
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directory(Folder);
    WriteSprite(Sprite, File);
    FakeFrontEnd earlier;
    ASSERT_EQ(RunExport(Sprite, Folder, earlier, Format), CommandOutcome::Succeeded);
    test::SetModifiedEarlier(Sprite, std::chrono::hours(1));
    Exported.clear();
    for (const std::string& name : Names()) Exported[name] = ReadBytes(Bitmap(name));
  }

  std::string Bitmap(const std::string& Name) const { return Folder + "/" + Name; }

  // The bitmap Name as a paint program leaves it: one byte of it changed, At bytes from its
  // end, and modified now.
  void Edit(const std::string& Name, std::size_t At = 1) {
    std::vector<std::uint8_t> bytes = ReadBytes(Bitmap(Name));
    bytes.at(bytes.size() - At) ^= 0x5A;
    WriteBytes(Bitmap(Name), bytes);
  }

  // The names in the folder, sorted.
  std::vector<std::string> Names() const { return NamesIn(Folder); }

  // Whether the folder holds exactly the earlier export's bitmaps, byte for byte.
  bool HoldsTheExport() const {
    if (Names().size() != Exported.size()) return false;
    return std::all_of(Exported.begin(), Exported.end(), [&](const auto& Entry) {
      return ReadBytes(Bitmap(Entry.first)) == Entry.second;
    });
  }

  std::map<std::string, std::vector<std::uint8_t>> Exported;
};

Events Checking(std::size_t Frames) {
  Events events{"Started(export, busy)", "Loading sprite file..."};
  for (std::size_t i = 1; i <= Frames; ++i) {
    events.insert(
        events.end(),
        {"Checking sprite " + std::to_string(i) + " of " + std::to_string(Frames), "yield"});
  }
  return events;
}

Events Joined(Events First, const Events& Then) {
  First.insert(First.end(), Then.begin(), Then.end());
  return First;
}

// Bitmaps modified after the sprite file that differ from its frames are named in one
// question before anything is written; No (or a cancel while they are compared) writes
// nothing, Yes replaces them and writes the others that differ, while a bitmap that holds
// the export's bytes already is left as it is.
TEST_F(ExportOverBitmapsTest, EditedBitmapsAreReplacedOnlyOnYes) {
  const std::string question = "ask: 2 bitmaps in " + Folder +
                               " differ from this sprite file's frames (edited?). Replace "
                               "them?\nUnits-001.img.bmp\nUnits-002.msk.bmp";
  const struct {
    const char* Name;
    bool Reply;
    int CancelAtYield;
    CommandOutcome Outcome;
    Events Log;
  } rows[] = {
      {"no", false, 0, CommandOutcome::NothingDone,
       Joined(Checking(3), {question, "Started(export, idle)", "Exporting aborted!"})},
      {"cancelled while comparing", true, 2, CommandOutcome::NothingDone,
       Events{"Started(export, busy)", "Loading sprite file...", "Checking sprite 1 of 3", "yield",
              "Checking sprite 2 of 3", "yield", "Exporting aborted!"}},
      {"yes", true, 0, CommandOutcome::Succeeded,
       Joined(Checking(3), {question, "Exporting sprite 2 of 3", "yield", "saving begins",
                            "Exporting sprite 3 of 3", "yield", "Started(export, idle)",
                            "Exporting successful!"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    MakeEarlierExport(MakeSprite(3));
    // The unedited bitmaps keep a time of their own if they are not written again.
    for (const char* name : {"Units-000.img.bmp", "Units-001.msk.bmp"}) {
      test::SetModifiedEarlier(Bitmap(name), std::chrono::minutes(10));
    }
    const auto kept = std::filesystem::last_write_time(Bitmap("Units-000.img.bmp"));
    Edit("Units-001.img.bmp");
    Edit("Units-002.msk.bmp", 100);
    const std::map<std::string, std::vector<std::uint8_t>> before = [&] {
      std::map<std::string, std::vector<std::uint8_t>> files;
      for (const std::string& name : Names()) files[name] = ReadBytes(Bitmap(name));
      return files;
    }();
    FakeFrontEnd frontEnd;
    frontEnd.EditedAnswer = row.Reply;
    frontEnd.CancelAtYield = row.CancelAtYield;

    EXPECT_EQ(RunExport(Sprite, Folder, frontEnd), row.Outcome);

    EXPECT_EQ(frontEnd.Log, row.Log);
    if (row.Outcome == CommandOutcome::Succeeded) {
      EXPECT_TRUE(HoldsTheExport());
    } else {
      for (const auto& [name, bytes] : before) EXPECT_EQ(ReadBytes(Bitmap(name)), bytes) << name;
    }
    EXPECT_EQ(std::filesystem::last_write_time(Bitmap("Units-000.img.bmp")), kept);
  }
}

// No question where no edit can be lost: over the export's own bitmaps, over bitmaps that
// were modified no later than the sprite file (imported since), and where the export's
// names are new; names that are not the export's are left alone.
TEST_F(ExportOverBitmapsTest, NoQuestionWhereNoEditIsLost) {
  const auto setTime = [&](const std::string& Name, std::chrono::seconds FromSprite) {
    std::filesystem::last_write_time(Bitmap(Name),
                                     std::filesystem::last_write_time(Sprite) + FromSprite);
  };
  const struct {
    const char* Name;
    std::function<void()> Prepare;
    std::vector<std::string> Others;  // names beside the export's that stay as they are
  } rows[] = {
      {"its own unedited bitmaps", [] {}, {}},
      {"edited and imported since",
       [&] {
         Edit("Units-001.img.bmp");
         setTime("Units-001.img.bmp", -std::chrono::seconds(60));
       },
       {}},
      {"edited when the sprite file was saved",
       [&] {
         Edit("Units-002.msk.bmp");
         setTime("Units-002.msk.bmp", std::chrono::seconds(0));
       },
       {}},
      {"other names only",
       [&] {
         std::filesystem::remove(Bitmap("Units-001.img.bmp"));
         // PNG names too, of no frame of the sprite file: none that the import would take
         // beside the BMP export's.
         for (const char* name :
              {"Units-0001.img.bmp", "Other-001.img.bmp", "Units-001.img.bmp.bak",
               "Units-003.img.bmp", "Units-0001.img.png", "Units-003.msk.png"}) {
           WriteBytes(Bitmap(name), {1, 2, 3});
         }
       },
       {"Other-001.img.bmp", "Units-0001.img.bmp", "Units-0001.img.png", "Units-001.img.bmp.bak",
        "Units-003.img.bmp", "Units-003.msk.png"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    MakeEarlierExport(MakeSprite(3));
    row.Prepare();
    FakeFrontEnd frontEnd;
    EXPECT_EQ(RunExport(Sprite, Folder, frontEnd), CommandOutcome::Succeeded);
    for (const std::string& event : frontEnd.Log) EXPECT_FALSE(event.starts_with("ask:")) << event;
    std::vector<std::string> expected = row.Others;
    for (const auto& entry : Exported) {
      expected.push_back(entry.first);
      EXPECT_EQ(ReadBytes(Bitmap(entry.first)), entry.second) << entry.first;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);
  }
}

// Another letter case of an export's name is the same file where the file system compares
// names so (Windows), and another file elsewhere.
TEST_F(ExportOverBitmapsTest, ANameInAnotherCaseIsTheExportsWhereNamesIgnoreCase) {
  std::filesystem::remove(Bitmap("Units-001.img.bmp"));
  WriteBytes(Bitmap("units-001.IMG.bmp"), {1, 2, 3});
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd),
            NamesIgnoreCase ? CommandOutcome::NothingDone : CommandOutcome::Succeeded);
  const std::string asked = "ask: 1 bitmaps in " + Folder +
                            " differ from this sprite file's frames (edited?). Replace them?\n" +
                            "Units-001.img.bmp";
  EXPECT_EQ(Contains(FrontEnd.Log, asked), NamesIgnoreCase);
  if (!NamesIgnoreCase) {
    EXPECT_EQ(FrontEnd.Log.back(), "Exporting successful!");
    EXPECT_EQ(ReadBytes(Bitmap("units-001.IMG.bmp")), (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

// The question names the first ten bitmaps and counts the others.
TEST_F(ExportOverBitmapsTest, TheQuestionNamesTenBitmaps) {
  MakeEarlierExport(MakeSprite(12));
  for (int i = 0; i < 12; ++i)
    Edit("Units-0" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".msk.bmp");
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::NothingDone);
  std::string asked = "ask: 12 bitmaps in " + Folder +
                      " differ from this sprite file's frames (edited?). Replace them?";
  for (int i = 0; i < 10; ++i) asked += "\nUnits-00" + std::to_string(i) + ".msk.bmp";
  EXPECT_TRUE(Contains(FrontEnd.Log, asked + "\n... and 2 more"));
}

// Bitmaps of several pieces, one frame written side by side (the mask's pieces compared on
// the worker thread) and one in pieces ahead: a change in any piece, or a length of its own,
// is found, and the earlier export's bytes are no change.
TEST_F(ExportOverBitmapsTest, LargeBitmapsAreComparedPieceByPiece) {
  SpriteFile file = MakeSprite(0);
  for (const auto& [width, height] : {std::pair{700, 500}, std::pair{601, 500}, std::pair{5, 4}}) {
    const ImageMaskPair pictures = MakePictures(width, height, width);
    file.Frames.push_back(EncodePictures(pictures.Image, &pictures.Mask));
  }
  file.Header.FrameDataStart = 12 + 4 * 4;
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  ASSERT_TRUE(BitmapsSideBySide(700, 500));
  ASSERT_FALSE(BitmapsSideBySide(601, 500));
  ASSERT_EQ(BitmapPieceCount(700, 500), 3);
  MakeEarlierExport(file);

  FakeFrontEnd unchanged;
  EXPECT_EQ(RunExport(Sprite, Folder, unchanged), CommandOutcome::Succeeded);
  EXPECT_EQ(unchanged.Log, Joined(Checking(3), {"Started(export, idle)", "Exporting successful!"}));

  Edit("Units-000.msk.bmp");  // its last piece, on the worker
  Edit("Units-000.img.bmp", Exported["Units-000.img.bmp"].size() / 2);   // its second piece
  Edit("Units-001.img.bmp", Exported["Units-001.img.bmp"].size() - 60);  // its first piece
  std::vector<std::uint8_t> shorter = Exported["Units-002.msk.bmp"];
  shorter.pop_back();
  WriteBytes(Bitmap("Units-002.msk.bmp"), shorter);
  FakeFrontEnd edited;
  edited.EditedAnswer = true;
  EXPECT_EQ(RunExport(Sprite, Folder, edited), CommandOutcome::Succeeded);
  EXPECT_TRUE(Contains(edited.Log, "ask: 4 bitmaps in " + Folder +
                                       " differ from this sprite file's frames (edited?). "
                                       "Replace them?\nUnits-000.img.bmp\nUnits-000.msk.bmp\n"
                                       "Units-001.img.bmp\nUnits-002.msk.bmp"));
  EXPECT_TRUE(HoldsTheExport());
}

// A frame of Width x Height positions, each a pixel of its own colour and of either mask
// flag: pictures that compress to little less than their bitmaps.
SpriteFrame NoisyFrame(std::int32_t Width, std::int32_t Height) {
  ImageMaskPair pictures = MakePictures(Width, Height, 0);
  std::uint32_t state = 12345;
  for (std::int32_t y = 0; y < Height; ++y) {
    for (std::int32_t x = 0; x < Width; ++x) {
      state = state * 1103515245u + 12345u;
      const auto word = static_cast<SpritePixel>((state >> 12) & 0x7FFF);
      pictures.Image.At(y, x) = PixelToBgr(word == KeyColour ? word + 1 : word);
      pictures.Mask.At(y, x) = (state >> 28) % 2 == 0 ? WhiteBgr : BlackBgr;
    }
  }
  return EncodePictures(pictures.Image, &pictures.Mask);
}

// The last modification time of each file in Folder, by name.
std::map<std::string, std::filesystem::file_time_type> TimesIn(const std::string& Folder) {
  std::map<std::string, std::filesystem::file_time_type> times;
  for (const auto& entry : std::filesystem::directory_iterator(Folder))
    times[entry.path().filename().string()] = entry.last_write_time();
  return times;
}

// A PNG export over its own earlier PNG export compares each PNG file with the one its writer
// makes: over its own files it asks nothing and writes nothing. An edit in a middle piece of
// a PNG of several pieces, one in the mask's compared on the worker thread, a PNG longer than
// its own and one shorter are asked about; No writes nothing, Yes replaces them.
TEST_F(ExportOverBitmapsTest, APngExportComparesWithThePngFilesItWouldWrite) {
  SpriteFile file = MakeSprite(0);
  file.Frames = {NoisyFrame(700, 500), MakeFrame(1), MakeFrame(2), MakeFrame(3)};
  file.Header.FrameDataStart = 12 + 4 * 5;
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  ASSERT_TRUE(BitmapsSideBySide(700, 500));
  MakeEarlierExport(file, ExportFormat::Png);
  ASSERT_GT(Exported["Units-000.img.png"].size(), 2 * PngPieceBytes);
  const auto times = TimesIn(Folder);

  FakeFrontEnd unchanged;
  EXPECT_EQ(RunExport(Sprite, Folder, unchanged, ExportFormat::Png), CommandOutcome::Succeeded);
  EXPECT_EQ(unchanged.Log, Joined(Checking(4), {"Started(export, idle)", "Exporting successful!"}));
  EXPECT_EQ(TimesIn(Folder), times);
  EXPECT_TRUE(HoldsTheExport());

  const std::string question = "ask: 4 bitmaps in " + Folder +
                               " differ from this sprite file's frames (edited?). Replace them?"
                               "\nUnits-000.img.png\nUnits-000.msk.png\nUnits-001.img.png"
                               "\nUnits-002.msk.png";
  const struct {
    const char* Name;
    bool Reply;
    CommandOutcome Outcome;
    Events Log;
  } rows[] = {
      {"no", false, CommandOutcome::NothingDone,
       Joined(Checking(4), {question, "Started(export, idle)", "Exporting aborted!"})},
      {"yes", true, CommandOutcome::Succeeded,
       Joined(Checking(4), {question, "Exporting sprite 1 of 4", "yield", "Exporting sprite 2 of 4",
                            "yield", "saving begins", "Exporting sprite 3 of 4", "yield",
                            "Started(export, idle)", "Exporting successful!"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each made anew from the earlier export's bytes, as the row before may have left it.
    const auto change = [&](const std::string& Name, const auto& How) {
      std::vector<std::uint8_t> bytes = Exported[Name];
      How(bytes);
      WriteBytes(Bitmap(Name), bytes);
    };
    change("Units-000.img.png", [](auto& Bytes) { Bytes[Bytes.size() / 2] ^= 0x5A; });
    change("Units-000.msk.png", [](auto& Bytes) { Bytes.back() ^= 0x5A; });  // IEND's CRC
    change("Units-001.img.png", [](auto& Bytes) { Bytes.push_back(0); });
    change("Units-002.msk.png", [](auto& Bytes) { Bytes.pop_back(); });
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const std::string& name : Names()) before[name] = ReadBytes(Bitmap(name));
    FakeFrontEnd frontEnd;
    frontEnd.EditedAnswer = row.Reply;

    EXPECT_EQ(RunExport(Sprite, Folder, frontEnd, ExportFormat::Png), row.Outcome);

    EXPECT_EQ(frontEnd.Log, row.Log);
    if (row.Outcome == CommandOutcome::Succeeded) {
      EXPECT_TRUE(HoldsTheExport());
    } else {
      for (const auto& [name, bytes] : before) EXPECT_EQ(ReadBytes(Bitmap(name)), bytes) << name;
    }
    for (const char* name : {"Units-001.msk.png", "Units-003.img.png", "Units-003.msk.png"})
      EXPECT_EQ(TimesIn(Folder).at(name), times.at(name)) << name;
  }
}

// An export beside files of the same frames in the other format would leave frames that the
// import refuses (their image or mask in both formats): it is refused before anything is
// written, in a report that names those files, with no question; none of them is removed.
TEST_F(ExportOverBitmapsTest, AnExportBesideTheOtherFormatsFilesIsRefusedNamingThem) {
  const auto names = [](int Frames, const char* Extension) {
    std::vector<std::string> list;
    for (int i = 0; i < Frames; ++i) {
      for (const char* kind : {".img", ".msk"}) {
        list.push_back("Units-0" + std::string(i < 10 ? "0" : "") + std::to_string(i) + kind +
                       Extension);
      }
    }
    return list;
  };
  const struct {
    const char* Name;
    int Frames;
    ExportFormat Earlier, Now;
    std::vector<std::string> Added;  // beside the earlier export
    std::vector<std::string> Named;  // in the report
    const char* Other;
    std::string More;
  } rows[] = {
      {"png over a bmp export",
       3,
       ExportFormat::Bmp,
       ExportFormat::Png,
       {},
       names(3, ".bmp"),
       "BMP",
       ""},
      {"bmp over a png export",
       3,
       ExportFormat::Png,
       ExportFormat::Bmp,
       {},
       names(3, ".png"),
       "PNG",
       ""},
      {"png beside one bmp mask",
       3,
       ExportFormat::Png,
       ExportFormat::Png,
       {"Units-001.msk.bmp"},
       {"Units-001.msk.bmp"},
       "BMP",
       ""},
      {"twelve files",
       6,
       ExportFormat::Bmp,
       ExportFormat::Png,
       {},
       names(5, ".bmp"),
       "BMP",
       ", ... and 2 more"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    MakeEarlierExport(MakeSprite(row.Frames), row.Earlier);
    for (const std::string& name : row.Added) WriteBytes(Bitmap(name), {1, 2, 3});
    std::map<std::string, std::vector<std::uint8_t>> before;
    for (const std::string& name : Names()) before[name] = ReadBytes(Bitmap(name));
    FakeFrontEnd frontEnd;
    frontEnd.EditedAnswer = true;

    EXPECT_EQ(RunExport(Sprite, Folder, frontEnd, row.Now), CommandOutcome::Failed);

    std::string listed;
    for (const std::string& name : row.Named) listed += (listed.empty() ? "" : ", ") + name;
    const std::size_t count = row.Named.size() + (row.More.empty() ? 0 : 2);
    EXPECT_EQ(frontEnd.Log,
              (Events{"Started(export, busy)", "Loading sprite file...",
                      "warning: " + Folder + PathSeparator + row.Named.front() +
                          " caused an error (#58):\nFile already exists: " + Folder + " holds " +
                          std::to_string(count) + " " + row.Other +
                          " files of this sprite file's frames: " + listed + row.More +
                          ". The import refuses a frame in both formats: move them away, or "
                          "export as " +
                          row.Other + ".",
                      "Started(export, idle)"}));
    std::map<std::string, std::vector<std::uint8_t>> after;
    for (const std::string& name : Names()) after[name] = ReadBytes(Bitmap(name));
    EXPECT_EQ(after, before);
  }
}

#ifndef _WIN32
// An export's name that cannot be checked (a link to itself) is a failure, reported before
// anything is written.
TEST_F(ExportOverBitmapsTest, ANameThatCannotBeCheckedIsReportedBeforeAnythingIsWritten) {
  Edit("Units-000.img.bmp");
  std::filesystem::remove(Bitmap("Units-001.img.bmp"));
  std::filesystem::create_symlink("Units-001.img.bmp", Bitmap("Units-001.img.bmp"));
  const std::vector<std::uint8_t> edited = ReadBytes(Bitmap("Units-000.img.bmp"));
  FrontEnd.EditedAnswer = true;
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);
  EXPECT_EQ(FrontEnd.Log,
            (Events{"Started(export, busy)", "Loading sprite file...",
                    "warning: " + Folder + " caused an error (#75):\nPath/File access error",
                    "Started(export, idle)"}));
  EXPECT_EQ(ReadBytes(Bitmap("Units-000.img.bmp")), edited);
}
#endif

// The PNG export writes each bitmap's picture as the PNG that BitmapToPng makes of it, for
// frames of each of the decoder's three ways: bitmaps in one piece, in pieces decoded ahead,
// and of 1 MiB and more, the mask's written on the worker thread beside the image's.
TEST_F(ExportTest, PngFilesHoldTheBitmapsPicturesForFramesOfEverySize) {
  SpriteFile file = MakeSprite(0);
  // One piece; one and two pieces ahead; side by side in three pieces; one piece again.
  for (const auto& [width, height] : {std::pair{7, 5}, std::pair{301, 90}, std::pair{400, 500},
                                      std::pair{620, 610}, std::pair{2, 3}}) {
    const ImageMaskPair pictures = MakePictures(width, height, width);
    file.Frames.push_back(EncodePictures(pictures.Image, &pictures.Mask));
  }
  file.Header.FrameDataStart = 12 + 4 * 6;
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  WriteSprite(Sprite, file);
  std::filesystem::create_directory(Folder);

  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd, ExportFormat::Png), CommandOutcome::Succeeded);

  EXPECT_EQ(FrontEnd.Log.back(), "Exporting successful!");
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < file.Frames.size(); ++i) {
    SCOPED_TRACE(i);
    const ImageMaskPair pictures = Decode(file.Frames[i]);
    for (const auto& [kind, picture] :
         {std::pair{"img", &pictures.Image}, std::pair{"msk", &pictures.Mask}}) {
      const std::string name = "Units-00" + std::to_string(i) + "." + kind + ".png";
      expected.push_back(name);
      std::vector<std::uint8_t> bitmap;
      SerializeBitmap(*picture, bitmap);
      const std::vector<std::uint8_t> png = ReadBytes(Folder + "/" + name);
      EXPECT_EQ(png, PngOfBitmapFile(bitmap, picture == &pictures.Mask)) << name;
      BitmapImage read;
      EXPECT_EQ(test::ReferenceReadPng(png, name, picture == &pictures.Mask, read), std::nullopt);
      EXPECT_EQ(read, *picture) << name;
    }
  }
  EXPECT_EQ(NamesIn(Folder), expected);
}

// The PNG export's files are named and cleaned up as the bitmaps are: a folder in the way of
// one gives the report naming it with the frames before complete, and the scratch files of a
// killed PNG export beside them go.
TEST_F(ExportTest, PngFilesAreNamedAndCleanedUpAsTheBitmapsAre) {
  WriteSprite(Sprite, MakeSprite(3));
  std::filesystem::create_directory(Folder);
  std::filesystem::create_directory(Folder + "/Units-001.msk.png");
  const struct {
    const char* Name;
    bool Removed;
  } scratch[] = {
      {"Units-000.img.png.~0123456789ab.tmp", true},
      {"Units-007.msk.png.~0123456789ab.tmp", true},
      {"Units-000.img.bmp.~0123456789ab.tmp", false},  // the other format's: not written now
  };
  for (const auto& row : scratch) {
    WriteBytes(Folder + "/" + row.Name, {7});
    Age(Folder + "/" + row.Name);
  }

  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd, ExportFormat::Png), CommandOutcome::Failed);

  const std::string& report = FrontEnd.Log.at(FrontEnd.Log.size() - 2);
  EXPECT_TRUE(report.starts_with("warning: " + Folder + PathSeparator +
                                 "Units-001.msk.png caused an error (#"))
      << report;
  for (const auto& row : scratch) {
    EXPECT_EQ(std::filesystem::exists(Folder + "/" + row.Name), !row.Removed) << row.Name;
  }
  EXPECT_EQ(NamesIn(Folder), (std::vector<std::string>{"Units-000.img.bmp.~0123456789ab.tmp",
                                                       "Units-000.img.png", "Units-000.msk.png",
                                                       "Units-001.img.png", "Units-001.msk.png"}));
  EXPECT_TRUE(std::filesystem::is_directory(Folder + "/Units-001.msk.png"));
}

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(Folder);
    WriteSprite(Sprite, Original);
    OriginalBytes = ReadBytes(Sprite);
  }

  TempFolder Temp;
  std::string Sprite = Temp.Path("Units.spr");
  std::string Backup = Temp.Path("Units.spr.bak");
  std::string Folder = Temp.Path("pics");
  SpriteFile Original = MakeSprite(10);
  std::vector<std::uint8_t> OriginalBytes;
  FakeFrontEnd FrontEnd;
};

TEST_F(ImportTest, ReplacesTheFramesThatHaveBitmaps) {
  const SpriteFrame new0 = MakeFrame(20), new7 = MakeFrame(21);
  WriteBitmapPair(Folder + "/Units-000", new0);
  WriteBitmapPair(Folder + "/Units-007", new7, MaskFile::Left);

  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);

  EXPECT_EQ(
      FrontEnd.Log,
      (Events{"Started(import, busy)", "Loading sprite file...", "yield", "Updating sprite 1 of 10",
              "yield", "Updating sprite 8 of 10", "yield", "saving begins", "Creating backup...",
              "Saving data to file...", "Started(import, idle)", "Importing successful!"}));
  EXPECT_EQ(FrontEnd.Progress, (decltype(FrontEnd.Progress){{1, 10}, {8, 10}}));
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  const SpriteFile result = ReadSpriteFile(Sprite);
  ASSERT_EQ(result.Frames.size(), 10u);
  EXPECT_EQ(result.Frames[0], new0);
  // Frame 7 came without a mask: its pixels carry no flag.
  SpriteFrame unflagged = new7;
  for (FrameRow& row : unflagged.Rows)
    for (std::uint16_t& pixel : row.Pixels) pixel &= ColourBits;
  EXPECT_EQ(result.Frames[7], unflagged);
  for (int i : {1, 2, 3, 4, 5, 6, 8, 9}) EXPECT_EQ(result.Frames[i], Original.Frames[i]) << i;
  EXPECT_EQ(result.Header.FrameOffsets, ComputeFrameOffsets(result));
}

TEST_F(ImportTest, NameFilterAndFrameRange) {
  // Found by the search but not taken: not three digits, the suffix in upper case, another
  // sprite file's bitmap; 012 is beyond frame 9 and ends the loop.
  for (const char* name : {"Units-12a.img.bmp", "Units-004.IMG.BMP", "Other-005.img.bmp",
                           "Units-012.img.bmp", "Units-0123.img.bmp"}) {
    WriteBitmap(Decode(MakeFrame(30)).Image, Folder + "/" + name);
  }
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  for (const std::string& event : FrontEnd.Log)
    EXPECT_FALSE(event.starts_with("Updating sprite")) << event;
  // Nothing replaced, yet the file is backed up and written anew with the same content.
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
}

TEST_F(ImportTest, NumbersComeInAscendingOrderAndMatchIgnoresCase) {
  WriteBitmapPair(Folder + "/units-009", MakeFrame(40));
  WriteBitmapPair(Folder + "/UNITS-003", MakeFrame(41));
  WriteBitmapPair(Folder + "/Units-005", MakeFrame(42));
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  Events updates;
  for (const std::string& event : FrontEnd.Log)
    if (event.starts_with("Updating sprite")) updates.push_back(event);
  EXPECT_EQ(updates, (Events{"Updating sprite 4 of 10", "Updating sprite 6 of 10",
                             "Updating sprite 10 of 10"}));
  EXPECT_EQ(ReadSpriteFile(Sprite).Frames[3], MakeFrame(41));
}

TEST_F(ImportTest, NothingToImport) {
  WriteBitmapPair(Folder + "/Other-000", MakeFrame(1));
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::NothingDone);
  EXPECT_EQ(FrontEnd.Log,
            (Events{"Started(import, busy)", "Loading sprite file...", "Started(import, idle)",
                    "Nothing to import! No matching files found."}));
  EXPECT_FALSE(std::filesystem::exists(Backup));
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
}

TEST_F(ImportTest, ExistingBackupAnswers) {
  const std::vector<std::uint8_t> oldBackup{1, 2, 3};
  // The backup's date and time in the question, local time to the minute.
  const std::string question = "ask: " + Backup + " (saved " +
                               test::LocalMinuteText(test::WinterMoment) +
                               ") already exists. Overwrite existing backup?";
  struct Case {
    const char* Name;
    Answer Reply;
    CommandOutcome Outcome;
    bool BackupReplaced;
    bool SpriteWritten;
  };
  for (const Case& c :
       {Case{"Yes replaces the backup", Answer::Yes, CommandOutcome::Succeeded, true, true},
        Case{"No keeps the backup", Answer::No, CommandOutcome::Succeeded, false, true},
        Case{"Cancel writes nothing", Answer::Cancel, CommandOutcome::NothingDone, false, false}}) {
    SCOPED_TRACE(c.Name);
    WriteSprite(Sprite, Original);
    WriteBytes(Backup, oldBackup);
    test::SetModified(Backup, test::WinterMoment);
    WriteBitmapPair(Folder + "/Units-002", MakeFrame(50));
    FakeFrontEnd frontEnd;
    frontEnd.BackupAnswer = c.Reply;

    EXPECT_EQ(RunImport(Sprite, Folder, frontEnd), c.Outcome);

    EXPECT_TRUE(Contains(frontEnd.Log, question));
    EXPECT_EQ(ReadBytes(Backup), c.BackupReplaced ? OriginalBytes : oldBackup);
    EXPECT_EQ(ReadBytes(Sprite) != OriginalBytes, c.SpriteWritten);
    if (c.Reply == Answer::Cancel) {
      EXPECT_EQ(frontEnd.Log.back(), "Importing aborted!");
      EXPECT_EQ(frontEnd.Log.at(frontEnd.Log.size() - 2), "Started(import, idle)");
    }
  }
}

TEST_F(ImportTest, CancelLeavesEverythingUntouched) {
  WriteBitmapPair(Folder + "/Units-001", MakeFrame(60));
  WriteBitmapPair(Folder + "/Units-002", MakeFrame(61));
  const std::pair<const char*, int> moments[] = {{"right after the search", 1},
                                                 {"after the first frame", 2}};
  for (const auto& [moment, yield] : moments) {
    SCOPED_TRACE(moment);
    FakeFrontEnd frontEnd;
    frontEnd.CancelAtYield = yield;
    EXPECT_EQ(RunImport(Sprite, Folder, frontEnd), CommandOutcome::NothingDone);
    EXPECT_EQ(frontEnd.Log.back(), "Importing aborted!");
    EXPECT_FALSE(Contains(frontEnd.Log, "Started(import, idle)"));
    EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
    EXPECT_FALSE(std::filesystem::exists(Backup));
  }
}

TEST_F(ImportTest, MaskOfAnotherSizeStopsBeforeAnythingIsWritten) {
  WriteBitmapPair(Folder + "/Units-001", MakeFrame(1));
  const ImageMaskPair wrong = MakePictures(9, 9, 0);
  WriteBitmap(wrong.Mask, Folder + "/Units-001.msk.bmp");
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);
  EXPECT_EQ(FrontEnd.Log.at(FrontEnd.Log.size() - 2),
            "warning: " + Folder + PathSeparator +
                "Units-001.img.bmp caused an error (#515):\n"
                "Image and mask dimensions don't match");
  EXPECT_EQ(FrontEnd.Log.back(), "Started(import, idle)");
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
  EXPECT_FALSE(std::filesystem::exists(Backup));
}

TEST_F(ImportTest, EveryRefusedPairIsNamedAndNothingIsWritten) {
  // Five edited frames; the image of frame 2 is 16-bit, the "bitmap" of frame 4 a PNG file,
  // the mask of frame 5 16-bit. Frames 1 and 3 are fine.
  for (const int k : {1, 2, 3, 4, 5})
    WriteBitmapPair(Folder + "/Units-00" + std::to_string(k), MakeFrame(70 + k));
  test::BitmapFields sixteen = test::FieldsFor(3, 2);
  sixteen.biBitCount = 16;
  WriteBytes(Folder + "/Units-002.img.bmp", test::MakeBitmapFile(sixteen, {}));
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png.resize(100, 0);
  WriteBytes(Folder + "/Units-004.img.bmp", png);
  WriteBytes(Folder + "/Units-005.msk.bmp", test::MakeBitmapFile(sixteen, {}));

  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);

  const std::string sixteenBits =
      "Not a true color bitmap: 16 bits per pixel. Save it as a 24-bit (or 32-bit) BMP and "
      "import again.";
  EXPECT_EQ(
      FrontEnd.Log,
      (Events{"Started(import, busy)", "Loading sprite file...", "yield", "Updating sprite 2 of 10",
              "yield", "Updating sprite 3 of 10", "yield", "Updating sprite 4 of 10", "yield",
              "Updating sprite 5 of 10", "yield", "Updating sprite 6 of 10", "yield",
              "warning: " + Folder + PathSeparator + "Units-002.img.bmp caused an error (#514):\n" +
                  sixteenBits + "\n" + Folder + PathSeparator +
                  "Units-004.img.bmp caused an error (#513): Invalid bitmap file: this is "
                  "a PNG file, not a BMP. Save it as a 24-bit BMP under the same name.\n" +
                  Folder + PathSeparator +
                  "Units-005.msk.bmp caused an error (#514): " + sixteenBits,
              "Started(import, idle)"}));
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
  EXPECT_FALSE(std::filesystem::exists(Backup));
}

TEST_F(ImportTest, PicturesInAnotherFormatAreNamedInAWarningAtTheEnd) {
  WriteBitmapPair(Folder + "/Units-000", MakeFrame(80));
  WriteBitmapPair(Folder + "/Units-001", MakeFrame(81), MaskFile::Left);
  WriteBitmapPair(Folder + "/Units-003", MakeFrame(83));
  const std::vector<std::uint8_t> other = {1, 2, 3};
  WriteBytes(Folder + "/Units-001.msk.GIF", other);  // frame 1 has no mask bitmap
  WriteBytes(Folder + "/Units-002.img.tif", other);  // frame 2 has no image bitmap
  WriteBytes(Folder + "/units-006.IMG.webp", other);
  // Not named: a frame that has its bitmap, a number beyond the last frame, another sprite
  // file's picture, an extension of no picture format.
  for (const char* name :
       {"Units-003.img.jpg", "Units-042.img.gif", "Other-004.img.gif", "Units-005.img.txt"}) {
    WriteBytes(Folder + "/" + name, other);
  }

  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Warned);

  const std::string lead =
      "warning: These files were not imported because they are not BMP or PNG files: " + Folder +
      PathSeparator;
  const Events ending(FrontEnd.Log.end() - 3, FrontEnd.Log.end());
  EXPECT_EQ(ending,
            (Events{"Started(import, idle)", "Importing successful!",
                    lead + "Units-001.msk.GIF, " + Folder + PathSeparator + "Units-002.img.tif, " +
                        Folder + PathSeparator + "units-006.IMG.webp"}));
  const SpriteFile result = ReadSpriteFile(Sprite);
  EXPECT_EQ(result.Frames[0], MakeFrame(80));
  EXPECT_EQ(result.Frames[3], MakeFrame(83));
  EXPECT_EQ(result.Frames[2], Original.Frames[2]);

  // With no image bitmap left the import has nothing to do, and still says why; the JPEG
  // of frame 3 is now its only image, and the mask of frame 1 belongs to no image.
  for (const char* name : {"Units-000", "Units-001", "Units-003"}) {
    std::filesystem::remove(Folder + "/" + name + ".img.bmp");
  }
  FakeFrontEnd again;
  EXPECT_EQ(RunImport(Sprite, Folder, again), CommandOutcome::Warned);
  EXPECT_EQ(again.Log,
            (Events{"Started(import, busy)", "Loading sprite file...", "Started(import, idle)",
                    "Nothing to import! No matching files found.",
                    lead + "Units-002.img.tif, " + Folder + PathSeparator + "Units-003.img.jpg, " +
                        Folder + PathSeparator + "units-006.IMG.webp"}));
}

TEST_F(ImportTest, PngPairsAndPairsOfBothFormatsReplaceTheirFrames) {
  const auto pictures = [](int k) { return Decode(MakeFrame(90 + k)); };
  WritePng(pictures(0).Image, Folder + "/Units-000.img.png", false);
  WritePng(pictures(0).Mask, Folder + "/Units-000.msk.png", true);
  WritePng(pictures(3).Image, Folder + "/Units-003.img.png", false);
  WriteBitmap(pictures(3).Mask, Folder + "/Units-003.msk.bmp");
  WriteBitmap(pictures(5).Image, Folder + "/Units-005.img.bmp");
  WritePng(pictures(5).Mask, Folder + "/Units-005.msk.png", true);
  WritePng(pictures(8).Image, Folder + "/Units-008.img.png", false);  // no mask
  // Found by the search but not taken, as with BMP names.
  for (const char* name : {"Units-004.IMG.PNG", "Units-12a.img.png"}) {
    WritePng(pictures(4).Image, Folder + "/" + name, false);
  }

  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);

  EXPECT_EQ(FrontEnd.Progress, (decltype(FrontEnd.Progress){{1, 10}, {4, 10}, {6, 10}, {9, 10}}));
  EXPECT_EQ(FrontEnd.Log.back(), "Importing successful!");
  const SpriteFile result = ReadSpriteFile(Sprite);
  for (const int k : {0, 3, 5}) EXPECT_EQ(result.Frames[k], MakeFrame(90 + k)) << k;
  SpriteFrame unflagged = MakeFrame(98);
  for (FrameRow& row : unflagged.Rows)
    for (std::uint16_t& pixel : row.Pixels) pixel &= ColourBits;
  EXPECT_EQ(result.Frames[8], unflagged);
  EXPECT_EQ(result.Frames[4], Original.Frames[4]);
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
}

TEST_F(ImportTest, AnImageOrAMaskInBothFormatsIsRefusedAndNothingIsWritten) {
  for (const int k : {1, 2, 4})
    WriteBitmapPair(Folder + "/Units-00" + std::to_string(k), MakeFrame(k));
  WritePng(Decode(MakeFrame(2)).Image, Folder + "/Units-002.img.png", false);
  WritePng(Decode(MakeFrame(4)).Mask, Folder + "/Units-004.msk.png", true);

  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);

  const std::string folder = Folder + PathSeparator;
  EXPECT_EQ(FrontEnd.Log,
            (Events{"Started(import, busy)", "Loading sprite file...", "yield",
                    "Updating sprite 2 of 10", "yield", "Updating sprite 5 of 10", "yield",
                    "warning: " + folder +
                        "Units-002.img.bmp caused an error (#58):\nFile already exists: frame 002 "
                        "has an image in both formats, Units-002.img.bmp and Units-002.img.png. "
                        "Keep the one you edited and import again.\n" +
                        folder +
                        "Units-004.img.bmp caused an error (#58): File already exists: frame 004 "
                        "has a mask in both formats, Units-004.msk.bmp and Units-004.msk.png. Keep "
                        "the one you edited and import again.",
                    "Started(import, idle)"}));
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
  EXPECT_FALSE(std::filesystem::exists(Backup));
}

TEST_F(ImportTest, MoreThanAThousandNamesFailBeforeAnyFrame) {
  char name[32];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "/Units-%03d.img.bmp", i);
    WriteBytes(Folder + name, {});
  }
  WriteBytes(Folder + "/Units-abc.img.bmp", {});
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);
  EXPECT_EQ(FrontEnd.Log, (Events{"Started(import, busy)", "Loading sprite file...",
                                  "warning: Palimor caused an error (#9):\nSubscript out of "
                                  "range\nwhile searching " +
                                      Folder,
                                  "Started(import, idle)"}));
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
}

TEST_F(ImportTest, ExportThenImportGivesTheSameFile) {
  EXPECT_EQ(RunExport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  FakeFrontEnd importing;
  EXPECT_EQ(RunImport(Sprite, Folder, importing), CommandOutcome::Succeeded);
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
}

// A picture pair of random colours, a quarter of its positions without a pixel and a third
// of the others flagged.
ImageMaskPair SpeckledPictures(std::int32_t Width, std::int32_t Height, std::uint32_t Seed) {
  ImageMaskPair pair = MakePictures(Width, Height, 0);
  std::uint32_t state = Seed;
  const auto next = [&] {
    state = state * 1103515245 + 12345;
    return state >> 8;
  };
  for (std::size_t i = 0; i < pair.Image.Grid.size(); ++i) {
    const std::uint32_t draw = next();
    if (draw % 4 == 0) {
      pair.Image.Grid[i] = KeyColourBgr;
      pair.Mask.Grid[i] = BlackBgr;
      continue;
    }
    pair.Image.Grid[i] =
        BgrPixel{static_cast<std::uint8_t>(draw >> 2), static_cast<std::uint8_t>(draw >> 10),
                 static_cast<std::uint8_t>(draw >> 18)};
    pair.Mask.Grid[i] = (draw >> 1) % 3 == 0 ? WhiteBgr : BlackBgr;
  }
  return pair;
}

// The sprite file exported in PNG imports back to the same bytes, and so does every mix of
// the two formats' files: each frame's image from one export and its mask from the other.
// Frames of each of the export's ways of writing and of the import's of reading (in parts on
// both threads for the large ones).
TEST_F(ImportTest, APngExportAndEveryMixOfTheFormatsImportToTheSameFile) {
  SpriteFile file = MakeSprite(0);
  std::uint32_t seed = 1;
  for (const auto& [width, height] : {std::pair{7, 5}, std::pair{1, 1}, std::pair{301, 90},
                                      std::pair{620, 610}, std::pair{9, 300}}) {
    const ImageMaskPair pictures = SpeckledPictures(width, height, seed++);
    file.Frames.push_back(EncodePictures(pictures.Image, &pictures.Mask));
  }
  file.Header.FrameDataStart = 12 + 4 * 6;
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  WriteSprite(Sprite, file);
  OriginalBytes = ReadBytes(Sprite);
  const std::string bmp = Temp.Path("bmp"), png = Temp.Path("png");
  ASSERT_EQ(RunExport(Sprite, bmp, FrontEnd), CommandOutcome::Succeeded);
  ASSERT_EQ(RunExport(Sprite, png, FrontEnd, ExportFormat::Png), CommandOutcome::Succeeded);

  const struct {
    const char* Name;
    const std::string& ImageFrom;
    const char* ImageExtension;
    const std::string& MaskFrom;
    const char* MaskExtension;
  } rows[] = {
      {"PNG pairs", png, "png", png, "png"},
      {"PNG images, BMP masks", png, "png", bmp, "bmp"},
      {"BMP images, PNG masks", bmp, "bmp", png, "png"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directory(Folder);
    for (std::size_t i = 0; i < file.Frames.size(); ++i) {
      const std::string stem = "/Units-00" + std::to_string(i);
      for (const auto& [kind, from, extension] :
           {std::tuple{".img.", &row.ImageFrom, row.ImageExtension},
            std::tuple{".msk.", &row.MaskFrom, row.MaskExtension}}) {
        std::filesystem::copy_file(*from + stem + kind + extension,
                                   Folder + stem + kind + extension);
      }
    }
    std::filesystem::remove(Backup);
    FakeFrontEnd importing;
    EXPECT_EQ(RunImport(Sprite, Folder, importing), CommandOutcome::Succeeded);
    EXPECT_EQ(importing.Log.back(), "Importing successful!");
    EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
    EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  }
}

// Scratch files of a killed run beside the sprite file and its backup go when the import
// writes them; young ones (perhaps of a run at work) and those of other files stay.
TEST_F(ImportTest, RemovesTheStaleScratchFilesOfItsFiles) {
  WriteBitmapPair(Folder + "/Units-002", MakeFrame(80));
  const struct {
    const char* Name;
    bool Stale;
    bool Removed;
  } rows[] = {
      {"Units.spr.~0123456789ab.tmp", true, true},
      {"Units.spr.bak.~ba9876543210.tmp", true, true},
      {"Units.spr.~00000000000f.tmp", false, false},
      {"Other.spr.~0123456789ab.tmp", true, false},
      {"UNITS.SPR.~0123456789ac.tmp", true, NamesIgnoreCase},
#ifndef _WIN32
      // Not a name the program makes. On Windows it is the first row's file again: names
      // there compare without regard to case.
      {"Units.spr.~0123456789AB.tmp", true, false},
#endif
  };
  for (const auto& row : rows) {
    WriteBytes(Temp.Path(row.Name), {7});
    if (row.Stale) Age(Temp.Path(row.Name));
  }
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  for (const auto& row : rows) {
    EXPECT_EQ(std::filesystem::exists(Temp.Path(row.Name)), !row.Removed) << row.Name;
  }
}

// A run killed after making the backup and before putting the new file in place leaves the
// sprite path and the backup as two names of the old file. The next import keeps that
// backup, and leaves no scratch name behind (renaming one name of a file over another of
// the same file does nothing).
TEST_F(ImportTest, ABackupThatIsTheOldFileItselfIsKept) {
  WriteBitmapPair(Folder + "/Units-002", MakeFrame(100));
  std::filesystem::create_hard_link(Sprite, Backup);
  FrontEnd.BackupAnswer = Answer::Yes;
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  EXPECT_NE(ReadBytes(Sprite), OriginalBytes);
  EXPECT_EQ(Temp.Names(), (std::vector<std::string>{"Units.spr", "Units.spr.bak", "pics"}));
}

// A backup step that failed or was stopped leaves the backup's scratch name as a second name
// of the old sprite file, with that file's times however young the name is: the next import
// removes it (and a second name of the backup, which the old file becomes with a later
// import), and the read-only sprite file keeps its attribute. A young scratch file of the
// backup's own name stays: it may belong to a run at work.
TEST_F(ImportTest, RemovesTheSecondNamesThatABackupStepLeft) {
  namespace fs = std::filesystem;
  WriteBitmapPair(Folder + "/Units-002", MakeFrame(80));
  WriteBytes(Backup, {7, 7});
  fs::create_hard_link(Sprite, Temp.Path("Units.spr.bak.~0123456789ab.tmp"));
  fs::create_hard_link(Backup, Temp.Path("Units.spr.bak.~ba9876543210.tmp"));
  WriteBytes(Temp.Path("Units.spr.bak.~00000000000f.tmp"), {1});
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions(Sprite, readOnly);

  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  EXPECT_EQ(Temp.Names(), (std::vector<std::string>{"Units.spr", "Units.spr.bak",
                                                    "Units.spr.bak.~00000000000f.tmp", "pics"}));
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  for (const std::string& path : {Sprite, Backup}) {
    SCOPED_TRACE(path);
#ifdef _WIN32
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
#else
    EXPECT_EQ(fs::status(path).permissions(), readOnly);
#endif
  }
}

// Paths of more than 300 characters, as deep folders give them (named the long way round,
// "/./"): the export creates its bitmap folder there, and the import of its bitmaps gives
// the same file back and keeps the old one as the backup, with no scratch file left.
TEST_F(ImportTest, ExportAndImportWithPathsOfMoreThanThreeHundredCharacters) {
  namespace fs = std::filesystem;
  const test::DeepFolders folders(
      Temp, {std::string(60, 'a'), std::string(60, 'b'), std::string(60, 'c'), std::string(60, 'd'),
             std::string(60, 'e')});
  const std::string deep = folders.Deepest();
  fs::create_directories(test::Utf8Path(deep));
  const std::string sprite = deep + PathSeparator + "Units.spr";
  const std::string pics = deep + "/./pics";
  WriteSprite(sprite, Original);
  FakeFrontEnd exporting;

  ASSERT_EQ(RunExport(sprite, pics, exporting), CommandOutcome::Succeeded);
  EXPECT_TRUE(Contains(exporting.Log, "folder created"));
  const std::string image = deep + PathSeparator + "pics" + PathSeparator + "Units-009.img.bmp";
  ASSERT_GE(image.size(), 300u);
  EXPECT_TRUE(fs::exists(test::Utf8Path(image)));
  EXPECT_EQ(RunImport(sprite, pics, FrontEnd), CommandOutcome::Succeeded);
  EXPECT_EQ(ReadBytes(sprite), OriginalBytes);
  EXPECT_EQ(ReadBytes(sprite + ".bak"), OriginalBytes);
  // Listed by the file layer: std::filesystem cannot list such a folder on Windows.
  const auto any = [](std::string_view) { return true; };
  std::vector<std::string> names = ListPlainFiles(deep, any);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Units.spr", "Units.spr.bak"}));
  EXPECT_EQ(ListPlainFiles(deep + "/pics", any).size(), 20u);
}

#ifdef _WIN32
// Another program holds the sprite file or its backup open and shares too little for what
// the import must do with it (Windows, and wine, also refuse to replace a file that is open
// at all): the report says that another program may have the file open, the sprite file is
// as it was, so is the backup unless only the last step was refused (the backup is the old
// file then), and no scratch file is left, the backup's second name of the old file least of
// all. Once the file is free again, the import goes through.
TEST_F(ImportTest, AFileThatAnotherProgramHoldsOpenIsNamedInTheReport) {
  WriteBitmapPair(Folder + "/Units-002", MakeFrame(80));
  const std::vector<std::uint8_t> oldBackup{7, 7, 7};
  const DWORD everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const struct {
    const char* Name;
    bool HoldBackup;
    DWORD Share;
    bool BackupMade;
  } rows[] = {
      {"the sprite file, nothing shared: the load fails", false, 0, false},
      {"the sprite file, reading shared: the backup step fails first", false, FILE_SHARE_READ,
       false},
      {"the sprite file, all but deletion shared", false, FILE_SHARE_READ | FILE_SHARE_WRITE,
       false},
      {"the sprite file, everything shared: its replacement fails", false, everything, true},
      {"the backup, reading shared: its replacement fails", true, FILE_SHARE_READ, false},
  };
  // Followed by the step that failed and its file.
  const std::string report =
      "warning: Palimor caused an error (#70):\n"
      "Permission denied. Another program may have the file open.\nwhile ";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // A backup made by the row before is a second name of the sprite file.
    std::filesystem::remove(Backup);
    WriteSprite(Sprite, Original);
    WriteBytes(Backup, oldBackup);
    FakeFrontEnd frontEnd;
    const HANDLE held =
        CreateFileW(test::Utf8Path(row.HoldBackup ? Backup : Sprite).c_str(), GENERIC_READ,
                    row.Share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const CommandOutcome outcome = RunImport(Sprite, Folder, frontEnd);
    CloseHandle(held);

    EXPECT_EQ(outcome, CommandOutcome::Failed);
    EXPECT_TRUE(std::any_of(frontEnd.Log.begin(), frontEnd.Log.end(),
                            [&](const std::string& Event) { return Event.starts_with(report); }))
        << frontEnd.Log.at(frontEnd.Log.size() - 2);
    EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
    EXPECT_EQ(ReadBytes(Backup), row.BackupMade ? OriginalBytes : oldBackup);
    EXPECT_EQ(Temp.Names(), (std::vector<std::string>{"Units.spr", "Units.spr.bak", "pics"}));
  }
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  EXPECT_NE(ReadBytes(Sprite), OriginalBytes);
}

// A reader that holds the sprite file open for a moment, sharing everything, as the frames
// window does while it reads a frame, makes the replacement wait rather than fail: here the
// file is held from the start of the save until 100 ms later.
TEST_F(ImportTest, AReaderThatHoldsTheSpriteFileForAMomentIsWaitedFor) {
  WriteBitmapPair(Folder + "/Units-002", MakeFrame(80));
  struct HoldingFrontEnd : FakeFrontEnd {
    void SavingBegins() override {
      FakeFrontEnd::SavingBegins();
      Held = CreateFileW(Path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      Release = std::thread([this] {
        Sleep(100);
        CloseHandle(Held);
      });
    }
    std::wstring Path;
    HANDLE Held = INVALID_HANDLE_VALUE;
    std::thread Release;
  } frontEnd;
  frontEnd.Path = test::Utf8Path(Sprite).wstring();
  const CommandOutcome outcome = RunImport(Sprite, Folder, frontEnd);
  ASSERT_TRUE(frontEnd.Release.joinable());
  frontEnd.Release.join();
  EXPECT_NE(frontEnd.Held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(outcome, CommandOutcome::Succeeded) << frontEnd.Log.at(frontEnd.Log.size() - 2);
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  EXPECT_NE(ReadBytes(Sprite), OriginalBytes);
}
#endif

#ifndef _WIN32
// Links to themselves, permission bits and a process killed at its file size limit are
// POSIX's.

// A file or folder of the program's kind that cannot be checked: a link to itself, which
// the system cannot resolve (too many levels of links). Root passes every permission test,
// this one it cannot.
void MakeLinkLoop(const std::string& Path) {
  std::filesystem::create_symlink(std::filesystem::path(Path).filename(), Path);
}

bool HasScratchFile(const std::vector<std::string>& Names) {
  return std::any_of(Names.begin(), Names.end(),
                     [](const std::string& Name) { return Name.ends_with(".tmp"); });
}

// A mask, a backup or a bitmap folder that is there but cannot be checked is a failure
// with the error report, never taken for one that is missing: the import would drop the
// mask, lose the kept backup, or say there is nothing to import.
TEST_F(ImportTest, WhatCannotBeCheckedIsAFailureNotAMissingFile) {
  WriteBitmapPair(Folder + "/Units-001", MakeFrame(70), MaskFile::Left);
  WriteBytes(Backup, {1, 2, 3});
  const std::string loop = Temp.Path("loop");
  MakeLinkLoop(loop);
  MakeLinkLoop(Folder + "/Units-001.msk.bmp");
  const struct {
    const char* Name;
    std::string BitmapFolder;
    std::string Source;
  } rows[] = {
      {"mask", Folder, Folder + "/Units-001.img.bmp"},
      {"bitmap folder", loop, loop},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    FakeFrontEnd frontEnd;
    frontEnd.BackupAnswer = Answer::No;
    EXPECT_EQ(RunImport(Sprite, row.BitmapFolder, frontEnd), CommandOutcome::Failed);
    EXPECT_EQ(frontEnd.Log.at(frontEnd.Log.size() - 2),
              "warning: " + row.Source + " caused an error (#75):\nPath/File access error");
    EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
    EXPECT_EQ(ReadBytes(Backup), (std::vector<std::uint8_t>{1, 2, 3}));
  }

  // A backup that cannot be checked: the answer "keep it" must not lose it.
  std::filesystem::remove(Folder + "/Units-001.msk.bmp");
  std::filesystem::remove(Backup);
  MakeLinkLoop(Backup);
  FrontEnd.BackupAnswer = Answer::No;
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Failed);
  EXPECT_EQ(FrontEnd.Log.at(FrontEnd.Log.size() - 2),
            "warning: Palimor caused an error (#75):\nPath/File access error\nwhile making the "
            "backup " +
                Backup);
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
  EXPECT_TRUE(std::filesystem::is_symlink(Backup));
  EXPECT_FALSE(HasScratchFile(Temp.Names()));
}

// A kill while the new sprite file is written (here: the process passes its file size
// limit, which kills it) leaves the old file under the sprite path, whole.
TEST_F(ImportTest, AKillWhileSavingLeavesTheOldSpriteFile) {
  const ImageMaskPair big = MakePictures(60, 60, 3);
  WriteBitmap(big.Image, Folder + "/Units-000.img.bmp");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit limit{static_cast<rlim_t>(OriginalBytes.size() + 100), RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    FakeFrontEnd frontEnd;
    RunImport(Sprite, Folder, frontEnd);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import was not stopped in its save";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadBytes(Sprite), OriginalBytes);
  EXPECT_FALSE(std::filesystem::exists(Backup));

  // The scratch file it left is removed by the next import, once it is old enough.
  std::vector<std::string> left = Temp.Names();
  ASSERT_TRUE(HasScratchFile(left));
  for (const std::string& name : left) {
    if (name.ends_with(".tmp")) Age(Temp.Path(name));
  }
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  EXPECT_EQ(Temp.Names(), (std::vector<std::string>{"Units.spr", "Units.spr.bak", "pics"}));
}

// The new sprite file keeps the old one's permissions, the read-only bit included; the
// backup is the old file itself.
TEST_F(ImportTest, TheNewSpriteFileKeepsTheOldPermissions) {
  WriteBitmapPair(Folder + "/Units-002", MakeFrame(90));
  namespace fs = std::filesystem;
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions(Sprite, readOnly);
  EXPECT_EQ(RunImport(Sprite, Folder, FrontEnd), CommandOutcome::Succeeded);
  EXPECT_EQ(fs::status(Sprite).permissions(), readOnly);
  EXPECT_EQ(fs::status(Backup).permissions(), readOnly);
  EXPECT_EQ(ReadBytes(Backup), OriginalBytes);
  EXPECT_NE(ReadBytes(Sprite), OriginalBytes);
}
#endif

TEST(EnablingRuleTest, Table) {
  TempFolder temp;
  const std::string sprite = temp.Path("Units.spr"), upper = temp.Path("UNIT01.SPR");
  WriteBytes(sprite, {0});
  WriteBytes(upper, {0});
  WriteBytes(temp.Path("notes.txt"), {0});
  std::filesystem::create_directory(temp.Path("dir.spr"));
  using enum EnablingFault;
  struct Case {
    const char* Name;
    std::int32_t FolderError;
    std::string Sprite, Folder;
    EnablingFault Export, Import;
  };
  const Case cases[] = {
      {"all hold", 0, sprite, "pics", None, None},
      {"upper-case extension", 0, upper, "pics", None, None},
      {"missing folder allows the export only", 76, sprite, "pics", None, NoFolder},
      {"device unavailable", 68, sprite, "pics", DeviceUnavailable, DeviceUnavailable},
      {"empty folder field", 0, sprite, "", NoFolderText, NoFolderText},
      {"no .spr", 0, temp.Path("notes.txt"), "pics", NotSpriteName, NotSpriteName},
      {"missing sprite file", 0, temp.Path("gone.spr"), "pics", NoSpriteFile, NoSpriteFile},
      {"a folder whose name ends in .spr", 0, temp.Path("dir.spr"), "pics", NoSpriteFile,
       NoSpriteFile},
      {"wildcards that find a file", 0, temp.Path("Unit??.spr"), "pics", None, None},
      {"the first failing condition counts", 68, temp.Path("notes.txt"), "", DeviceUnavailable,
       DeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const EnablingState state = EnablingRule(c.FolderError, c.Sprite, c.Folder);
    EXPECT_EQ(state.ExportFault, c.Export);
    EXPECT_EQ(state.ImportFault, c.Import);
    EXPECT_EQ(state.ExportEnabled(), c.Export == None);
    EXPECT_EQ(state.ImportEnabled(), c.Import == None);
  }
}

}  // namespace
}  // namespace palimor
