// Whether the pixel conversions may use SSSE3's byte shuffle (PSHUFB): on x86 processors that
// have it, nearly every one made since 2006. The functions that use it are compiled for it
// alone (the target attribute) and called only when the processor has it, so the program
// still runs on every x86-64 processor; elsewhere the plain loops do all the work. Setting
// PALIMOR_NO_BYTE_SHUFFLE in the environment makes the plain loops do it here too: the tests
// run the conversions both ways, and it rules the shuffle out when a conversion is in doubt.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PALIMOR_BYTE_SHUFFLE 1
#include <immintrin.h>
#endif

#include <cstdlib>

namespace palimor {

#ifdef PALIMOR_BYTE_SHUFFLE
inline bool HasByteShuffle() {
  static const bool has =
      __builtin_cpu_supports("ssse3") != 0 && std::getenv("PALIMOR_NO_BYTE_SHUFFLE") == nullptr;
  return has;
}
#endif

}  // namespace palimor
