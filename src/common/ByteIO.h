// Little-endian fields to and from bytes, one call per field, built from shifts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/ConverterError.h"

namespace palimor {

// Reads fields from bytes in memory. Every read is checked against the bytes that remain;
// reading past the end raises the failure given at construction, so that no content of a
// file can make a read leave the buffer.
class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> Data, std::int32_t FailWith, std::string FailFrom)
      : Bytes(Data), FailNumber(FailWith), FailSource(std::move(FailFrom)) {}

  std::int64_t Position() const { return Current; }
  std::int64_t Size() const { return static_cast<std::int64_t>(Bytes.size()); }
  std::int64_t Remaining() const { return Size() - Current; }
  bool Has(std::int64_t Count) const { return Count >= 0 && Count <= Remaining(); }

  // Moves to an absolute position, which must lie within the bytes (the end included).
  void Seek(std::int64_t Position) {
    if (Position < 0 || Position > Size()) Fail();
    Current = Position;
  }

  std::uint8_t ReadUInt8() { return Bytes[static_cast<std::size_t>(Require(1))]; }
  std::uint16_t ReadUInt16() {
    const std::size_t at = static_cast<std::size_t>(Require(2));
    return static_cast<std::uint16_t>(Bytes[at] | (Bytes[at + 1] << 8));
  }
  std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
  std::int32_t ReadInt32() {
    const std::size_t at = static_cast<std::size_t>(Require(4));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(Bytes[at]) |
                                     (static_cast<std::uint32_t>(Bytes[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(Bytes[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(Bytes[at + 3]) << 24));
  }
  // The next Count bytes, which stay owned by the buffer.
  std::span<const std::uint8_t> ReadBytes(std::int64_t Count) {
    const std::size_t at = static_cast<std::size_t>(Require(Count));
    return Bytes.subspan(at, static_cast<std::size_t>(Count));
  }

  [[noreturn]] void Fail() const { Raise(FailNumber, FailSource); }

 private:
  // The position of the next Count bytes, which then count as read.
  std::int64_t Require(std::int64_t Count) {
    if (!Has(Count)) Fail();
    const std::int64_t at = Current;
    Current += Count;
    return at;
  }

  std::span<const std::uint8_t> Bytes;
  std::int64_t Current = 0;
  std::int32_t FailNumber;
  std::string FailSource;
};

inline void AppendUInt8(std::vector<std::uint8_t>& Out, std::uint8_t Value) {
  Out.push_back(Value);
}
inline void AppendUInt16(std::vector<std::uint8_t>& Out, std::uint16_t Value) {
  Out.push_back(static_cast<std::uint8_t>(Value));
  Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}
inline void AppendInt16(std::vector<std::uint8_t>& Out, std::int16_t Value) {
  AppendUInt16(Out, static_cast<std::uint16_t>(Value));
}
inline void AppendInt32(std::vector<std::uint8_t>& Out, std::int32_t Value) {
  const auto bits = static_cast<std::uint32_t>(Value);
  Out.push_back(static_cast<std::uint8_t>(bits));
  Out.push_back(static_cast<std::uint8_t>(bits >> 8));
  Out.push_back(static_cast<std::uint8_t>(bits >> 16));
  Out.push_back(static_cast<std::uint8_t>(bits >> 24));
}
inline void AppendBytes(std::vector<std::uint8_t>& Out, std::span<const std::uint8_t> Bytes) {
  Out.insert(Out.end(), Bytes.begin(), Bytes.end());
}

}  // namespace palimor
