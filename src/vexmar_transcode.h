// Private vector code of the vexmar JNI library: UTF-16 code units of the Basic Multilingual Plane
// (no surrogate) to UTF-8, eight units a step, for Utf8Text's transcoding loop. JNI-free.
//
// Each unit is spread into a 32-bit lane holding its one, two or three UTF-8 bytes in order, and a
// 16-byte shuffle packs four lanes' bytes together; the shuffle comes from a table indexed by the
// four units' lengths, two bits each (00: one byte, 01: two, 11: three). AVX2 or SSSE3 on x86-64,
// chosen at run time; NEON on little-endian AArch64.
#ifndef VEXMAR_TRANSCODE_H
#define VEXMAR_TRANSCODE_H

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#define VEXMAR_TRANSCODE_SSSE3
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VEXMAR_TRANSCODE_NEON
#include <arm_neon.h>
#endif

namespace vexmar {
namespace transcode {

// Bytes a step may write past what it leaves written: a 16-byte store for four units of at least
// four bytes. The output buffer must have this much room after the longest possible output.
constexpr size_t kSlack = 16;

// The source byte of each output byte; 0x80 gives a zero byte.
struct alignas(16) PackRow {
  uint8_t shuffle[16];
};

constexpr std::array<PackRow, 256> MakePackTable() {
  std::array<PackRow, 256> table{};
  for (unsigned code = 0; code < 256; code++) {
    PackRow row{};
    unsigned out = 0;
    for (unsigned lane = 0; lane < 4; lane++) {
      unsigned bits = (code >> (2 * lane)) & 3;
      unsigned length = bits == 0 ? 1 : bits == 1 ? 2 : 3;
      for (unsigned b = 0; b < length; b++) row.shuffle[out++] = static_cast<uint8_t>(4 * lane + b);
    }
    while (out < 16) row.shuffle[out++] = 0x80;
    table[code] = row;
  }
  return table;
}

inline constexpr std::array<PackRow, 256> kPack = MakePackTable();

using Kernel = size_t (*)(const uint16_t* units, size_t count, uint8_t*& out);

// Each kernel transcodes units[0, count) while every step holds no surrogate: writes at `out` and
// returns the units taken (a multiple of eight), leaving `out` just past what they make. The buffer
// must have kSlack bytes of room past the three bytes a unit can make. The lengths of the packed
// bytes come from the units' code, not from the table, so that the next store's address does not
// wait for a load.

#if defined(VEXMAR_TRANSCODE_SSSE3)

__attribute__((target("ssse3,popcnt"))) inline size_t BmpSsse3(const uint16_t* units, size_t count,
                                                                uint8_t*& out) {
  uint8_t* o = out;
  size_t i = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i above2 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i cont = _mm_set1_epi16(0x80);
  const __m128i lead2 = _mm_set1_epi16(0xC0);
  const __m128i lead3 = _mm_set1_epi16(0xE0);
  while (i + 8 <= count) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    __m128i high = _mm_and_si128(in, above2);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, surrogate)) != 0) break;
    __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(in, notAscii), zero);
    unsigned asciiBits = static_cast<unsigned>(_mm_movemask_epi8(ascii));
    if (asciiBits == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(in, in));
      o += 8;
      i += 8;
      continue;
    }
    __m128i upTo2 = _mm_cmpeq_epi16(high, zero);
    __m128i shifted = _mm_srli_epi16(in, 6);
    __m128i last = _mm_or_si128(_mm_and_si128(in, low6), cont);          // 10cccccc
    __m128i middle = _mm_or_si128(_mm_and_si128(shifted, low6), cont);   // 10bbbbbb
    __m128i first2 = _mm_or_si128(shifted, lead2);                       // 110bbbbb
    __m128i first3 = _mm_or_si128(_mm_srli_epi16(in, 12), lead3);        // 1110aaaa
    __m128i first = _mm_or_si128(_mm_and_si128(ascii, in),
                                 _mm_andnot_si128(ascii, _mm_or_si128(_mm_and_si128(upTo2, first2),
                                                                      _mm_andnot_si128(upTo2, first3))));
    __m128i second = _mm_or_si128(_mm_and_si128(upTo2, last), _mm_andnot_si128(upTo2, middle));
    __m128i pair = _mm_or_si128(first, _mm_slli_epi16(second, 8));
    unsigned code = ((~asciiBits & 0x5555) | (~static_cast<unsigned>(_mm_movemask_epi8(upTo2)) & 0xAAAA)) & 0xFFFF;
    const PackRow& row0 = kPack[code & 0xFF];
    const PackRow& row1 = kPack[code >> 8];
    __m128i bytes0 = _mm_shuffle_epi8(_mm_unpacklo_epi16(pair, last),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(row0.shuffle)));
    __m128i bytes1 = _mm_shuffle_epi8(_mm_unpackhi_epi16(pair, last),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(row1.shuffle)));
    // The lengths come from the code, not the table, so that the next store's address does not
    // wait for a load.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes0);
    o += 4 + __builtin_popcount(code & 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes1);
    o += 4 + __builtin_popcount(code >> 8);
    i += 8;
  }
  out = o;
  return i;
}

