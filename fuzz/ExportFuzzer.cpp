// libFuzzer target: the export of one frame as the export command runs it: the input's
// bytes as the one frame of a sprite file, parsed by ParseSpriteFileView and decoded by
// DecodeFramesToBitmaps into bitmap pieces collected in memory. Checks: a frame that the
// format's rules refuse is refused with the same number before any bitmap of it begins; a
// frame that decodes gives the bitmaps of its words, in pieces of whole rows, with the
// output's calls in their documented order; and those bitmaps, written to a scratch folder
// in memory and imported back through PairEncoder, give the frame of the same words (or 6,
// for a row with more positions without pixels in front than an Offset counts), for frames
// of up to MostCellsImportedBack cells. A
// ConverterError anywhere else, any other exception, a crash or a sanitizer report is a
// finding.
//
// The frame's LeadBytes, which the program never interprets, choose the export's course:
// bit 0 of the first one makes a file of the frame twice (the second frame checked while
// the first one's last piece is taken); bit 1 makes the front end stop the export after the
// first frame; the second one, when 2 or more, says whose writing fails (CollectedBitmaps'
// FailAt: the piece of the images or of the masks), which the export must pass on as it
// came, with no call after it but those of the other bitmap under way.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "common/ConverterError.h"
#include "picture/FrameDecoder.h"
#include "picture/FrameEncoder.h"
#include "sprite/SpriteFile.h"
#include "sprite/SpriteReader.h"

namespace palimor::fuzz {
namespace {

// The most cells a frame may have for the whole export: 1.5 MiB bitmaps, beyond the 1 MiB
// from which they are written side by side. Larger frames are only checked and their first
// piece decoded, so that no input takes long.
constexpr std::int64_t MostCells = std::int64_t{1} << 19;
// The most cells of a frame imported back. The import of larger pairs (in parts, on the
// worker) is ImportFuzzer's; here it would take most of the time of every large frame.
constexpr std::int64_t MostCellsImportedBack = std::int64_t{1} << 14;

// One stored row's record: Offset, Length, and the pixels behind them.
struct RowRecord {
  std::int32_t Offset = 0;
  std::int32_t Length = 0;
  const std::uint8_t* Pixels = nullptr;

