// The file operations of the floor program: each function does what palimor-cli's file layer
// does for one step of the export or the import, with the same system calls in the same
// order, but each read and write whole in one call and with nothing converted.
//
// Keep these in step with src/common/FileLayerPosix.cpp: when the program changes the way it
// creates, replaces, renames or syncs a file, change the function named for that step here,
// and nowhere else. What each mirrors today:
//   ReadWholeFile   stat, open, fstat, one read, close        (ReadWholeFile)
//   IsPlainFile     stat                                      (IsPlainFile)
//   ListFolder      opendir, readdir, closedir                (ListPlainFiles)
//   CheckFolder     stat                                      (FolderError)
//   WriteBitmap     a new file: open O_TMPFILE in its folder, one write, linkat to its
//                   name, close (FileInPieces::Finish::Whole for a name not yet taken, as
//                   in a fresh folder)
//   ListFolderTimes opendir, readdir, fstatat of each name, closedir
//                   (ListPlainFilesWithTimes, the export's look at the bitmaps there)
//   ReadOldBitmap   open, fstat, one read, close                (FileReader, ReadAt)
//   ReplaceBitmap   a file over one of the same name: open O_TMPFILE, one write, linkat
//                   to the name failing, stat, fchmod, linkat to a scratch name, close,
//                   rename over the name (FileInPieces::Finish::Whole for a taken name)
//   SaveSprite      the durable save with a backup (FileInPieces::Finish::Durable and its
//                   CommitDurably): stat of the sprite,
//                   a scratch file beside it (open O_CREAT|O_EXCL, one write, fchmod,
//                   fsync, close), stat of the backup name, link of the sprite to a scratch
//                   name renamed over the backup, fsync of the folder, rename of the scratch
//                   file over the sprite, fsync of the folder
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/FileBytes.h"

namespace palimor::bench {

// A failed system call: the step, the path and the system's text.
class FloorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Replaces Into with the whole content of the file at Path, sizing it up only when needed,
// so that one buffer serves every file.
// Into starts at a page boundary, as the program's buffers for whole files do (FileBytes.h).
void ReadWholeFile(const std::string& Path, palimor::FileBytes& Into);

bool IsPlainFile(const std::string& Path);

// The names of the plain files in Folder, in the system's order.
std::vector<std::string> ListFolder(const std::string& Folder);

// Fails unless Folder is a folder.
void CheckFolder(const std::string& Folder);

// One bitmap of the export into a folder where no file has its name.
void WriteBitmap(const std::string& Path, std::span<const std::uint8_t> Bytes);

// The names of the plain files in Folder with a stat of each, in the system's order.
std::vector<std::string> ListFolderTimes(const std::string& Folder);

// Reads the file at Path whole into Into, sized up only when needed, as the export reads a
// bitmap it would replace.
void ReadOldBitmap(const std::string& Path, palimor::FileBytes& Into);

// One bitmap of the export over the file of its name.
void ReplaceBitmap(const std::string& Path, std::span<const std::uint8_t> Bytes);

// The import's save: the old sprite file kept as Backup (which does not exist), the new
// content written under the sprite file's name.
void SaveSprite(const std::string& Sprite, const std::string& Backup,
                std::span<const std::uint8_t> Bytes);

}  // namespace palimor::bench
