// The sprite arguments of a command line (wildcards expanded, one file named twice) and the
// loop that runs several files side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/SideBySideLoop.h"
#include "cli/SpriteArguments.h"
#include "common/ConverterError.h"
#include "common/FileLayer.h"
#include "support/TempFolder.h"

namespace palimor::cli {
namespace {

using test::TempFolder;
using test::WriteBytes;

// A folder listing of fixed names, whatever the folder; it keeps the folders asked for.
struct FakeFolder {
  std::vector<std::string> Names;
  // One entry is added per listing call, so a folder asked for twice stands here twice.
  std::vector<std::string> Asked;

  // The returned function holds a pointer to this object, which must outlive it. It gives names in
  // the order of Names, unsorted, so sorted results can only come from the caller.
  FolderListing Listing() {
    return [this](const std::string& Folder, const std::function<bool(std::string_view)>& Wanted) {
      Asked.push_back(Folder);
      std::vector<std::string> found;
      for (const std::string& name : Names) {
        if (Wanted(name)) found.push_back(name);
      }
      return found;
    };
  }
};

TEST(SpriteArgumentsTest, WildcardsInTheNameStandForTheMatchingFilesInNameOrder) {
  // The names are out of order, and "units.spr" comes before "Units.spr". The expected paths put
  // "Units.spr" first, so names equal but for letter case still need a fixed order.
  const std::vector<std::string> names{"units.spr", "Cities.SPR",   "b.spr", "Units.spr",
                                       "notes.txt", "Terrain1.spr", "ab.spr"};
  const struct {
    const char* Name;
    std::vector<std::string> Arguments;
    std::vector<std::string> Paths;
    // Holds patterns that matched nothing. A plain name such as "gone.spr" goes to Paths even
    // though the listing lacks it.
    std::vector<std::string> Unmatched;
    std::vector<std::string> Asked;  // the folders listed
  } rows[] = {
      {"star, letter case ignored, sorted so",
       {"*.spr"},
       {"ab.spr", "b.spr", "Cities.SPR", "Terrain1.spr", "Units.spr", "units.spr"},
       {},
       {""}},
      {"question mark: one character", {"?.spr"}, {"b.spr"}, {}, {""}},
      {"pattern in a folder", {"mods/u*.SPR"}, {"mods/Units.spr", "mods/units.spr"}, {}, {"mods/"}},
      {"each argument in turn",
       {"t*", "x.spr", "*s.spr"},
       {"Terrain1.spr", "x.spr", "Cities.SPR", "Units.spr", "units.spr"},
       {},
       {"", ""}},
      {"no match", {"*.bmp", "b.spr"}, {"b.spr"}, {"*.bmp"}, {""}},
      {"no wildcard: taken as it is, not looked for",
       {"gone.spr", "mods/Units.spr"},
       {"gone.spr", "mods/Units.spr"},
       {},
       {}},
      {"a wildcard in a folder is no pattern", {"m*s/Units.spr"}, {"m*s/Units.spr"}, {}, {}},
#ifdef _WIN32
      {"backslash folder",
       {"mods\\U*.spr"},
       {"mods\\Units.spr", "mods\\units.spr"},
       {},
       {"mods\\"}},
      {"a drive's current folder", {"C:c*"}, {"C:Cities.SPR"}, {}, {"C:"}},
#endif
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Made anew for each row, because Asked keeps growing over the life of the object.
    FakeFolder folder{names, {}};
    const Expansion expansion = ExpandWildcards(row.Arguments, folder.Listing());
    EXPECT_EQ(expansion.Paths, row.Paths);
    EXPECT_EQ(expansion.Unmatched, row.Unmatched);
    EXPECT_EQ(folder.Asked, row.Asked);
  }
}

#ifdef _WIN32
// Every letter compares without regard to case on Windows, as its file systems compare names.
TEST(SpriteArgumentsTest, LettersBeyondAsciiMatchInEitherCaseOnWindows) {
  FakeFolder folder{{"ÉTÉ.spr", "Юниты.spr", "été2.spr"}, {}};
  const Expansion expansion = ExpandWildcards({"été*", "ю*.SPR"}, folder.Listing());
  // Results stay grouped by argument, so both matches of the first pattern come before the
  // Cyrillic name. Within the group "ÉTÉ.spr" is first, as '.' sorts before '2' once case is
  // ignored.
  EXPECT_EQ(expansion.Paths, (std::vector<std::string>{"ÉTÉ.spr", "été2.spr", "Юниты.spr"}));
}
#endif

// The real listing: plain files only, no folders, in the folder the argument names.
TEST(SpriteArgumentsTest, ExpansionThroughTheFileLayerFindsPlainFilesOnly) {
  const TempFolder temp;
  WriteBytes(temp.Path("A.spr"), {1});
  WriteBytes(temp.Path("b.SPR"), {1});
  // The folder's name fits the pattern, so only the check for plain files can keep it out of the
  // result.
  std::filesystem::create_directory(test::Utf8Path(temp.Path("c.spr")));
  // Used below as a bare prefix of the pattern and of the expected paths, so it has to end in a
  // separator.
  const std::string folder = temp.Path("");
  const Expansion expansion = ExpandWildcards({folder + "*.spr"}, ListPlainFiles);
  EXPECT_EQ(expansion.Paths, (std::vector<std::string>{folder + "A.spr", folder + "b.SPR"}));
  EXPECT_TRUE(expansion.Unmatched.empty());
}

TEST(SpriteArgumentsTest, ArgumentsNamingOneFileAreFoundByTheFileItself) {
  const TempFolder temp;
  WriteBytes(temp.Path("A.spr"), {1});
  WriteBytes(temp.Path("B.spr"), {1});
  // The folder must exist, or "sub/../A.spr" would not resolve on POSIX systems.
  std::filesystem::create_directory(test::Utf8Path(temp.Path("sub")));
  const std::string a = temp.Path("A.spr");
  const std::string again = temp.Path("sub/../A.spr");
  const std::string gone = temp.Path("Gone.spr");
  const auto pairs = ArgumentsNamingOneFile({a, temp.Path("B.spr"), gone, again, gone});
  // Indices 0 and 3 are two spellings of A.spr. The missing file stands at 2 and 4 with identical
  // text, yet gives no pair, since there is no file to compare.
  EXPECT_EQ(pairs, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}}));
}