  // The stored pixels: Length / 2, none for a negative Length; the first of them at
  // position Offset / 2, at 0 for a negative Offset.
  std::int32_t Count() const { return Length > 0 ? Length / 2 : 0; }
  std::int32_t First() const { return Offset > 0 ? Offset / 2 : 0; }
};

// The row records of Frame, which the reader has walked: Bottom - Top of them from byte 45.
std::vector<RowRecord> RecordsOf(const SpriteFrameView& Frame) {
  std::vector<RowRecord> records;
  std::size_t at = FrameHeaderSize;
  for (std::int32_t y = Frame.Top; y < Frame.Bottom; ++y) {
    RowRecord record{Int32At(Frame.Bytes, at), Int32At(Frame.Bytes, at + 4),
                     Frame.Bytes.data() + at + RowHeaderSize};
    records.push_back(record);
    at += RowHeaderSize + 2 * static_cast<std::size_t>(record.Count());
  }
  return records;
}

// The number with which the export must refuse Frame, in the order of its checks: 9 for a
// side below 1, 6 above 32767 (the width first); 9 for Top below 0, Bottom above the height
// or below Top; 9 for a row whose pixels reach past the width or start at a negative
// Offset; 6 for bitmaps too large for their 32-bit size fields.
std::optional<std::int32_t> RefusalOf(const SpriteFrameView& Frame) {
  for (const std::int32_t side : {Frame.Width, Frame.Height}) {
    if (side < 1) return ErrSubscript;
    if (side > MaxCount) return ErrOverflow;
  }
  if (Frame.Top < 0 || Frame.Bottom > Frame.Height || Frame.Bottom < Frame.Top) {
    return ErrSubscript;
  }
  for (const RowRecord& record : RecordsOf(Frame)) {
    if (std::int64_t{record.Offset / 2} + record.Count() > Frame.Width) return ErrSubscript;
    if (record.Count() > 0 && record.Offset < 0) return ErrSubscript;
  }
  if (54 + StrideOf(Frame.Width) * Frame.Height > std::numeric_limits<std::int32_t>::max()) {
    return ErrOverflow;
  }
  return std::nullopt;
}

// The words of a frame that passes RefusalOf: its stored pixels, where a stored key colour
// without MaskFlag is no pixel (its bitmaps show it as none).
void WordsOf(const SpriteFrameView& Frame, WordPicture& Words) {
  WordPicture& words = Words;
  words.Reset(Frame.Width, Frame.Height);
  std::int32_t y = Frame.Top;
  for (const RowRecord& record : RecordsOf(Frame)) {
    for (std::int32_t k = 0; k < record.Count(); ++k) {
      const auto word =
          static_cast<std::uint16_t>(record.Pixels[2 * k] | (record.Pixels[2 * k + 1] << 8));
      words.At(y, record.First() + k) = word == KeyColour ? Transparent : word;
    }
    ++y;
  }
}

// A frame too large for the whole round trip: its check and its image's first piece.
void CheckFirstPiece(const SpriteFrameView& Frame, std::optional<std::int32_t> Refusal) {
  static FrameRowTable table;
  static std::vector<std::uint8_t> piece;
  std::span<const std::uint8_t> first;
  try {
    first = CheckFrameAndDecodeFirstPiece(Frame, table, piece);
  } catch (const ConverterError& failure) {
    Expect(Refusal == failure.Number && failure.Source == AppTitle,
           "the check refused a large frame with another failure or none expected");
    return;
  }
  Expect(!Refusal, "the check took a large frame that it must refuse");
  Expect(first.size() == ExpectedPieces(Frame.Width, Frame.Height).front(),
         "the first piece of a large frame has another size");
  const Bytes header = BitmapHeaderFor(Frame.Width, Frame.Height);
  Expect(std::equal(header.begin(), header.end(), first.begin()),
         "the first piece of a large frame has another header");
}

}  // namespace
}  // namespace palimor::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace palimor;
  using namespace palimor::fuzz;
  const std::span<const std::uint8_t> input(Data, Size);
  const int copies = Size > 0 && (Data[0] & 1) != 0 ? 2 : 1;
  const bool stopAfterFirst = Size > 0 && (Data[0] & 2) != 0;
  const int failAt = Size > 1 ? Data[1] : 0;
  static Bytes file, twice;
  SpriteFileOf(input, 1, file);
  SpriteFileView view;
  try {
    view = ParseSpriteFileView(file, "fuzz.spr");
  } catch (const ConverterError&) {
    return 0;  // not a frame; the reader's own target looks at how files are refused
  }
  // The frame ends where its rows and Trailer end, which may be before the input's end.
  SpriteFileOf(view.Frames.front().Bytes, 2, twice);
  if (copies == 2) view = ParseSpriteFileView(twice, "fuzz.spr");
  const SpriteFrameView& frame = view.Frames.front();
  const std::optional<std::int32_t> refusal = RefusalOf(frame);
  if (!refusal && std::int64_t{frame.Width} * frame.Height > MostCells) {
    CheckFirstPiece(frame, refusal);
    return 0;
  }

  // Reused from input to input, as the export reuses them from frame to frame (and the
  // import its encoder from pair to pair).
  static BitmapPieceBuffers buffers;
  static PairEncoder encoder;
  static CollectedBitmaps out;
  out.Reset();
  if (stopAfterFirst) out.StopAfter = 0;
  out.FailAt = failAt;
  bool completed = false;
  try {
    completed = DecodeFramesToBitmaps(view.Frames, buffers, out);
  } catch (const ConverterError& failure) {
    if (out.Failed()) {
      Expect(failure.Number == ErrDiskFull &&
                 failure.Source == CollectedBitmaps::FailedName(out.MaskFailed()),
             "the export raised another failure than its output's");
      return 0;
    }
    Expect(refusal == failure.Number && failure.Source == AppTitle,
           "the export refused a frame with another failure or none expected");
    Expect(out.Events == std::vector<std::string>{"frame 0"},
           "the export began a bitmap of a frame that it refuses");
    return 0;
  }
  Expect(!refusal, "the export took a frame that it must refuse");
  Expect(!out.Failed(), "the export went on after its output failed");
  Expect(completed == !stopAfterFirst, "the export did not stop where the front end stopped it");
  const std::size_t frames = stopAfterFirst ? 1 : static_cast<std::size_t>(copies);
  Expect(out.Events == CompleteFrameEvents(frames, frame.Width, frame.Height),
         "the export made other calls than a complete frame's");
  static std::array<PairRun, 1> pairs;
  WordPicture& words = pairs[0].Words;
  WordsOf(frame, words);
  static std::array<Bytes, 2> bitmaps;
  ExpectedBitmaps(words, bitmaps);
  const std::vector<std::size_t> pieces = ExpectedPieces(frame.Width, frame.Height);
  for (std::size_t k = 0; k < out.Count; ++k) {
    Expect(out.Files[k] == bitmaps[k % 2], "the export gave other bitmaps than the frame's");
    Expect(out.Pieces[k] == pieces, "the export gave its bitmap in other pieces");
  }

  if (std::int64_t{frame.Width} * frame.Height > MostCellsImportedBack) return 0;
  const std::string& folder = ScratchFolder();
  pairs[0].Reset(folder + "Units-000.img.bmp", folder + "Units-000.msk.bmp");
  WriteFile(pairs[0].ImagePath, bitmaps[0]);
  WriteFile(pairs[0].MaskPath, bitmaps[1]);
  if (RowTooLongForOffset(words)) {
    pairs[0].ExpectedFailure =
        ConverterError(ErrOverflow, pairs[0].ImagePath, StandardText(ErrOverflow));
  } else {
    pairs[0].Taken = true;
  }
  EncodeAsTheImport(pairs, encoder);
  CheckPair(pairs[0], ExportBack::No, buffers);
  return 0;
}
