// Checksums of the bytes a resumed run keeps.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvex {

// True when this build has checksums (zlib's crc32); without them a resumed run keeps no journal.
bool checksums_available();

// The CRC-32 of `bytes` continued from `crc` (0 for the first bytes): zlib's crc32, or 0 in a
// build without zlib.
std::uint32_t checksum(std::uint32_t crc, std::string_view bytes);

}  // namespace korvex
