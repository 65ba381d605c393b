// Private UTF-8 code of the vexmar JNI library, JNI-free: sequence lengths, the one decoder of a
// UTF-8 sequence, and the validators of UTF-8 byte subjects (scalar, and vector where the build and
// the CPU have them).
#ifndef VEXMAR_UTF8_H
#define VEXMAR_UTF8_H

#include <oniguruma.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define VEXMAR_UTF8_LOOKUP
#include <immintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define VEXMAR_UTF8_LOOKUP
#define VEXMAR_UTF8_NEON
#include <arm_neon.h>
#endif

namespace vexmar {

// Length in bytes of the UTF-8 sequence that begins with `lead`.
inline size_t Utf8SequenceLength(OnigUChar lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// True when the eight bytes at `p` are all ASCII.
inline bool IsAsciiBlock(const OnigUChar* p) {
  uint64_t block;
  std::memcpy(&block, p, 8);
  return (block & 0x8080808080808080ULL) == 0;
}

// The well-formed UTF-8 sequence at bytes[0, available): its length, with its code point in *cp, or
// 0 when the bytes there are not one (a stray continuation, an overlong form, a surrogate, above
// U+10FFFF, or cut off by `available`). available > 0.
inline size_t DecodeUtf8(const OnigUChar* bytes, size_t available, uint32_t* cp) {
  OnigUChar lead = bytes[0];
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  size_t length;
  OnigUChar low = 0x80;
  OnigUChar high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (available < length) return 0;
  if (bytes[1] < low || bytes[1] > high) return 0;
  uint32_t value = lead & (0x7Fu >> length);
  for (size_t k = 1; k < length; k++) {
    if ((bytes[k] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[k] & 0x3Fu);
  }
  *cp = value;
  return length;
}

// True when bytes[0, count) is well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF, no sequence cut off by the end. One character at a time: the
// reference of the vector validators below, and the validator where they are not built or the CPU
// lacks them. ASCII is passed over sixteen bytes at a time (eight without SSE2), straight to the
// first byte that is not ASCII.
inline bool IsValidUtf8Scalar(const OnigUChar* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
#if defined(__SSE2__)
    if (count - i >= 16) {
      int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)));
      if (mask == 0) {
        i += 16;
        continue;
      }
      i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#else
    if (count - i >= 8 && IsAsciiBlock(bytes + i)) {
      i += 8;
      continue;
    }
#endif
    if (bytes[i] < 0x80) {
      i++;
      continue;
    }
    uint32_t cp;
    size_t length = DecodeUtf8(bytes + i, count - i, &cp);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

#if defined(VEXMAR_UTF8_LOOKUP)
// The lookup-table validator of Keiser and Lemire ("Validating UTF-8 In Less Than One Instruction
// Per Byte", 2021), as simdjson and simdutf have it. For each byte and the one before it, three
// 16-entry tables indexed by the high nibble of the previous byte, its low nibble and the high
// nibble of the byte give a set of error bits; their AND is not zero exactly where the pair is
// ill-formed, except that a continuation after a continuation (TWO_CONTS) is an error only where
// no three- or four-byte lead two or three bytes back asks for it. The tables are for a 16-byte
// shuffle: SSSE3's and AVX2's on x86-64 outside Windows (where GCC cannot align the stack for AVX2
// spills), chosen once by what the CPU supports, and NEON's on little-endian AArch64, where every
// CPU has it.
namespace utf8lookup {

constexpr uint8_t kTooShort = 1 << 0;   // a lead followed by a lead or ASCII
constexpr uint8_t kTooLong = 1 << 1;    // ASCII followed by a continuation
constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF 90..BF
constexpr uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F; shares the bit: F0 and F5..FF differ in the low nibble table
constexpr uint8_t kTwoConts = 1 << 7;      // a continuation followed by a continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

alignas(16) constexpr uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
alignas(16) constexpr uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};
alignas(16) constexpr uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};
// Saturating subtraction of the last sizeof(V) of these from a step's last vector leaves a nonzero
// byte exactly where a sequence begins that the step's end cuts off: a lead of four bytes among the
// last three, of three among the last two, of two in the last.
alignas(32) constexpr uint8_t kIncompleteBelow[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

#if !defined(VEXMAR_UTF8_NEON)
#define VEXMAR_SSSE3 __attribute__((target("ssse3"), always_inline)) static inline
struct Ssse3 {
  using V = __m128i;
  VEXMAR_SSSE3 V Load(const OnigUChar* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  VEXMAR_SSSE3 V Table(const uint8_t* t) { return _mm_load_si128(reinterpret_cast<const __m128i*>(t)); }
  VEXMAR_SSSE3 V Zero() { return _mm_setzero_si128(); }
  VEXMAR_SSSE3 V Set(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  VEXMAR_SSSE3 V Or(V a, V b) { return _mm_or_si128(a, b); }
  VEXMAR_SSSE3 V And(V a, V b) { return _mm_and_si128(a, b); }
  VEXMAR_SSSE3 V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  VEXMAR_SSSE3 V SubSaturated(V a, V b) { return _mm_subs_epu8(a, b); }
  VEXMAR_SSSE3 V HighNibbles(V a) { return _mm_and_si128(_mm_srli_epi16(a, 4), Set(0x0F)); }
  VEXMAR_SSSE3 V Lookup(V table, V nibbles) { return _mm_shuffle_epi8(table, nibbles); }
  VEXMAR_SSSE3 bool AnyHighBit(V a) { return _mm_movemask_epi8(a) != 0; }
  VEXMAR_SSSE3 bool AnyBit(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, Zero())) != 0xFFFF; }
  // The vector of the bytes N before each of `a`'s, the first ones from the end of `previous`.
  template <int N>
  VEXMAR_SSSE3 V Before(V a, V previous) { return _mm_alignr_epi8(a, previous, 16 - N); }
};
#undef VEXMAR_SSSE3

#define VEXMAR_AVX2 __attribute__((target("avx2"), always_inline)) static inline
struct Avx2 {
  using V = __m256i;
  VEXMAR_AVX2 V Load(const OnigUChar* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  VEXMAR_AVX2 V Table(const uint8_t* t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
  }
  VEXMAR_AVX2 V Zero() { return _mm256_setzero_si256(); }
  VEXMAR_AVX2 V Set(uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  VEXMAR_AVX2 V Or(V a, V b) { return _mm256_or_si256(a, b); }
  VEXMAR_AVX2 V And(V a, V b) { return _mm256_and_si256(a, b); }
  VEXMAR_AVX2 V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  VEXMAR_AVX2 V SubSaturated(V a, V b) { return _mm256_subs_epu8(a, b); }
  VEXMAR_AVX2 V HighNibbles(V a) { return _mm256_and_si256(_mm256_srli_epi16(a, 4), Set(0x0F)); }
  VEXMAR_AVX2 V Lookup(V table, V nibbles) { return _mm256_shuffle_epi8(table, nibbles); }
  VEXMAR_AVX2 bool AnyHighBit(V a) { return _mm256_movemask_epi8(a) != 0; }
  VEXMAR_AVX2 bool AnyBit(V a) { return _mm256_testz_si256(a, a) == 0; }
  template <int N>
  VEXMAR_AVX2 V Before(V a, V previous) {
    return _mm256_alignr_epi8(a, _mm256_permute2x128_si256(previous, a, 0x21), 16 - N);
  }
};
#undef VEXMAR_AVX2
#else
struct Neon {
  using V = uint8x16_t;
  static inline V Load(const OnigUChar* p) { return vld1q_u8(p); }
  static inline V Table(const uint8_t* t) { return vld1q_u8(t); }
  static inline V Zero() { return vdupq_n_u8(0); }
  static inline V Set(uint8_t b) { return vdupq_n_u8(b); }
  static inline V Or(V a, V b) { return vorrq_u8(a, b); }
  static inline V And(V a, V b) { return vandq_u8(a, b); }
  static inline V Xor(V a, V b) { return veorq_u8(a, b); }
  static inline V SubSaturated(V a, V b) { return vqsubq_u8(a, b); }
  static inline V HighNibbles(V a) { return vshrq_n_u8(a, 4); }
  static inline V Lookup(V table, V nibbles) { return vqtbl1q_u8(table, nibbles); }
  static inline bool AnyHighBit(V a) { return vmaxvq_u8(a) >= 0x80; }
  static inline bool AnyBit(V a) { return vmaxvq_u8(a) != 0; }
  template <int N>
  static inline V Before(V a, V previous) { return vextq_u8(previous, a, 16 - N); }
};
#endif

// One validator per instruction set: a function whose attributes (x86's target) let the intrinsics
// of `Ops` inline, which a template cannot carry. 64 bytes a step; a step of ASCII only checks that no
// sequence was left open before it. The last bytes are validated in a zero-filled block of their
// own, so a sequence cut by the end meets a zero byte and fails as a sequence cut by ASCII would.
// `required` has 0x80 where a lead of three bytes two back or of four bytes three back asks for a
// continuation, the one place where a continuation after a continuation is right.
#define VEXMAR_UTF8_LOOKUP_VALIDATOR(Name, Attributes, Ops)                                               \
  Attributes inline bool Name(const OnigUChar* bytes, size_t count) {                                     \
    using V = Ops::V;                                                                                     \
    constexpr size_t kVectors = 64 / sizeof(V);                                                           \
    const V byte1High = Ops::Table(kByte1High);                                                           \
    const V byte1Low = Ops::Table(kByte1Low);                                                             \
    const V byte2High = Ops::Table(kByte2High);                                                           \
    const V incompleteBelow = Ops::Load(kIncompleteBelow + sizeof kIncompleteBelow - sizeof(V));          \
    V previous = Ops::Zero();                                                                             \
    V error = Ops::Zero();                                                                                \
    V incomplete = Ops::Zero();                                                                           \
    alignas(64) OnigUChar last[64];                                                                       \
    for (size_t i = 0; i < count; i += 64) {                                                              \
      const OnigUChar* block = bytes + i;                                                                 \
      if (count - i < 64) {                                                                               \
        std::memset(last, 0, sizeof last);                                                                \
        std::memcpy(last, block, count - i);                                                              \
        block = last;                                                                                     \
      }                                                                                                   \
      V input[kVectors];                                                                                  \
      V any = Ops::Zero();                                                                                \
      _Pragma("GCC unroll 4") for (size_t k = 0; k < kVectors; k++) {                                     \
        input[k] = Ops::Load(block + k * sizeof(V));                                                      \
        any = Ops::Or(any, input[k]);                                                                     \
      }                                                                                                   \
      if (!Ops::AnyHighBit(any)) {                                                                        \
        error = Ops::Or(error, incomplete);                                                               \
        incomplete = Ops::Zero();                                                                         \
        previous = input[kVectors - 1];                                                                   \
        continue;                                                                                         \
      }                                                                                                   \
      _Pragma("GCC unroll 4") for (size_t k = 0; k < kVectors; k++) {                                     \
        V before1 = Ops::Before<1>(input[k], previous);                                                   \
        V special = Ops::And(Ops::And(Ops::Lookup(byte1High, Ops::HighNibbles(before1)),                  \
                                      Ops::Lookup(byte1Low, Ops::And(before1, Ops::Set(0x0F)))),          \
                             Ops::Lookup(byte2High, Ops::HighNibbles(input[k])));                         \
        V third = Ops::SubSaturated(Ops::Before<2>(input[k], previous), Ops::Set(0xE0 - 0x80));           \
        V fourth = Ops::SubSaturated(Ops::Before<3>(input[k], previous), Ops::Set(0xF0 - 0x80));          \
        V required = Ops::And(Ops::Or(third, fourth), Ops::Set(0x80));                                    \
        error = Ops::Or(error, Ops::Xor(required, special));                                              \
        previous = input[k];                                                                              \
      }                                                                                                   \
      incomplete = Ops::SubSaturated(previous, incompleteBelow);                                          \
    }                                                                                                     \
    return !Ops::AnyBit(Ops::Or(error, incomplete));                                                      \
  }

#if defined(VEXMAR_UTF8_NEON)
VEXMAR_UTF8_LOOKUP_VALIDATOR(IsValidNeon, , Neon)
#else
VEXMAR_UTF8_LOOKUP_VALIDATOR(IsValidSsse3, __attribute__((target("ssse3"))), Ssse3)
VEXMAR_UTF8_LOOKUP_VALIDATOR(IsValidAvx2, __attribute__((target("avx2"))), Avx2)

using Validator = bool (*)(const OnigUChar*, size_t);

// The fastest validator this CPU runs.
inline Validator Choose() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return IsValidAvx2;
  if (__builtin_cpu_supports("ssse3")) return IsValidSsse3;
  return IsValidUtf8Scalar;
}
#endif
#undef VEXMAR_UTF8_LOOKUP_VALIDATOR

}  // namespace utf8lookup
#endif

// True when bytes[0, count) is well-formed UTF-8 (as IsValidUtf8Scalar), with the fastest validator
// of this build and CPU.
inline bool IsValidUtf8(const OnigUChar* bytes, size_t count) {
#if defined(VEXMAR_UTF8_NEON)
  return utf8lookup::IsValidNeon(bytes, count);
#elif defined(VEXMAR_UTF8_LOOKUP)
  static const utf8lookup::Validator validator = utf8lookup::Choose();
  return validator(bytes, count);
#else
  return IsValidUtf8Scalar(bytes, count);
#endif
}

}  // namespace vexmar

#endif  // VEXMAR_UTF8_H