// Work that stays until Wanted of its kind are in at once, so that the test sees them side
// by side without measuring any time (the wait gives up after a minute rather than hang).
struct Meeting {
  std::mutex Lock;
  std::condition_variable Changed;
  // In counts the calls inside Attend now; MostIn is the highest value In has reached and never
  // falls.
  std::size_t In = 0, MostIn = 0;
  std::set<std::thread::id> Threads;
  std::vector<std::size_t> Taken;

  void Attend(std::size_t Item, std::size_t Wanted) {
    std::unique_lock<std::mutex> lock(Lock);
    Threads.insert(std::this_thread::get_id());
    Taken.push_back(Item);
    MostIn = std::max(MostIn, ++In);
    Changed.notify_all();
    // Waits on MostIn, not In: the first thread to wake lowers In, and a slower one testing In
    // would then wait out the minute. With 5 items on 3 threads, the last two items pass straight
    // through, as MostIn is already 3. A timeout shows up as a MostIn that is too low.
    Changed.wait_for(lock, std::chrono::minutes(1), [&] { return MostIn >= Wanted; });
    --In;
  }
};

TEST(SideBySideLoopTest, RunsEachItemOnceOnUpToTheThreadsGiven) {
  const struct { std::size_t Count, Threads; } rows[] = {{5, 3}, {2, 8}, {4, 1}, {1, 4}, {0, 4}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.Count) + " items on " + std::to_string(row.Threads));
    Meeting meeting;
    // The smaller number limits how many can meet: 2 items on 8 threads give 2, and no items give
    // 0, with Attend never called.
    const std::size_t together = std::min(row.Count, row.Threads);
    ForEachSideBySide(
        row.Count, row.Threads, [&](std::size_t i) { meeting.Attend(i, together); },
        [] { return false; });
    // The order of arrival depends on scheduling. Once sorted, a skipped or repeated item shows as
    // a difference from 0 to Count - 1.
    std::sort(meeting.Taken.begin(), meeting.Taken.end());
    std::vector<std::size_t> each(row.Count);
    for (std::size_t i = 0; i < row.Count; ++i) each[i] = i;
    EXPECT_EQ(meeting.Taken, each);
    EXPECT_EQ(meeting.MostIn, together);
    EXPECT_EQ(meeting.Threads.size(), together);
    // With one thread allowed, the work must run on the calling thread itself.
    if (row.Threads == 1) {
      EXPECT_EQ(*meeting.Threads.begin(), std::this_thread::get_id());
    }
  }
}

// The commands keep their second threads while at most half the processors run commands.
TEST(SideBySideLoopTest, WorkerThreadsWhileHalfTheProcessorsAreFree) {
  const struct {
    // The rows fit twice Files being at most Processors: 16 files pass on 32 but not on 15, and 2
    // fail on 3. A single file is the exception, true even on 1 processor.
    std::size_t Files, Processors;
    bool Threads;
  } rows[] = {{1, 1, true},  {1, 2, true},   {2, 4, true},    {2, 3, false},
              {3, 64, true}, {16, 8, false}, {16, 15, false}, {16, 32, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.Files) + " files on " + std::to_string(row.Processors));
    EXPECT_EQ(WorkerThreadsForSideBySide(row.Files, row.Processors), row.Threads);
  }
}

TEST(SideBySideLoopTest, NoItemIsTakenOnceStopHolds) {
  std::atomic<bool> stop{false};
  // Needs no lock, because the loop below is given a single thread.
  std::vector<std::size_t> taken;
  ForEachSideBySide(
      10, 1,
      [&](std::size_t i) {
        taken.push_back(i);
        // Set while item 2 is still running: that item is completed and kept, and item 3 is never
        // begun.
        if (i == 2) stop = true;
      },
      [&] { return stop.load(); });
  EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2}));
}

}  // namespace
}  // namespace palimor::cli
