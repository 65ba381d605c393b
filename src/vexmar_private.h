// Private declarations of the vexmar JNI library: scoped guards for JNI resources.
#ifndef VEXMAR_PRIVATE_H
#define VEXMAR_PRIVATE_H

#include <jni.h>
#include <oniguruma.h>

#include <cstdlib>
#include <memory>

namespace vexmar {

// Number of subjects and patterns taken from Java so far on this thread; read by the tests to show
// that a bulk call takes its subject once. Per thread, so that counting costs concurrent searches
// no shared cache line.
inline thread_local long pinnedStringCount = 0;

// A local reference released exactly once, when the guard goes out of scope.
template <typename T>
class ScopedLocalRef {
 public:
  ScopedLocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ScopedLocalRef(ScopedLocalRef&& other) noexcept : env_(other.env_), ref_(other.release()) {}
  ScopedLocalRef& operator=(ScopedLocalRef&& other) noexcept {
    if (this != &other) {
      reset(other.release());
      env_ = other.env_;
    }
    return *this;
  }
  ScopedLocalRef(const ScopedLocalRef&) = delete;
  ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;
  ~ScopedLocalRef() { reset(nullptr); }

  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  T release() {
    T ref = ref_;
    ref_ = nullptr;
    return ref;
  }
  void reset(T ref) {
    if (ref_ != nullptr) env_->DeleteLocalRef(ref_);
    ref_ = ref;
  }

 private:
  JNIEnv* env_;
  T ref_;
};

// The UTF-16 code units of a Java string, pinned with GetStringChars and released exactly once.
// A null result of GetStringChars leaves the VM's OutOfMemoryError pending; check ok().
class ScopedStringChars {
 public:
  ScopedStringChars(JNIEnv* env, jstring str)
      : env_(env), str_(str), chars_(env->GetStringChars(str, nullptr)),
        length_(chars_ != nullptr ? env->GetStringLength(str) : 0) {
    pinnedStringCount++;
  }
  ScopedStringChars(ScopedStringChars&& other) noexcept
      : env_(other.env_), str_(other.str_), chars_(other.chars_), length_(other.length_) {
    other.chars_ = nullptr;
  }
  ScopedStringChars(const ScopedStringChars&) = delete;
  ScopedStringChars& operator=(const ScopedStringChars&) = delete;
  ScopedStringChars& operator=(ScopedStringChars&&) = delete;
  ~ScopedStringChars() { release(); }

  bool ok() const { return chars_ != nullptr; }
  const jchar* chars() const { return chars_; }
  jsize length() const { return length_; }
  // The text as the engine sees it: a byte range of UTF-16 code units.
  const OnigUChar* begin() const { return reinterpret_cast<const OnigUChar*>(chars_); }
  const OnigUChar* end() const { return begin() + 2 * static_cast<size_t>(length_); }
  void release() {
    if (chars_ != nullptr) {
      env_->ReleaseStringChars(str_, chars_);
      chars_ = nullptr;
    }
  }

 private:
  JNIEnv* env_;
  jstring str_;
  const jchar* chars_;
  jsize length_;
};

// Engine objects owned by native code until they are handed to Java.
struct RegionDeleter {
  void operator()(OnigRegion* region) const { onig_region_free(region, 1); }
};
using UniqueRegion = std::unique_ptr<OnigRegion, RegionDeleter>;

struct MallocDeleter {
  void operator()(void* p) const { std::free(p); }
};
using UniqueSyntax = std::unique_ptr<OnigSyntaxType, MallocDeleter>;

}  // namespace vexmar

#endif  // VEXMAR_PRIVATE_H
