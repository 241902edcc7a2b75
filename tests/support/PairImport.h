// One image/mask pair imported two ways, for comparing them: through PairEncoder, as the
// import command reads a pair (its headers from the first bytes, its rows part by part), and
// through the whole-file reader (ParseBitmapFile) and EncodePictures. Each gives the frame's
// bytes as the sprite file holds them, or its failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameEncoder.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteWriter.h"
#include "support/Failure.h"
#include "support/TempFolder.h"

namespace palimor::test {

// The bytes of a frame as SerializeSpriteFile writes it.
inline std::vector<std::uint8_t> FrameBytes(const SpriteFrame& Frame) {
  SpriteFile file;
  file.Frames.push_back(Frame);
  file.Header.FrameTableStart = 12;
  file.Header.FrameDataStart = 20;  // behind the table of two offsets
  file.Header.FrameOffsets = ComputeFrameOffsets(file);
  const std::vector<std::uint8_t> bytes = SerializeSpriteFile(file);
  return std::vector<std::uint8_t>(bytes.begin() + 20, bytes.end());
}

// A FrameOutput that keeps what it is given.
class CollectedFrame final : public FrameOutput {
 public:
  void Append(std::span<const std::uint8_t> Piece) override {
    Data.insert(Data.end(), Piece.begin(), Piece.end());
  }
  void Overwrite(std::int64_t Position, std::span<const std::uint8_t> Piece) override {
    ASSERT_LE(Position + static_cast<std::int64_t>(Piece.size()),
              static_cast<std::int64_t>(Data.size()));
    std::copy(Piece.begin(), Piece.end(), Data.begin() + Position);
  }
  std::int64_t Position() const override { return static_cast<std::int64_t>(Data.size()); }

  std::vector<std::uint8_t> Data;
};

// The frame's bytes, or the failure.
struct PairOutcome {
  std::vector<std::uint8_t> Frame;
  std::optional<ConverterError> Failure;
};

// Both outcomes alike: the same failure (Number, Source, Description) or the same frame.
inline void ExpectSameOutcome(const PairOutcome& Actual, const PairOutcome& Expected) {
  ASSERT_EQ(Actual.Failure.has_value(), Expected.Failure.has_value())
      << (Actual.Failure ? "refused only here: " + Actual.Failure->Description
                         : "refused only there: " + Expected.Failure->Description);
  if (Expected.Failure) {
    EXPECT_EQ(Actual.Failure->Number, Expected.Failure->Number);
    EXPECT_EQ(Actual.Failure->Source, Expected.Failure->Source);
    EXPECT_EQ(Actual.Failure->Description, Expected.Failure->Description);
    return;
  }
  EXPECT_EQ(Actual.Frame, Expected.Frame);
}

// A folder holding one pair, Units-000.img.bmp and (when given) Units-000.msk.bmp, and the
// encoder the import reuses from pair to pair.
class PairFolder {
 public:
  PairFolder() : Image(Folder.Path("Units-000.img.bmp")), Mask(Folder.Path("Units-000.msk.bmp")) {}

  const std::string& ImagePath() const { return Image; }
  const std::string& MaskPath() const { return Mask; }

  // Writes the pair's files as new files; without MaskFile there is no mask file. (A file
  // cut to nothing and written again is flushed to the disk at once by ext4, which would make
  // a sweep of thousands of files wait on the disk.)
  void Put(const std::vector<std::uint8_t>& ImageFile,
           const std::optional<std::vector<std::uint8_t>>& MaskFile) {
    std::filesystem::remove(Utf8Path(Image));
    std::filesystem::remove(Utf8Path(Mask));
    WriteBytes(Image, ImageFile);
    if (MaskFile) WriteBytes(Mask, *MaskFile);
  }

  // The pair as the import command reads it: Open, Encode and Finish of PairEncoder.
  PairOutcome Imported() {
    PairOutcome outcome;
    CollectedFrame out;
    outcome.Failure = FailureIfAny([&] { EncodeFrameInto(Image, Mask, Encoder, out); });
    if (!outcome.Failure) outcome.Frame = out.Data;
    return outcome;
  }

  // The pair read whole by ParseBitmapFile and encoded by EncodePictures; a failure that
  // names no file concerns the image, as in the import.
  PairOutcome ReadWhole(const std::vector<std::uint8_t>& ImageFile,
                        const std::optional<std::vector<std::uint8_t>>& MaskFile) const {
    PairOutcome outcome;
    outcome.Failure = FailureIfAny([&] {
      BitmapImage image;
      BitmapImage mask;
      ParseBitmapFile(ImageFile, Image, image);
      if (MaskFile) ParseBitmapFile(*MaskFile, Mask, mask);
      outcome.Frame = FrameBytes(EncodePictures(image, MaskFile ? &mask : nullptr));
    });
    if (outcome.Failure && outcome.Failure->Source == AppTitle) outcome.Failure->Source = Image;
    return outcome;
  }

  // Puts the pair and imports it both ways: the import must give what the whole-file
  // reader gives. Returns that.
  PairOutcome ImportedAsReadWhole(const std::vector<std::uint8_t>& ImageFile,
                                  const std::optional<std::vector<std::uint8_t>>& MaskFile) {
    Put(ImageFile, MaskFile);
    const PairOutcome whole = ReadWhole(ImageFile, MaskFile);
    ExpectSameOutcome(Imported(), whole);
    return whole;
  }

 private:
  TempFolder Folder;
  std::string Image;
  std::string Mask;
  PairEncoder Encoder;
};

}  // namespace palimor::test
