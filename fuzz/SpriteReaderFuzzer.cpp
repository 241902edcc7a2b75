// libFuzzer target: ParseSpriteFile on arbitrary bytes, and the writer on whatever it
// accepts; ParseSpriteFileView on the same bytes, which must accept and refuse alike, and the
// export's DecodeFrameToBitmaps on each frame it gives. A ConverterError is how a file is
// refused; anything else (another exception, a crash, a sanitizer report, an allocation past
// -malloc_limit_mb, the two parsers disagreeing) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"
#include "picture/FrameDecoder.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"

namespace {

// Takes the bitmaps' bytes and keeps nothing.
class NoBitmaps final : public palimor::BitmapOutput {
 public:
  void Begin(bool) override {}
  void Append(std::span<const std::uint8_t>) override {}
  void End() override {}
};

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
    palimor::BitmapPieceBuffers buffers;
    NoBitmaps out;
    for (const palimor::SpriteFrameView& frame : view.Frames) {
      // A few bytes can claim a picture of gigabytes; its header is checked, its rows are
      // only written out, so large ones are left out to keep each run short.
      if (std::int64_t{frame.Width} * frame.Height > (std::int64_t{1} << 20)) continue;
      try {
        palimor::DecodeFrameToBitmaps(frame, buffers, out);
      } catch (const palimor::ConverterError&) {
        // A frame the export refuses.
      }
    }
  } catch (const palimor::ConverterError&) {
    if (accepted) std::abort();  // the view refused what the reader took
  }
  return 0;
}
