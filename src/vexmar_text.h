// Private text code of the vexmar JNI library that needs no JNIEnv: the growing int buffer, the
// UTF-16 text handed to the engine, character lengths, the validation of UTF-8 byte subjects, and
// the UTF-16 to UTF-8 transcoding with its offset checkpoints and index cursor. Failures are reported by value; the natives turn them into
// Java exceptions.
#ifndef VEXMAR_TEXT_H
#define VEXMAR_TEXT_H

#include <jni.h>
#include <oniguruma.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "vexmar_transcode.h"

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

struct MallocDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A growing array of jint; running out of memory is reported, never aborts.
class IntBuffer {
 public:
  IntBuffer() = default;
  IntBuffer(const IntBuffer&) = delete;
  IntBuffer& operator=(const IntBuffer&) = delete;
  ~IntBuffer() {
    if (data_ != inline_) std::free(data_);
  }

  [[nodiscard]] bool push(jint value) {
    if (size_ == capacity_ && !grow()) return false;
    data_[size_++] = value;
    return true;
  }
  const jint* data() const { return data_; }
  size_t size() const { return size_; }
  jint& operator[](size_t i) { return data_[i]; }

 private:
  bool grow() {
    size_t capacity = capacity_ * 2;
    void* data = data_ == inline_ ? std::malloc(capacity * sizeof(jint)) : std::realloc(data_, capacity * sizeof(jint));
    if (data == nullptr) return false;
    if (data_ == inline_) std::memcpy(data, inline_, sizeof inline_);
    data_ = static_cast<jint*>(data);
    capacity_ = capacity;
    return true;
  }
  // A short answer (a scanner's, a few matches') needs no allocation.
  jint inline_[32];
  jint* data_ = inline_;
  size_t size_ = 0;
  size_t capacity_ = sizeof inline_ / sizeof inline_[0];
};

