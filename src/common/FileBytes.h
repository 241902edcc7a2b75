// Buffers for the bytes of files on their way from the system, starting at a page boundary.
//
// The system's copy between a buffer and the file's pages in memory runs up to ten times
// slower on some processors (measured here on AMD EPYC: 54 instead of 5.4 us for 144 KiB)
// when the destination lies 1 to 31 bytes behind the source within a 4096-byte page, as a
// read from the start of a file into a buffer from malloc (16 bytes into its page) does.
// A read into a FileBytes buffer placed at the same offset within the page as the file's
// position (a read from position 0 into its start, say) never meets that case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace palimor {

inline constexpr std::size_t FilePageSize = 4096;

template <typename T>
struct PageAlignedAllocator {
  using value_type = T;

  PageAlignedAllocator() = default;
  template <typename U>
  explicit PageAlignedAllocator(const PageAlignedAllocator<U>&) {}

  T* allocate(std::size_t Count) {
    return static_cast<T*>(::operator new (Count * sizeof(T), std::align_val_t{FilePageSize}));
  }
  void deallocate(T* Block, std::size_t) {
    ::operator delete (Block, std::align_val_t{FilePageSize});
  }
  friend bool operator==(const PageAlignedAllocator&, const PageAlignedAllocator&) { return true; }
};

using FileBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

}  // namespace palimor
