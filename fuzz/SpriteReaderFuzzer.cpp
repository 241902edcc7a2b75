// libFuzzer target: ParseSpriteFile on arbitrary bytes, and the writer on whatever it
// accepts. A ConverterError is how a file is refused; anything else (another exception, a
// crash, a sanitizer report, an allocation past -malloc_limit_mb) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/ConverterError.h"
#include "sprite/SpriteReader.h"
#include "sprite/SpriteWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  try {
    const palimor::SpriteFile file =
        palimor::ParseSpriteFile(std::span<const std::uint8_t>(Data, Size), "fuzz.spr");
    palimor::SerializeSpriteFile(file);
  } catch (const palimor::ConverterError&) {
    // Refused: the expected end for most inputs.
  }
  return 0;
}