inline bool IsHighSurrogate(jchar c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(jchar c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsSurrogate(jchar c) { return c >= 0xD800 && c <= 0xDFFF; }

// Length in bytes of the UTF-8 sequence that begins with `lead`.
inline size_t Utf8SequenceLength(OnigUChar lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// True when the eight bytes at `p` are all ASCII.
inline bool IsAsciiBlock(const OnigUChar* p) {
  uint64_t block;
  std::memcpy(&block, p, 8);
  return (block & 0x8080808080808080ULL) == 0;
}

// Length in bytes of the character at `p`: a search after an empty match resumes one character
// further on, never inside a surrogate pair or a UTF-8 sequence.
inline size_t CharLength(const OnigUChar* p, const OnigUChar* end, bool utf8) {
  if (utf8) {
    size_t length = Utf8SequenceLength(*p);
    return length <= static_cast<size_t>(end - p) ? length : static_cast<size_t>(end - p);
  }
  jchar unit;
  std::memcpy(&unit, p, 2);
  if (IsHighSurrogate(unit) && end - p >= 4) {
    jchar next;
    std::memcpy(&next, p + 2, 2);
    if (IsLowSurrogate(next)) return 4;
  }
  return 2;
}

// The UTF-16 text handed to the engine. The engine takes a high surrogate for the first half of a
// four-byte character without looking at where the text ends, so text whose last unit is a high
// surrogate (a lone one, or the first half of a pair cut by the end of a window) would be read and
// matched beyond its end: such text is handed over as a copy whose last unit is U+FFFD, followed by
// zero units. Well-formed text never ends so and is handed over in place.
class EngineText {
 public:
  EngineText() = default;
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  // False when the copy cannot be made (out of memory).
  [[nodiscard]] bool assign(const jchar* units, size_t count) {
    begin_ = reinterpret_cast<const OnigUChar*>(units);
    end_ = begin_ + 2 * count;
    if (count == 0 || !IsHighSurrogate(units[count - 1])) return true;
    copy_.reset(static_cast<jchar*>(std::calloc(count + kPadding, sizeof(jchar))));
    if (!copy_) return false;
    std::memcpy(copy_.get(), units, count * sizeof(jchar));
    // Even followed by zeros, the engine would take the surrogate for a character of two units and
    // report matches reaching past the end; it reads as U+FFFD instead.
    copy_.get()[count - 1] = kReplacementCharacter;
    begin_ = reinterpret_cast<const OnigUChar*>(copy_.get());
    end_ = begin_ + 2 * count;
    return true;
  }
  // Hands over units[0, count) of a buffer of the caller's own that has room for kPadding zero
  // units after them, changing it in place where the copy above would.
  void assignOwned(jchar* units, size_t count) {
    if (count > 0 && IsHighSurrogate(units[count - 1])) units[count - 1] = kReplacementCharacter;
    begin_ = reinterpret_cast<const OnigUChar*>(units);
    end_ = begin_ + 2 * count;
  }
  static constexpr size_t kPadding = 8;
  static constexpr jchar kReplacementCharacter = 0xFFFD;

  const OnigUChar* begin() const { return begin_; }
  const OnigUChar* end() const { return end_; }
  // The byte pointer of char index i.
  const OnigUChar* at(jint i) const { return begin_ + 2 * static_cast<size_t>(i); }

 private:
  std::unique_ptr<jchar, MallocDeleter> copy_;
  const OnigUChar* begin_ = nullptr;
  const OnigUChar* end_ = nullptr;
};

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
    OnigUChar lead = bytes[i];
    if (lead < 0x80) {
      i++;
      continue;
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
      return false;
    }
    if (count - i < length) return false;
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (size_t k = 2; k < length; k++) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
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

// UTF-8 form of well-formed UTF-16 text; empty when the text holds a lone surrogate.
class Utf8Text {
 public:
  Utf8Text() = default;
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  ~Utf8Text() {
    std::free(bytes_);
    std::free(checkpoints_);
  }

  enum Result { kOk, kIllFormed, kNoMemory };

  // Transcodes units[0, count); `mark` is a char index whose byte offset is recorded. Checkpoints
  // are recorded only when offsets will be mapped back. With `replaceLoneSurrogates` a lone
  // surrogate becomes U+FFFD, three bytes for one unit as any other BMP character, instead of
  // failing the text.
  [[nodiscard]] Result assign(const jchar* units, size_t count, size_t mark, bool withCheckpoints,
                              bool replaceLoneSurrogates = false) {
    bytes_ = static_cast<OnigUChar*>(std::malloc(3 * count + transcode::kSlack));
    if (bytes_ == nullptr) return kNoMemory;
    if (withCheckpoints) {
      checkpoints_ = static_cast<Checkpoint*>(std::malloc((count / kCheckpointStep + 2) * sizeof(Checkpoint)));
      if (checkpoints_ == nullptr) return kNoMemory;
    }
    OnigUChar* out = bytes_;
    size_t i = 0;
    size_t nextCheckpoint = withCheckpoints ? 0 : std::numeric_limits<size_t>::max() - 8;
    const transcode::Kernel vector = transcode::Bmp();
    while (i < count) {
      if (i >= nextCheckpoint) {
        checkpoints_[checkpointCount_++] = {static_cast<size_t>(out - bytes_), i};
        nextCheckpoint = i + kCheckpointStep;
      }
      // Eight characters of the Basic Multilingual Plane a step, up to a surrogate, the next
      // checkpoint or the mark, which the loops below take.
      if (vector) {
        size_t stop = nextCheckpoint < count ? nextCheckpoint : count;
        if (mark >= i && mark < stop) stop = mark;
        if (stop - i >= 8) {
          i += vector(reinterpret_cast<const uint16_t*>(units + i), stop - i, out);
          if (i >= count) break;
          if (i >= nextCheckpoint) continue;
        }
      }
#if defined(__SSE2__)
      // Runs of ASCII, the common case, eight units at a time. A block that ends the run still
      // gives its ASCII prefix (its other bytes are written over next), and the character of the
      // Basic Multilingual Plane that ended it is written here too, so that text with a character
      // outside ASCII every few words stays in this loop; a surrogate leaves it.
      while (i + 8 <= count && i + 8 <= nextCheckpoint) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128())));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(block, block));
        size_t run = ascii == 0xFFFF ? 8 : static_cast<size_t>(__builtin_ctz(~ascii)) / 2;
        if (mark >= i && mark < i + run) markOffset_ = static_cast<size_t>(out - bytes_) + (mark - i);
        out += run;
        i += run;
        if (run == 8) continue;
        // The characters outside ASCII that follow, as in a word of another script, are written
        // one by one before the next block is tested: testing a block for each mispredicts more.
        uint32_t c = units[i];
        if (IsSurrogate(static_cast<jchar>(c))) break;
        do {
          if (i == mark) markOffset_ = static_cast<size_t>(out - bytes_);
          out = PutBmp(out, c);
          i++;
          if (i >= count || i >= nextCheckpoint) break;
          c = units[i];
        } while (c >= 0x80 && !IsSurrogate(static_cast<jchar>(c)));
      }
#endif
      // Runs of ASCII, four units at a time.
      while (i + 4 <= count && i + 4 <= nextCheckpoint) {
        uint64_t block;
        std::memcpy(&block, units + i, 8);
        if ((block & 0xFF80FF80FF80FF80ULL) != 0) break;
        if (mark >= i && mark < i + 4) markOffset_ = static_cast<size_t>(out - bytes_) + (mark - i);
        out[0] = static_cast<OnigUChar>(units[i]);
        out[1] = static_cast<OnigUChar>(units[i + 1]);
        out[2] = static_cast<OnigUChar>(units[i + 2]);
        out[3] = static_cast<OnigUChar>(units[i + 3]);
        out += 4;
        i += 4;
      }
      if (i >= count) break;
      if (i >= nextCheckpoint) continue;
      if (i == mark) markOffset_ = static_cast<size_t>(out - bytes_);
      uint32_t c = units[i];
      if (c < 0x80) {
        *out++ = static_cast<OnigUChar>(c);
      } else if (c < 0x800) {
        out = PutBmp(out, c);
      } else if (IsSurrogate(static_cast<jchar>(c)) && replaceLoneSurrogates &&
                 !(IsHighSurrogate(static_cast<jchar>(c)) && i + 1 < count && IsLowSurrogate(units[i + 1]))) {
        *out++ = 0xEF;
        *out++ = 0xBF;
        *out++ = 0xBD;
        replaced_ = true;
      } else if (IsHighSurrogate(static_cast<jchar>(c))) {
        if (i + 1 >= count || !IsLowSurrogate(units[i + 1])) return kIllFormed;
        if (i + 1 == mark) return kIllFormed;  // a window that splits a pair has no UTF-8 form
        uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        i++;
        *out++ = static_cast<OnigUChar>(0xF0 | (cp >> 18));
        *out++ = static_cast<OnigUChar>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<OnigUChar>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<OnigUChar>(0x80 | (cp & 0x3F));
        supplementary_ = true;
      } else if (IsLowSurrogate(static_cast<jchar>(c))) {
        return kIllFormed;
      } else {
        out = PutBmp(out, c);
      }
      i++;
    }
    if (mark >= count) markOffset_ = static_cast<size_t>(out - bytes_);
    size_ = static_cast<size_t>(out - bytes_);
    return kOk;
  }

  const OnigUChar* begin() const { return bytes_; }
  const OnigUChar* end() const { return bytes_ + size_; }
  size_t size() const { return size_; }
  size_t markOffset() const { return markOffset_; }

  // The byte offset of char index `index` (at most the text's length) of a text transcoded with
  // checkpoints; an index between the halves of a surrogate pair maps to the end of the pair.
  size_t byteOffsetOf(size_t index) const {
    if (checkpointCount_ == 0) return 0;
    const Checkpoint& closest = checkpoints_[LastCheckpoint<&Checkpoint::index>(checkpoints_, checkpointCount_, index)];
    size_t byte = closest.byte;
    size_t at = closest.index;
    while (at < index && byte < size_) StepForward(bytes_, byte, at, index - at >= 8 && size_ - byte >= 8);
    return byte;
  }
  // True when the text holds a character outside the Basic Multilingual Plane.
  bool hasSupplementary() const { return supplementary_; }
  // True when a lone surrogate was replaced: the text is then not the UTF-16 text's equal.
  bool replacedSurrogates() const { return replaced_; }

  // A byte offset of the text that begins a character, and the char index it stands for; one at
  // least every kCheckpointStep chars, in increasing order.
  struct Checkpoint {
    size_t byte;
    size_t index;
  };
  static constexpr size_t kCheckpointStep = 256;
  const Checkpoint* checkpoints() const { return checkpoints_; }
  size_t checkpointCount() const { return checkpointCount_; }

  // The last of `count` (at least one) checkpoints whose `key` is at most `target`, or the first.
  template <size_t Checkpoint::*key>
  static size_t LastCheckpoint(const Checkpoint* checkpoints, size_t count, size_t target) {
    size_t low = 0;
    size_t high = count;
    while (high - low > 1) {
      size_t middle = low + (high - low) / 2;
      if (checkpoints[middle].*key <= target) {
        low = middle;
      } else {
        high = middle;
      }
    }
    return low;
  }

  // One step forward over UTF-8 text from `byte`, char index `index`: eight ASCII bytes when
  // `block` allows as many and they are ASCII, else one character (two chars for four bytes).
  template <typename Index>
  static void StepForward(const OnigUChar* text, size_t& byte, Index& index, bool block) {
    if (block && IsAsciiBlock(text + byte)) {
      byte += 8;
      index += 8;
      return;
    }
    size_t length = Utf8SequenceLength(text[byte]);
    byte += length;
    index += length == 4 ? 2 : 1;
  }

 private:
  // Writes the two or three bytes of `c`, a character of the Basic Multilingual Plane outside
  // ASCII and not a surrogate; returns the end of what it wrote.
  static OnigUChar* PutBmp(OnigUChar* out, uint32_t c) {
    if (c < 0x800) {
      out[0] = static_cast<OnigUChar>(0xC0 | (c >> 6));
      out[1] = static_cast<OnigUChar>(0x80 | (c & 0x3F));
      return out + 2;
    }
    out[0] = static_cast<OnigUChar>(0xE0 | (c >> 12));
    out[1] = static_cast<OnigUChar>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<OnigUChar>(0x80 | (c & 0x3F));
    return out + 3;
  }

  Checkpoint* checkpoints_ = nullptr;
  size_t checkpointCount_ = 0;
  OnigUChar* bytes_ = nullptr;
  size_t size_ = 0;
  size_t markOffset_ = 0;
  bool supplementary_ = false;
  bool replaced_ = false;
};

