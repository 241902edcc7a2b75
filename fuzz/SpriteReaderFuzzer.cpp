// libFuzzer target: ParseSpriteFile on arbitrary bytes, and the writer on whatever it
// accepts; ParseSpriteFileView on the same bytes, which must accept and refuse alike, the
// export's check and decoding of every piece of each frame it gives, and each frame's bytes
// parsed alone (ParseSpriteFrameView, as the frames window reads a frame again), which must
// give the same frame. A ConverterError is how
// a file is refused; anything else (another exception, a crash, a sanitizer report, an
// allocation past -malloc_limit_mb, the two parsers disagreeing) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"

namespace {

// Every piece of both bitmaps of Frame, the bytes dropped; what the export does on its
// worker, here on one thread.
void DecodeAllPieces(const palimor::SpriteFrameView& Frame, palimor::FrameRowTable& Table,
                     std::vector<std::uint8_t>& Piece) {
  palimor::CheckFrameAndDecodeFirstPiece(Frame, Table, Piece);
  const std::int32_t pieces = palimor::BitmapPieceCount(Frame.Width, Frame.Height);
  for (const bool isMask : {false, true}) {
    for (std::int32_t k = isMask ? 0 : 1; k < pieces; ++k) {
      palimor::DecodeBitmapPiece(Frame, Table, isMask, k, Piece);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::span<const std::uint8_t> bytes(Data, Size);
  bool accepted = false;
  try {
    const palimor::SpriteFile file = palimor::ParseSpriteFile(bytes, "fuzz.spr");
    accepted = true;
    palimor::SerializeSpriteFile(file);
  } catch (const palimor::ConverterError&) {
    // Refused: the expected end for most inputs.
  }
  try {
    const palimor::SpriteFileView view = palimor::ParseSpriteFileView(bytes, "fuzz.spr");
    if (!accepted) std::abort();  // the view took what the reader refused
    palimor::FrameRowTable table;
    std::vector<std::uint8_t> piece;
    for (const palimor::SpriteFrameView& frame : view.Frames) {
      const palimor::SpriteFrameView alone = palimor::ParseSpriteFrameView(frame.Bytes, "fuzz.spr");
      if (alone.Width != frame.Width || alone.Height != frame.Height || alone.Left != frame.Left ||
          alone.Top != frame.Top || alone.Right != frame.Right || alone.Bottom != frame.Bottom ||
          alone.DataSize != frame.DataSize || alone.Bytes.data() != frame.Bytes.data() ||
          alone.Bytes.size() != frame.Bytes.size()) {
        std::abort();  // a frame read again is not the frame the file gave
      }
      // A few bytes can claim a picture of gigabytes; its header is checked, its rows are
      // only written out, so large ones are left out to keep each run short.
      if (std::int64_t{frame.Width} * frame.Height > (std::int64_t{1} << 20)) continue;
      try {
        DecodeAllPieces(frame, table, piece);
      } catch (const palimor::ConverterError&) {
        // A frame the export refuses.
      }
    }
  } catch (const palimor::ConverterError&) {
    if (accepted) std::abort();  // the view refused what the reader took
  }
  return 0;
}