#if !defined(_WIN32)
// Sixteen units a step; GCC cannot align the stack for AVX2 spills on Windows.
__attribute__((target("avx2,popcnt"))) inline size_t BmpAvx2(const uint16_t* units, size_t count,
                                                              uint8_t*& out) {
  uint8_t* o = out;
  size_t i = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i notAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
  const __m256i above2 = _mm256_set1_epi16(static_cast<short>(0xF800));
  const __m256i surrogate = _mm256_set1_epi16(static_cast<short>(0xD800));
  const __m256i low6 = _mm256_set1_epi16(0x3F);
  const __m256i cont = _mm256_set1_epi16(0x80);
  const __m256i lead2 = _mm256_set1_epi16(0xC0);
  const __m256i lead3 = _mm256_set1_epi16(0xE0);
  while (i + 16 <= count) {
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
    __m256i high = _mm256_and_si256(in, above2);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(high, surrogate)) != 0) break;
    __m256i ascii = _mm256_cmpeq_epi16(_mm256_and_si256(in, notAscii), zero);
    uint32_t asciiBits = static_cast<uint32_t>(_mm256_movemask_epi8(ascii));
    if (asciiBits == 0xFFFFFFFFu) {
      __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(in, in), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
      o += 16;
      i += 16;
      continue;
    }
    __m256i upTo2 = _mm256_cmpeq_epi16(high, zero);
    __m256i shifted = _mm256_srli_epi16(in, 6);
    __m256i last = _mm256_or_si256(_mm256_and_si256(in, low6), cont);
    __m256i middle = _mm256_or_si256(_mm256_and_si256(shifted, low6), cont);
    __m256i first = _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_or_si256(_mm256_srli_epi16(in, 12), lead3),
                                                          _mm256_or_si256(shifted, lead2), upTo2),
                                       in, ascii);
    __m256i second = _mm256_blendv_epi8(middle, last, upTo2);
    __m256i pair = _mm256_or_si256(first, _mm256_slli_epi16(second, 8));
    uint32_t code = (~asciiBits & 0x55555555u) | (~static_cast<uint32_t>(_mm256_movemask_epi8(upTo2)) & 0xAAAAAAAAu);
    // The 128-bit lanes hold units 0-7 and 8-15; unpacking gives units 0-3 and 8-11, 4-7 and 12-15.
    uint32_t g0 = code & 0xFF, g1 = (code >> 8) & 0xFF, g2 = (code >> 16) & 0xFF, g3 = code >> 24;
    __m256i shuffleLow = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPack[g0].shuffle))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kPack[g2].shuffle)), 1);
    __m256i shuffleHigh = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPack[g1].shuffle))),
        _mm_load_si128(reinterpret_cast<const __m128i*>(kPack[g3].shuffle)), 1);
    __m256i bytesLow = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(pair, last), shuffleLow);
    __m256i bytesHigh = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(pair, last), shuffleHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytesLow));
    o += 4 + __builtin_popcount(g0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytesHigh));
    o += 4 + __builtin_popcount(g1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(bytesLow, 1));
    o += 4 + __builtin_popcount(g2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(bytesHigh, 1));
    o += 4 + __builtin_popcount(g3);
    i += 16;
  }
  out = o;
  // The last eight units, if any, in the narrower step.
  return i + BmpSsse3(units + i, count - i, out);
}
#endif

