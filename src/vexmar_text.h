// Private text code of the vexmar JNI library that needs no JNIEnv: the growing int buffer, the
// UTF-16 text handed to the engine, character lengths, and the UTF-16 to UTF-8 transcoding with
// its offset checkpoints and index cursor. Failures are reported by value; the natives turn them
// into Java exceptions. The rules of UTF-8 and its validators are in vexmar_utf8.h.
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
#include "vexmar_utf8.h"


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

// The UTF-16 text handed to the engine. The engine reads the unit after a high surrogate to tell a
// pair from a lone surrogate (Utf16Encoding), so text whose last unit is a high surrogate (a lone
// one, or the first half of a pair cut by the end of a window) is handed over as a copy followed
// by zero units. Other text is handed over in place.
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
    begin_ = reinterpret_cast<const OnigUChar*>(copy_.get());
    end_ = begin_ + 2 * count;
    return true;
  }
  // Hands over units[0, count) of a buffer of the caller's own that has room for kPadding zero
  // units after them.
  void assignOwned(jchar* units, size_t count) {
    begin_ = reinterpret_cast<const OnigUChar*>(units);
    end_ = begin_ + 2 * count;
  }
  static constexpr size_t kPadding = 8;

  const OnigUChar* begin() const { return begin_; }
  const OnigUChar* end() const { return end_; }
  // The byte pointer of char index i.
  const OnigUChar* at(jint i) const { return begin_ + 2 * static_cast<size_t>(i); }

 private:
  std::unique_ptr<jchar, MallocDeleter> copy_;
  const OnigUChar* begin_ = nullptr;
  const OnigUChar* end_ = nullptr;
};


// UTF-8 form of UTF-16 text. A lone surrogate, one character in Java, becomes the three bytes of
// its code point as any other character of the Basic Multilingual Plane (the engine's UTF-8 reads
// them as that code point), so that the form is the UTF-16 text's equal and maps back unit for
// unit; it never matches a byte of a pair's four.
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

  // Transcodes units[0, count); `mark` is a char index whose byte offset is recorded (kIllFormed
  // when it falls between the halves of a pair). Checkpoints are recorded only when offsets will be
  // mapped back. A text assigned again keeps its buffers where they are large enough.
  [[nodiscard]] Result assign(const jchar* units, size_t count, size_t mark, bool withCheckpoints) {
    size_ = 0;
    markOffset_ = 0;
    checkpointCount_ = 0;
    supplementary_ = false;
    loneSurrogates_ = false;
    if (!Reserve(bytes_, bytesCapacity_, 3 * count + transcode::kSlack)) return kNoMemory;
    if (withCheckpoints && !Reserve(checkpoints_, checkpointCapacity_, count / kCheckpointStep + 2)) return kNoMemory;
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
      } else if (IsHighSurrogate(static_cast<jchar>(c)) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
        if (i + 1 == mark) return kIllFormed;  // a mark between the halves of a pair has no offset
        uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        i++;
        *out++ = static_cast<OnigUChar>(0xF0 | (cp >> 18));
        *out++ = static_cast<OnigUChar>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<OnigUChar>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<OnigUChar>(0x80 | (cp & 0x3F));
        supplementary_ = true;
      } else {
        if (IsSurrogate(static_cast<jchar>(c))) loneSurrogates_ = true;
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
  // True when the text holds a lone surrogate. A back-reference compares UTF-16 text unit by unit
  // (as java.util.regex does) and so may match the first half of a pair, which the UTF-8 form
  // cannot: searches that must agree with UTF-16 ones take such text as UTF-16.
  bool hasLoneSurrogates() const { return loneSurrogates_; }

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
  // ASCII (a lone surrogate included); returns the end of what it wrote.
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

  // Makes `buffer` hold at least `need` elements, keeping what it has when that is enough.
  template <typename T>
  static bool Reserve(T*& buffer, size_t& capacity, size_t need) {
    if (need <= capacity) return true;
    std::free(buffer);
    buffer = static_cast<T*>(std::malloc(need * sizeof(T)));
    capacity = buffer != nullptr ? need : 0;
    return buffer != nullptr;
  }

  Checkpoint* checkpoints_ = nullptr;
  size_t checkpointCapacity_ = 0;
  size_t checkpointCount_ = 0;
  OnigUChar* bytes_ = nullptr;
  size_t bytesCapacity_ = 0;
  size_t size_ = 0;
  size_t markOffset_ = 0;
  bool supplementary_ = false;
  bool loneSurrogates_ = false;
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
