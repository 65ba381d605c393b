// Private declarations of the vexmar JNI library: scoped guards for JNI resources and engine objects.
#ifndef VEXMAR_PRIVATE_H
#define VEXMAR_PRIVATE_H

#include <jni.h>
#include <oniguruma.h>

#include <cstdlib>
#include <memory>

#include "vexmar_text.h"

namespace vexmar {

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
  [[nodiscard]] T release() {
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

// Code units of a Java string taken from the VM and handed back exactly once, by `Release`, when
// the guard goes out of scope or is released early. A null result leaves the VM's OutOfMemoryError
// pending; check ok().
template <void (JNIEnv::*Release)(jstring, const jchar*)>
class ScopedStringUnits {
 public:
  ScopedStringUnits(const ScopedStringUnits&) = delete;
  ScopedStringUnits& operator=(const ScopedStringUnits&) = delete;
  ScopedStringUnits& operator=(ScopedStringUnits&&) = delete;
  ~ScopedStringUnits() { release(); }

  bool ok() const { return chars_ != nullptr; }
  const jchar* chars() const { return chars_; }
  void release() {
    if (chars_ != nullptr) {
      (env_->*Release)(str_, chars_);
      chars_ = nullptr;
    }
  }

 protected:
  ScopedStringUnits(JNIEnv* env, jstring str, const jchar* chars) : env_(env), str_(str), chars_(chars) {}
  ScopedStringUnits(ScopedStringUnits&& other) noexcept : env_(other.env_), str_(other.str_), chars_(other.chars_) {
    other.chars_ = nullptr;
  }

  JNIEnv* env_;
  jstring str_;
  const jchar* chars_;
};

// The UTF-16 code units of a Java string, pinned with GetStringChars.
class ScopedStringChars : public ScopedStringUnits<&JNIEnv::ReleaseStringChars> {
 public:
  ScopedStringChars(JNIEnv* env, jstring str)
      : ScopedStringUnits(env, str, env->GetStringChars(str, nullptr)),
        length_(chars_ != nullptr ? env->GetStringLength(str) : 0) {}
  ScopedStringChars(ScopedStringChars&&) noexcept = default;

  jsize length() const { return length_; }
  // The text as the engine sees it: a byte range of UTF-16 code units.
  const OnigUChar* begin() const { return reinterpret_cast<const OnigUChar*>(chars_); }
  const OnigUChar* end() const { return begin() + 2 * static_cast<size_t>(length_); }

 private:
  jsize length_;
};

// The VM's own array of a string's code units, held with GetStringCritical. No JNI call may be
// made while it is held: the holder releases it as soon as the units are read.
class ScopedStringCritical : public ScopedStringUnits<&JNIEnv::ReleaseStringCritical> {
 public:
  ScopedStringCritical(JNIEnv* env, jstring str) : ScopedStringUnits(env, str, env->GetStringCritical(str, nullptr)) {}
};

// Engine objects owned by native code until they are handed to Java.
struct RegionDeleter {
  void operator()(OnigRegion* region) const { onig_region_free(region, 1); }
};
using UniqueRegion = std::unique_ptr<OnigRegion, RegionDeleter>;

using UniqueSyntax = std::unique_ptr<OnigSyntaxType, MallocDeleter>;

}  // namespace vexmar

#endif  // VEXMAR_PRIVATE_H