// The fastest kernel this CPU runs, or null.
inline Kernel Choose() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("popcnt")) return nullptr;
#if !defined(_WIN32)
  if (__builtin_cpu_supports("avx2")) return BmpAvx2;
#endif
  if (__builtin_cpu_supports("ssse3")) return BmpSsse3;
  return nullptr;
}

#elif defined(VEXMAR_TRANSCODE_NEON)

inline size_t BmpNeon(const uint16_t* units, size_t count, uint8_t*& out) {
  uint8_t* o = out;
  size_t i = 0;
  const uint16x8_t notAscii = vdupq_n_u16(0xFF80);
  const uint16x8_t above2 = vdupq_n_u16(0xF800);
  const uint16x8_t surrogate = vdupq_n_u16(0xD800);
  const uint16x8_t low6 = vdupq_n_u16(0x3F);
  const uint16x8_t cont = vdupq_n_u16(0x80);
  const uint16x8_t lead2 = vdupq_n_u16(0xC0);
  const uint16x8_t lead3 = vdupq_n_u16(0xE0);
  // Lane k of a mask contributes bit k (ascii: 2k, three-byte: 2k + 1 of the table code).
  const uint16x8_t weightLow = {1, 4, 16, 64, 256, 1024, 4096, 16384};
  while (i + 8 <= count) {
    uint16x8_t in = vld1q_u16(units + i);
    uint16x8_t high = vandq_u16(in, above2);
    if (vmaxvq_u16(vceqq_u16(high, surrogate)) != 0) break;
    uint16x8_t ascii = vceqq_u16(vandq_u16(in, notAscii), vdupq_n_u16(0));
    if (vminvq_u16(ascii) != 0) {
      vst1_u8(o, vmovn_u16(in));
      o += 8;
      i += 8;
      continue;
    }
    uint16x8_t upTo2 = vceqq_u16(high, vdupq_n_u16(0));
    uint16x8_t shifted = vshrq_n_u16(in, 6);
    uint16x8_t last = vorrq_u16(vandq_u16(in, low6), cont);
    uint16x8_t middle = vorrq_u16(vandq_u16(shifted, low6), cont);
    uint16x8_t first2 = vorrq_u16(shifted, lead2);
    uint16x8_t first3 = vorrq_u16(vshrq_n_u16(in, 12), lead3);
    uint16x8_t first = vbslq_u16(ascii, in, vbslq_u16(upTo2, first2, first3));
    uint16x8_t second = vbslq_u16(upTo2, last, middle);
    uint16x8_t pair = vorrq_u16(first, vshlq_n_u16(second, 8));
    unsigned code = vaddvq_u16(vandq_u16(vmvnq_u16(ascii), weightLow)) |
                    (vaddvq_u16(vandq_u16(vmvnq_u16(upTo2), weightLow)) << 1);
    const PackRow& row0 = kPack[code & 0xFF];
    const PackRow& row1 = kPack[code >> 8];
    uint8x16_t lanes0 = vreinterpretq_u8_u16(vzip1q_u16(pair, last));
    uint8x16_t lanes1 = vreinterpretq_u8_u16(vzip2q_u16(pair, last));
    vst1q_u8(o, vqtbl1q_u8(lanes0, vld1q_u8(row0.shuffle)));
    o += 4 + __builtin_popcount(code & 0xFF);
    vst1q_u8(o, vqtbl1q_u8(lanes1, vld1q_u8(row1.shuffle)));
    o += 4 + __builtin_popcount(code >> 8);
    i += 8;
  }
  out = o;
  return i;
}

inline Kernel Choose() { return BmpNeon; }

#else

inline Kernel Choose() { return nullptr; }

#endif

// The kernel of this build and CPU, chosen once; null where there is none.
inline Kernel Bmp() {
  static const Kernel kernel = Choose();
  return kernel;
}

}  // namespace transcode
}  // namespace vexmar

#endif
