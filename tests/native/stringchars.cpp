// Test-only: runs Java code with this thread's JNI function table changed so that GetStringChars
// and GetStringCritical hand out a malloc'd copy of exactly the string's code units, followed by
// chosen trailer units and nothing else (the VM's own copy ends in a zero unit, its own array is
// followed by other objects, and under -Xcheck:jni either lies in guard bytes).
// A native that reads past the end of the units it was given then reads the trailer, which can
// change its results, or, with no trailer and the sanitizers, memory that AddressSanitizer rejects.
// Only the calling thread's JNIEnv is changed, and only while the Java code runs.
#include <jni.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

thread_local const JNINativeInterface_* original = nullptr;
thread_local std::vector<jchar> trailer;
thread_local std::vector<jchar*> handedOut;
thread_local JNINativeInterface_ interposed;
std::atomic<long> served{0};

// The string's units, then the trailer, in a block of their own; null with an exception pending.
jchar* CopyOf(JNIEnv* env, jstring str) {
  size_t length = static_cast<size_t>(original->GetStringLength(env, str));
  // malloc(0) still gives a block of its own, which no read may enter.
  jchar* copy = static_cast<jchar*>(std::malloc((length + trailer.size()) * sizeof(jchar)));
  if (copy == nullptr) {
    jclass oom = original->FindClass(env, "java/lang/OutOfMemoryError");
    if (oom != nullptr) original->ThrowNew(env, oom, "string copy");
    return nullptr;
  }
  original->GetStringRegion(env, str, 0, static_cast<jsize>(length), copy);
  if (!trailer.empty()) std::memcpy(copy + length, trailer.data(), trailer.size() * sizeof(jchar));
  handedOut.push_back(copy);
  served.fetch_add(1, std::memory_order_relaxed);
  return copy;
}

// True when `chars` was handed out here, and is now freed.
bool FreeCopy(const jchar* chars) {
  for (size_t i = 0; i < handedOut.size(); i++) {
    if (handedOut[i] == chars) {
      std::free(handedOut[i]);
      handedOut.erase(handedOut.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

const jchar* JNICALL ExactGetStringChars(JNIEnv* env, jstring str, jboolean* isCopy) {
  jchar* copy = CopyOf(env, str);
  if (copy != nullptr && isCopy != nullptr) *isCopy = JNI_TRUE;
  return copy;
}

void JNICALL ExactReleaseStringChars(JNIEnv* env, jstring str, const jchar* chars) {
  if (!FreeCopy(chars)) original->ReleaseStringChars(env, str, chars);
}

const jchar* JNICALL ExactGetStringCritical(JNIEnv* env, jstring str, jboolean* isCopy) {
  jchar* copy = CopyOf(env, str);
  if (copy != nullptr && isCopy != nullptr) *isCopy = JNI_TRUE;
  return copy;
}

void JNICALL ExactReleaseStringCritical(JNIEnv* env, jstring str, const jchar* chars) {
  if (!FreeCopy(chars)) original->ReleaseStringCritical(env, str, chars);
}

}  // namespace

extern "C" {

// Calls body.get() with the exact string copies; `trailerUnits` is what follows each copy.
JNIEXPORT jobject JNICALL Java_vexmar_ExactStringChars_call(JNIEnv* env, jclass, jstring trailerUnits,
                                                             jobject body) {
  if (original != nullptr) {
    jclass ise = env->FindClass("java/lang/IllegalStateException");
    if (ise != nullptr) env->ThrowNew(ise, "already interposed on this thread");
    return nullptr;
  }
  jsize length = env->GetStringLength(trailerUnits);
  trailer.assign(static_cast<size_t>(length), 0);
  env->GetStringRegion(trailerUnits, 0, length, trailer.data());
  jclass supplier = env->FindClass("java/util/function/Supplier");
  if (supplier == nullptr) return nullptr;
  jmethodID get = env->GetMethodID(supplier, "get", "()Ljava/lang/Object;");
  env->DeleteLocalRef(supplier);
  if (get == nullptr) return nullptr;

  original = env->functions;
  interposed = *original;
  interposed.GetStringChars = ExactGetStringChars;
  interposed.ReleaseStringChars = ExactReleaseStringChars;
  interposed.GetStringCritical = ExactGetStringCritical;
  interposed.ReleaseStringCritical = ExactReleaseStringCritical;
  env->functions = &interposed;
  jobject result = env->CallObjectMethod(body, get);
  env->functions = original;
  original = nullptr;
  // A copy still held would be a native that never released its string.
  for (jchar* copy : handedOut) std::free(copy);
  bool leaked = !handedOut.empty();
  handedOut.clear();
  if (leaked && !env->ExceptionCheck()) {
    jclass ise = env->FindClass("java/lang/IllegalStateException");
    if (ise != nullptr) env->ThrowNew(ise, "a string copy was not released");
    return nullptr;
  }
  return result;
}

// How many string copies have been handed out so far, on all threads.
JNIEXPORT jlong JNICALL Java_vexmar_ExactStringChars_served(JNIEnv*, jclass) {
  return served.load(std::memory_order_relaxed);
}

}  // extern "C"
