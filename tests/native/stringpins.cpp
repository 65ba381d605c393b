// Test-only: counts, on the calling thread, the times native code takes a String's code units from
// the VM (GetStringChars, GetStringCritical, GetStringRegion), so that a test can show that a call
// takes its subject once, or not at all, without the library counting anything itself. The first
// count() on a thread changes that thread's JNI function table for good, to entries that count and
// call the VM's own.
#include <jni.h>

namespace {

thread_local const JNINativeInterface_* original = nullptr;
thread_local JNINativeInterface_ counting;
thread_local long pins = 0;

const jchar* JNICALL CountedGetStringChars(JNIEnv* env, jstring str, jboolean* isCopy) {
  pins++;
  return original->GetStringChars(env, str, isCopy);
}

const jchar* JNICALL CountedGetStringCritical(JNIEnv* env, jstring str, jboolean* isCopy) {
  pins++;
  return original->GetStringCritical(env, str, isCopy);
}

void JNICALL CountedGetStringRegion(JNIEnv* env, jstring str, jsize start, jsize length, jchar* buffer) {
  pins++;
  original->GetStringRegion(env, str, start, length, buffer);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_vexmar_StringPins_count(JNIEnv* env, jclass) {
  if (original == nullptr) {
    original = env->functions;
    counting = *original;
    counting.GetStringChars = CountedGetStringChars;
    counting.GetStringCritical = CountedGetStringCritical;
    counting.GetStringRegion = CountedGetStringRegion;
    env->functions = &counting;
  }
  return pins;
}

}  // extern "C"
