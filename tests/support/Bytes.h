// Patching fields of byte-level test fixtures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace palimor::test {

// Overwrites the little-endian int32 at Position of a built file.
inline void PutInt32(std::vector<std::uint8_t>& Bytes, std::size_t Position, std::int32_t Value) {
  const auto bits = static_cast<std::uint32_t>(Value);
  for (std::size_t i = 0; i < 4; ++i)
    Bytes.at(Position + i) = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace palimor::test
