// libFuzzer target: any bytes given to the bitmap parser either load or fail with a
// ConverterError; anything else (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/ConverterError.h"
#include "picture/BitmapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  palimor::BitmapImage image;
  try {
    palimor::ParseBitmapFile(std::span<const std::uint8_t>(Data, Size), "fuzz.bmp", image);
    // A loaded picture holds exactly the cells its header promises.
    if (image.Grid.size() != static_cast<std::size_t>(image.Header.biWidth) *
                                 static_cast<std::size_t>(image.Header.biHeight)) {
      __builtin_trap();
    }
  } catch (const palimor::ConverterError&) {
    // A refused file is the expected outcome for most inputs.
  }
  return 0;
}
