// The constants and tables of the power function (see pow_data.cpp for where the figures come
// from).
#pragma once

#include <cstdint>

namespace korvex::numeric::pow_data {

// Both tables have 2^7 entries.
inline constexpr int table_bits = 7;
inline constexpr int table_size = 1 << table_bits;

// log(x) = k ln2 + log(c) + log1p(z/c - 1), x = 2^k z with z in [off, 2 off) as bits.
inline constexpr std::uint64_t log_offset = 0x3fe6955500000000;
inline constexpr double ln2_hi = 0x1.62e42fefa3800p-1;
inline constexpr double ln2_lo = 0x1.ef35793c76730p-45;
// log1p(r) - r = r^2 (a0 + r a1 + ... + r^6 a6) with a0 = -1/2; scaled as evaluated.
inline constexpr double log_poly[7] = {
    -0x1p-1,
    0x1.555555555556p-2 * -2,
    -0x1.0000000000006p-2 * -2,
    0x1.999999959554ep-3 * 4,
    -0x1.555555529a47ap-3 * 4,
    0x1.2495b9b4845e9p-3 * -8,
    -0x1.0002b8b263fc3p-3 * -8,
};

// exp(x) = 2^(k/N) exp(r), x = k ln2/N + r, N = table_size.
inline constexpr double inv_ln2_n = 0x1.71547652b82fep0 * table_size;
inline constexpr double neg_ln2_hi_n = -0x1.62e42fefa0000p-8;
inline constexpr double neg_ln2_lo_n = -0x1.cf79abc9e3b3ap-47;
// Adding it rounds to an integer held in the low bits of the mantissa.
inline constexpr double round_shift = 0x1.8p52;
// exp(r) - 1 - r = r^2 (c2 + r c3 + r^2 c4 + r^3 c5).
inline constexpr double exp_poly[4] = {
    0x1.ffffffffffdbdp-2,
    0x1.555555555543cp-3,
    0x1.55555cf172b91p-5,
    0x1.1111167a4d017p-7,
};

// log table: 1/c, log(c) rounded to 43 bits after the point, and the rest of log(c); a row of 32
// bytes.
struct alignas(32) log_entry {
  double invc;
  double logc;
  double logctail;
  double unused;
};
extern const log_entry log_table[table_size];
// exp table, as bits: 2^(i/N) ~= H * (1 + T), tail T and the bits of H less (i << 52) / N.
struct alignas(16) exp_entry {
  std::uint64_t tail;
  std::uint64_t scale;
};
extern const exp_entry exp_table[table_size];

}  // namespace korvex::numeric::pow_data
