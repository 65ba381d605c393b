// Private code of the vexmar JNI library for UTF-8 byte subjects, free of JNI: the copy of a
// subject that the engine searches instead of the caller's memory, checked as UTF-8 while it is
// written. The engine trusts a lead byte for the length of its character, so the bytes it reads
// must be the bytes that were checked; Java code can rewrite a byte[] or a buffer at any moment,
// a copy of the library's own cannot change.
#ifndef VEXMAR_BYTES_H
#define VEXMAR_BYTES_H

#include <oniguruma.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "vexmar_utf8.h"

namespace vexmar {

// Pieces of this size are checked just after they are copied, while they are still in the cache.
constexpr size_t kCheckedPiece = 16 * 1024;

// Fills destination[0, length) with `copy(to, from, count)` (count bytes of the source from offset
// `from`), piece by piece, and checks the copy as UTF-8 as it goes: true when the whole copy is
// well-formed. A piece is checked up to the last character start in it, so that a character that
// two pieces share is checked whole with the next.
template <typename Copy>
bool CopyCheckedUtf8(OnigUChar* destination, size_t length, Copy copy) {
  const OnigUChar* checked = destination;
  size_t at = 0;
  while (at < length) {
    size_t count = std::min(kCheckedPiece, length - at);
    copy(destination + at, at, count);
    at += count;
    if (at == length) break;
    const OnigUChar* written = destination + at;
    const OnigUChar* cut = nullptr;
    for (size_t back = 1; back <= 4 && written - back >= checked; back++) {
      if ((written[-static_cast<ptrdiff_t>(back)] & 0xC0) != 0x80) {
        cut = written - back;
        break;
      }
    }
    // Four continuation bytes in a row belong to no character.
    if (cut == nullptr) return false;
    if (!IsValidUtf8(checked, static_cast<size_t>(cut - checked))) return false;
    checked = cut;
  }
  return IsValidUtf8(checked, static_cast<size_t>(destination + length - checked));
}

// The private copy of one call's bytes: inline for short subjects, which then cost no allocation,
// on the heap otherwise.
class CheckedBytes {
 public:
  static constexpr size_t kInline = 1024;

  CheckedBytes() = default;
  CheckedBytes(const CheckedBytes&) = delete;
  CheckedBytes& operator=(const CheckedBytes&) = delete;
  ~CheckedBytes() {
    if (bytes_ != inline_) std::free(bytes_);
  }

  enum Result { kOk, kIllFormed, kNoMemory };

  // Copies `length` bytes with `copy` (as CopyCheckedUtf8) and checks them.
  template <typename Copy>
  Result fill(size_t length, Copy copy) {
    if (length > kInline) {
      bytes_ = static_cast<OnigUChar*>(std::malloc(length));
      if (bytes_ == nullptr) {
        bytes_ = inline_;
        return kNoMemory;
      }
    }
    length_ = length;
    return CopyCheckedUtf8(bytes_, length, copy) ? kOk : kIllFormed;
  }

  const OnigUChar* begin() const { return bytes_; }
  const OnigUChar* end() const { return bytes_ + length_; }

 private:
  OnigUChar inline_[kInline];
  OnigUChar* bytes_ = inline_;
  size_t length_ = 0;
};

// The region of one search whose bounds are read once, right after it, and never kept: its arrays
// are inline for patterns of up to kInline groups, which the engine then takes as they are (it
// only reallocates a region that has fewer than the pattern's groups), so that the search
// allocates no region; the engine's own arrays for more groups.
class CallRegion {
 public:
  static constexpr int kInline = 32;

  explicit CallRegion(int groups) {
    onig_region_init(&region_);
    if (groups <= kInline) {
      region_.allocated = kInline;
      region_.beg = beg_;
      region_.end = end_;
    }
  }
  CallRegion(const CallRegion&) = delete;
  CallRegion& operator=(const CallRegion&) = delete;
  ~CallRegion() {
    // Clearing frees a capture-history tree the search may have left; freeing the arrays too
    // when they are the engine's.
    if (region_.beg == beg_) {
      onig_region_clear(&region_);
    } else {
      onig_region_free(&region_, 0);
    }
  }

  OnigRegion* get() { return &region_; }

 private:
  OnigRegion region_;
  int beg_[kInline];
  int end_[kInline];
};

}  // namespace vexmar

#endif  // VEXMAR_BYTES_H