// Maps UTF-8 byte offsets of a transcoded text back to char indices, walking from the previous
// answer: match bounds mostly move forward, so a whole scan maps in about one pass, eight bytes at a
// time over ASCII.
class Utf8IndexCursor {
 public:
  explicit Utf8IndexCursor(const Utf8Text& text)
      : text_(text.begin()), checkpoints_(text.checkpoints()), checkpointCount_(text.checkpointCount()) {}

  // The char index of a byte offset that begins a character; -1 for a negative offset (unmatched).
  jint toIndex(int offset) {
    if (offset < 0) return -1;
    size_t target = static_cast<size_t>(offset);
    if (target > byte_ + kFarAhead || target < byte_) jumpNear(target);
    while (byte_ < target) Utf8Text::StepForward(text_, byte_, index_, target - byte_ >= 8);
    while (byte_ > target) {
      size_t length = 1;
      byte_--;
      while ((text_[byte_] & 0xC0) == 0x80) {
        byte_--;
        length++;
      }
      index_ -= length == 4 ? 2 : 1;
    }
    return index_;
  }

 private:
  static constexpr size_t kFarAhead = 4 * Utf8Text::kCheckpointStep;

  // Moves to the last checkpoint at or before target, which lies within kCheckpointStep chars.
  void jumpNear(size_t target) {
    if (checkpointCount_ == 0) return;
    const Utf8Text::Checkpoint& closest =
        checkpoints_[Utf8Text::LastCheckpoint<&Utf8Text::Checkpoint::byte>(checkpoints_, checkpointCount_, target)];
    byte_ = closest.byte;
    index_ = static_cast<jint>(closest.index);
  }

  const OnigUChar* text_;
  const Utf8Text::Checkpoint* checkpoints_;
  size_t checkpointCount_;
  size_t byte_ = 0;
  jint index_ = 0;
};

}  // namespace vexmar

#endif  // VEXMAR_TEXT_H
