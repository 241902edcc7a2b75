// The events that an export's bitmap output sees for a frame written whole, in the order the
// export writes its two bitmaps; shared by the streaming tests and the export fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/FrameDecoder.h"

namespace palimor::test {

// Appends the events of frame Number, of Width x Height, written whole: the image's bitmap
// ended before the mask's begins, or both begun at once for a frame written side by side.
inline void AppendCompleteFrameEvents(std::vector<std::string>& Events, std::size_t Number,
                                      std::int32_t Width, std::int32_t Height) {
  const std::string frame = "frame " + std::to_string(Number);
  if (BitmapsSideBySide(Width, Height)) {
    Events.insert(Events.end(), {frame, "image", "mask", "image end", "mask end", frame + " done"});
  } else {
    Events.insert(Events.end(), {frame, "image", "image end", "mask", "mask end", frame + " done"});
  }
}

}  // namespace palimor::test
