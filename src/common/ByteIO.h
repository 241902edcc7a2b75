// Little-endian fields to and from bytes, one call per field: the program's only byte
// helpers. ByteReader and the Append functions check and grow; ByteWriter fills a record of
// fixed size; the Load and Store functions read and write at a place already known to hold
// the field, for the loops over pixels and row records.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/ConverterError.h"

namespace palimor {

// The field at At, low byte first; At must hold it. On a little-endian machine a 32-bit field
// is one load or store.
inline std::uint16_t LoadUInt16(const std::uint8_t* At) {
  return static_cast<std::uint16_t>(At[0] | (At[1] << 8));
}
// Three bytes as Byte0 | Byte1 << 8 | Byte2 << 16: a pixel of Blue, Green and Red.
inline std::uint32_t LoadUInt24(const std::uint8_t* At) {
  return At[0] | (At[1] << 8) | (static_cast<std::uint32_t>(At[2]) << 16);
}
inline std::uint32_t LoadUInt32(const std::uint8_t* At) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t value = 0;
    std::memcpy(&value, At, 4);
    return value;
  } else {
    return LoadUInt24(At) | (static_cast<std::uint32_t>(At[3]) << 24);
  }
}
inline std::int32_t LoadInt32(const std::uint8_t* At) {
  return static_cast<std::int32_t>(LoadUInt32(At));
}
inline void StoreUInt16(std::uint8_t* Out, std::uint16_t Value) {
  Out[0] = static_cast<std::uint8_t>(Value);
  Out[1] = static_cast<std::uint8_t>(Value >> 8);
}
inline void StoreUInt32(std::uint8_t* Out, std::uint32_t Value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(Out, &Value, 4);
  } else {
    StoreUInt16(Out, static_cast<std::uint16_t>(Value));
    StoreUInt16(Out + 2, static_cast<std::uint16_t>(Value >> 16));
  }
}
inline void StoreInt32(std::uint8_t* Out, std::int32_t Value) {
  StoreUInt32(Out, static_cast<std::uint32_t>(Value));
}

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
  std::uint16_t ReadUInt16() { return LoadUInt16(Bytes.data() + Require(2)); }
  std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadUInt16()); }
  std::int32_t ReadInt32() { return LoadInt32(Bytes.data() + Require(4)); }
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

// Writes fields into a record of fixed size, one after another in file order. The record's
// size is the layout's own: writing past it is the program's fault, not the data's.
class ByteWriter {
 public:
  explicit ByteWriter(std::span<std::uint8_t> Into) : Bytes(Into) {}

  std::size_t Position() const { return At; }

  void WriteUInt8(std::uint8_t Value) { *Place(1) = Value; }
  void WriteInt16(std::int16_t Value) { StoreUInt16(Place(2), static_cast<std::uint16_t>(Value)); }
  void WriteInt32(std::int32_t Value) { StoreInt32(Place(4), Value); }
  void WriteBytes(std::span<const std::uint8_t> Values) {
    std::copy(Values.begin(), Values.end(), Place(Values.size()));
  }

 private:
  // Where the next Count bytes go, which then count as written.
  std::uint8_t* Place(std::size_t Count) {
    assert(Count <= Bytes.size() - At);
    std::uint8_t* const place = Bytes.data() + At;
    At += Count;
    return place;
  }

  std::span<std::uint8_t> Bytes;
  std::size_t At = 0;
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
