// Checksums of file bytes: zlib's crc32, when the build has zlib.
#include "textio/checksum.h"

#include <climits>

#ifndef KORVEX_HAVE_ZLIB
#define KORVEX_HAVE_ZLIB 0
#endif
#if KORVEX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace korvex {

bool checksums_available() {
  return KORVEX_HAVE_ZLIB != 0;
}

std::uint32_t checksum(std::uint32_t crc, std::string_view bytes) {
#if KORVEX_HAVE_ZLIB
  // crc32 takes a length of type uInt: long texts in pieces.
  constexpr std::size_t piece = UINT_MAX;
  uLong value = crc;
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < piece ? bytes.size() : piece;
    value = ::crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(value);
#else
  (void)bytes;
  return crc;
#endif
}

}  // namespace korvex
