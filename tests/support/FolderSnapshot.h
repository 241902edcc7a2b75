// Everything under a folder, for the tests that a command without side effects leaves every
// file and folder as it was.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace palimor::test {

// One entry under the folder: a file's bytes (none for a folder) and its time of last change,
// which a file written again with the same bytes, or a folder in which a file was made and
// removed, does not keep.
struct SnapshotEntry {
  bool IsFolder = false;
  std::vector<std::uint8_t> Bytes;
  std::filesystem::file_time_type Changed;

  bool operator==(const SnapshotEntry&) const = default;
};

// How a failing comparison shows an entry.
inline void PrintTo(const SnapshotEntry& Entry, std::ostream* Out) {
  *Out << (Entry.IsFolder ? "folder" : "file of " + std::to_string(Entry.Bytes.size()) + " bytes")
       << " changed at " << Entry.Changed.time_since_epoch().count();
}

// Whether a snapshot holds the times of last change: left out where a command may make and
// remove a scratch file (the import that fails), which changes its folder's time.
enum class SnapshotTimes { Kept, Left };

// Every file and folder under Root, the folder itself included (as ""), by its path inside
// Root.
inline std::map<std::string, SnapshotEntry> Snapshot(const std::string& Root,
                                                     SnapshotTimes Times = SnapshotTimes::Kept) {
  const std::filesystem::path root = Utf8Path(Root);
  std::map<std::string, SnapshotEntry> entries;
  entries[""] = SnapshotEntry{true, {}, std::filesystem::last_write_time(root)};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    SnapshotEntry& shot = entries[Utf8Text(entry.path().lexically_relative(root))];
    shot.IsFolder = entry.is_directory();
    if (!shot.IsFolder) shot.Bytes = ReadBytes(Utf8Text(entry.path()));
    shot.Changed = entry.last_write_time();
  }
  if (Times == SnapshotTimes::Left) {
    for (auto& [path, entry] : entries) entry.Changed = {};
  }
  return entries;
}

}  // namespace palimor::test
