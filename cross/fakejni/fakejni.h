// A fake Java VM for driving a JNI library without a JVM: just enough of the JNIEnv and JavaVM
// function tables (the JDK's own jni.h layouts) for the natives that a platform test calls.
//
// Objects are small records with fields by ID; strings hold UTF-16. References behave like the
// JVM's: locals made during a native call die when it returns, globals live until deleted, and
// using a dead reference, deleting the wrong kind, leaving text pinned, or calling into the VM
// with an exception pending is counted as a violation (as -Xcheck:jni would warn). Every table
// slot that is not implemented aborts with its index and name.
//
// One VM per process, one thread.
#ifndef FAKEJNI_H
#define FAKEJNI_H

#include <jni.h>

#include <string>
#include <type_traits>
#include <utility>

namespace fakejni {

JNIEnv* env();
JavaVM* vm();

// Host-side references: never invalidated by the end of a native call.
jclass findClass(const char* name);
jobject newObject(const char* className);  // an instance with all fields zero; no constructor runs
jstring newString(const std::u16string& text);
jobjectArray newStringArray(jsize length);

jlong getLongField(jobject obj, const char* name);
void setLongField(jobject obj, const char* name, jlong value);
jobject getObjectField(jobject obj, const char* name);
jobject arrayElement(jobjectArray array, jsize index);
void setArrayElement(jobjectArray array, jsize index, jobject value);
std::u16string stringChars(jstring str);
bool isString(jobject obj);

// The exception pending after a native call, if any.
bool exceptionPending();
std::string pendingClassName();
std::string pendingMessage();
void clearException();

// Counters for the checks.
int violations();           // JNI misuse seen so far (each also printed)
int pinnedTexts();          // GetString(UTF)Chars/Critical not yet released
int liveGlobalRefs();       // global references taken and not deleted

// GetEnv answers JNI_EVERSION while refused: a VM without the requested JNI version.
void refuseGetEnv(bool refuse);

// Native frames: locals created inside die at the end; a returned reference becomes a host one.
void enterNative();
jobject leaveNative(jobject result);

// Calls a native function in its own frame: callNative(fn, args...) passes env() first.
template <typename F, typename... A>
auto callNative(F fn, A... args) -> decltype(fn(env(), args...)) {
  using R = decltype(fn(env(), args...));
  enterNative();
  if constexpr (std::is_void_v<R>) {
    fn(env(), args...);
    leaveNative(nullptr);
  } else if constexpr (std::is_pointer_v<R>) {
    R result = fn(env(), args...);
    return static_cast<R>(leaveNative(result));
  } else {
    R result = fn(env(), args...);
    leaveNative(nullptr);
    return result;
  }
}

}  // namespace fakejni

#endif  // FAKEJNI_H
