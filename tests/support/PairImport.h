// One image/mask pair imported two ways, for comparing them: through PairEncoder, as the
// import command reads a pair (its headers from the first bytes, its rows part by part), and
// through the whole-file reader (ParseBitmapFile) and the yardstick ReferenceEncodePictures.
// Each gives the frame's bytes as the sprite file holds them, or its failure.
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
#include "support/Failure.h"
#include "support/Pictures.h"
#include "support/Reference.h"
#include "support/TempFolder.h"

namespace palimor::test {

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

  // The pair read whole by ParseBitmapFile and encoded by ReferenceEncodePictures; a failure
  // that names no file concerns the image, as in the import.
  PairOutcome ReadWhole(const std::vector<std::uint8_t>& ImageFile,
                        const std::optional<std::vector<std::uint8_t>>& MaskFile) const {
    PairOutcome outcome;
    outcome.Failure = FailureIfAny([&] {
      BitmapImage image;
      BitmapImage mask;
      ParseBitmapFile(ImageFile, Image, image);
      if (MaskFile) ParseBitmapFile(*MaskFile, Mask, mask);
      outcome.Frame = FrameBytes(ReferenceEncodePictures(image, MaskFile ? &mask : nullptr));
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
