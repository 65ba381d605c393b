// Test-only helpers, loaded by the tests beside libvexmar.so: they use the engine directly, as other
// native code in the same process would.
#include <dlfcn.h>
#include <jni.h>
#include <oniguruma.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The job stays on the creating function's stack and the new thread gets a bare pointer to it.
// That works because the creator joins the thread before the job goes out of scope; the join also
// makes the thread's write to `result` visible to the creator.
struct CompileJob {
  std::string pattern;
  int result;
};

// Serves both as a pthread start routine and as a plain call from an already attached thread. It
// makes no JNI calls, so it can run on a thread the VM does not know.
void* CompileOnThread(void* arg) {
  CompileJob* job = static_cast<CompileJob*>(arg);
  const OnigUChar* p = reinterpret_cast<const OnigUChar*>(job->pattern.data());
  OnigRegex regex = nullptr;
  OnigErrorInfo info;
  // The engine takes the pattern as a half-open byte range: for "ab" it gets p and p + 2. The
  // length comes from the std::string, not from a terminator.
  job->result = onig_new(&regex, p, p + job->pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                         ONIG_SYNTAX_RUBY, &info);
  // Just the result code leaves this function, so a successfully compiled regex has to be freed
  // here.
  if (job->result == ONIG_NORMAL) onig_free(regex);
  return nullptr;
}

}  // namespace

extern "C" {

// Compiles an ASCII pattern with Ruby syntax on a new native thread that is not attached to the
// VM, and returns the engine's result.
JNIEXPORT jint JNICALL Java_vexmar_TestNatives_compileOnNativeThread(JNIEnv* env, jclass, jstring pattern) {
  const char* utf = env->GetStringUTFChars(pattern, nullptr);
  // A null here means the VM could not supply the characters and has an OutOfMemoryError pending,
  // so the Java caller sees that exception and not the 0.
  if (utf == nullptr) return 0;
  // Copies the characters so that they can be released before the thread starts; the thread then
  // depends on no JNI string memory.
  CompileJob job{std::string(utf), 0};
  env->ReleaseStringUTFChars(pattern, utf);
  pthread_t thread;
  // Reports that no thread was started; `job.result` would still hold its initial 0, which reads
  // as a successful compile.
  if (pthread_create(&thread, nullptr, CompileOnThread, &job) != 0) return -9999;
  pthread_join(thread, nullptr);
  return job.result;
}

// Same, on a native thread that attaches itself to the VM before compiling and detaches after:
// returns the engine's result, or -9998 when the thread was no longer attached after the compile.
JNIEXPORT jint JNICALL Java_vexmar_TestNatives_compileOnAttachedNativeThread(JNIEnv* env, jclass, jstring pattern) {
  JavaVM* vm = nullptr;
  // A JNIEnv belongs to one thread, so the new thread cannot use this one. The JavaVM pointer may
  // be shared and lets that thread attach and get its own.
  if (env->GetJavaVM(&vm) != 0) return -9997;
  const char* utf = env->GetStringUTFChars(pattern, nullptr);
  if (utf == nullptr) return 0;
  // `stillAttached` starts false and is set after the compile, so a thread that fails to attach
  // also ends as -9998, with the compile never run.
  struct Job {
    JavaVM* vm;
    CompileJob compile;
    bool stillAttached;
  } job{vm, {std::string(utf), 0}, false};
  env->ReleaseStringUTFChars(pattern, utf);
  pthread_t thread;
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // pthread_create expects; all its state arrives through `arg`.
  auto body = [](void* arg) -> void* {
    Job* j = static_cast<Job*>(arg);
    JNIEnv* threadEnv = nullptr;
    if (j->vm->AttachCurrentThread(reinterpret_cast<void**>(&threadEnv), nullptr) != JNI_OK) return nullptr;
    CompileOnThread(&j->compile);
    JNIEnv* after = nullptr;
    // GetEnv answers JNI_OK only for an attached thread, so this detects a compile that detached
    // its caller. It has to be asked before the thread's own detach below, which would make the
    // answer false each time.
    j->stillAttached = j->vm->GetEnv(reinterpret_cast<void**>(&after), JNI_VERSION_1_2) == JNI_OK;
    if (threadEnv->ExceptionCheck()) threadEnv->ExceptionClear();
    j->vm->DetachCurrentThread();
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, body, &job) != 0) return -9999;
  pthread_join(thread, nullptr);
  return job.stillAttached ? job.compile.result : -9998;
}

}  // extern "C"

// Direct calls of libvexmar's exported natives, for vexmar.DirectCalls. A native that raises an
// exception also returns a value, which a Java caller never sees; calling the exported function
// from here reads both. The exception is taken off the thread and handed back in thrown[0].

namespace {

// Set by bind and read by VexmarNative. While it is null, lookups yield null and the direct calls
// throw UnsatisfiedLinkError instead of calling anything.
void* vexmarLibrary = nullptr;

// The cast is unchecked: F must match the exported function's real parameters and return type, or
// the call passes its arguments wrongly. Null means either that bind has not succeeded or that the
// symbol is absent.
template <typename F>
F VexmarNative(const char* name) {
  if (vexmarLibrary == nullptr) return nullptr;
  return reinterpret_cast<F>(dlsym(vexmarLibrary, name));
}

// Clears the exception before storing it, because most JNI calls, SetObjectArrayElement included,
// must not be made while one is pending. With nothing pending, `thrown` is left as it was, so an
// old entry survives if the caller reuses the array. The array needs room for at least one
// element.
void TakeException(JNIEnv* env, jobjectArray thrown) {
  jthrowable pending = env->ExceptionOccurred();
  if (pending == nullptr) return;
  env->ExceptionClear();
  env->SetObjectArrayElement(thrown, 0, pending);
  env->DeleteLocalRef(pending);
}

// ThrowNew only marks the exception as pending and native code carries on, so callers return
// straight after this. If the class lookup fails, the exception it raised stands instead.
void ThrowMissing(JNIEnv* env, const char* name) {
  jclass cls = env->FindClass("java/lang/UnsatisfiedLinkError");
  if (cls != nullptr) env->ThrowNew(cls, name);
}

}  // namespace

extern "C" {

// Has to succeed before the other DirectCalls functions can work. RTLD_NOLOAD makes dlopen return
// null rather than load a library that is not yet in the process, and a failed bind replaces an
// earlier handle with null.
JNIEXPORT jboolean JNICALL Java_vexmar_DirectCalls_bind(JNIEnv* env, jclass, jstring path) {
  const char* utf = env->GetStringUTFChars(path, nullptr);
  if (utf == nullptr) return JNI_FALSE;
  // The VM has loaded the library already; this only finds it again.
  vexmarLibrary = dlopen(utf, RTLD_NOW | RTLD_NOLOAD);
  env->ReleaseStringUTFChars(path, utf);
  return vexmarLibrary != nullptr ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_vexmar_DirectCalls_search(JNIEnv* env, jclass, jobject regex, jstring str, jint end,
                                                      jint start, jint range, jobject region, jint option,
                                                      jobjectArray thrown) {
  using Fn = jint (*)(JNIEnv*, jobject, jstring, jint, jint, jint, jobject, jint);
  // In JNI symbol names "_1" stands for an underscore, so this is the Java method onig_search. It
  // is an instance method, hence the jobject second parameter, filled with `regex` as the
  // receiver.
  Fn fn = VexmarNative<Fn>("Java_vexmar_OnigRegex_onig_1search");
  if (fn == nullptr) {
    ThrowMissing(env, "onig_search");
    return 0;
  }
  // This is an ordinary C++ call, so control comes back here even with an exception pending, and
  // the returned value can be kept before TakeException runs.
  jint result = fn(env, regex, str, end, start, range, region, option);
  TakeException(env, thrown);
  return result;
}

// Takes the same path as search, but the single position `at` replaces `start` and `range`, so the
// function type has three jints where search has four.
JNIEXPORT jint JNICALL Java_vexmar_DirectCalls_match(JNIEnv* env, jclass, jobject regex, jstring str, jint end,
                                                     jint at, jobject region, jint option, jobjectArray thrown) {
  using Fn = jint (*)(JNIEnv*, jobject, jstring, jint, jint, jobject, jint);
  Fn fn = VexmarNative<Fn>("Java_vexmar_OnigRegex_onig_1match");
  if (fn == nullptr) {
    ThrowMissing(env, "onig_match");
    return 0;
  }
  jint result = fn(env, regex, str, end, at, region, option);
  TakeException(env, thrown);
  return result;
}

// begin and end take the index; count and allocated ignore it.
JNIEXPORT jint JNICALL Java_vexmar_DirectCalls_regionInt(JNIEnv* env, jclass, jstring method, jobject region,
                                                         jint index, jobjectArray thrown) {
  const char* utf = env->GetStringUTFChars(method, nullptr);
  if (utf == nullptr) return 0;
  std::string name(utf);
  env->ReleaseStringUTFChars(method, utf);
  // The name is appended unescaped: "count" gives Java_vexmar_OnigRegion_count, while a method
  // with an underscore in its name would have to be passed with "_1" in its place.
  std::string symbol = "Java_vexmar_OnigRegion_" + name;
  jint result;
  // The name decides the function type. Anything but begin and end is called without an index and
  // must return a jint; a name with no matching symbol ends in UnsatisfiedLinkError.
  if (name == "begin" || name == "end") {
    using Fn = jint (*)(JNIEnv*, jobject, jint);
    Fn fn = VexmarNative<Fn>(symbol.c_str());
    if (fn == nullptr) {
      ThrowMissing(env, symbol.c_str());
      return 0;
    }
    result = fn(env, region, index);
  } else {
    using Fn = jint (*)(JNIEnv*, jobject);
    Fn fn = VexmarNative<Fn>(symbol.c_str());
    if (fn == nullptr) {
      ThrowMissing(env, symbol.c_str());
      return 0;
    }
    result = fn(env, region);
  }
  TakeException(env, thrown);
  return result;
}

JNIEXPORT jobject JNICALL Java_vexmar_DirectCalls_captureTree(JNIEnv* env, jclass, jobject region,
                                                              jobjectArray thrown) {
  using Fn = jobject (*)(JNIEnv*, jobject);
  Fn fn = VexmarNative<Fn>("Java_vexmar_OnigRegion_onig_1get_1capture_1tree");
  if (fn == nullptr) {
    ThrowMissing(env, "onig_get_capture_tree");
    return nullptr;
  }
  // A direct call opens no new local reference frame, so a local reference made by the native
  // belongs to this function's frame and can be returned to Java.
  jobject result = fn(env, region);
  TakeException(env, thrown);
  return result;
}

JNIEXPORT jint JNICALL Java_vexmar_DirectCalls_traverse(JNIEnv* env, jclass, jobject region, jobject callback,
                                                        jint at, jobjectArray thrown) {
  using Fn = jint (*)(JNIEnv*, jobject, jobject, jint);
  Fn fn = VexmarNative<Fn>("Java_vexmar_OnigRegion_onig_1capture_1tree_1traverse");
  if (fn == nullptr) {
    ThrowMissing(env, "onig_capture_tree_traverse");
    return 0;
  }
  // `callback` and `at` are passed on unchecked, so the caller observes the native's own handling
  // of them.
  jint result = fn(env, region, callback, at);
  TakeException(env, thrown);
  return result;
}

// getChildNode is called as a static method: its second parameter is the class, not a receiver,
// and the node is identified by `handle` alone, which is passed on unexamined.
JNIEXPORT jobject JNICALL Java_vexmar_DirectCalls_childNode(JNIEnv* env, jclass, jlong handle, jint index,
                                                            jobjectArray thrown) {
  using Fn = jobject (*)(JNIEnv*, jclass, jlong, jint);
  Fn fn = VexmarNative<Fn>("Java_vexmar_OnigCaptureTreeNode_getChildNode");
  if (fn == nullptr) {
    ThrowMissing(env, "getChildNode");
    return nullptr;
  }
  jclass nodeClass = env->FindClass("vexmar/OnigCaptureTreeNode");
  // A failed lookup leaves its exception pending, so it reaches Java as a normal throw and not
  // through `thrown`, which is kept for what the native itself raises.
  if (nodeClass == nullptr) return nullptr;
  jobject result = fn(env, nodeClass, handle, index);
  TakeException(env, thrown);
  env->DeleteLocalRef(nodeClass);
  return result;
}

}  // extern "C"

// Generic direct calls for natives whose parameters besides the receiver are at most two ints, and
// the compiling natives; for vexmar.DirectCalls.

namespace {

// The function type is built from the deduced argument types, so arguments must already have the
// exact JNI types of the native. A jlong passed where it takes a jint would compile and call with
// the wrong signature.
template <typename R, typename... A>
R CallExported(void* fn, JNIEnv* env, jobject receiver, A... args) {
  return reinterpret_cast<R (*)(JNIEnv*, jobject, A...)>(fn)(env, receiver, args...);
}

// The native's result widened to a jlong: jboolean as 0 or 1, void as 0.
template <typename... A>
jlong CallScalar(void* fn, jchar result, JNIEnv* env, jobject receiver, A... args) {
  // The letters are those of JNI type signatures. A jint is sign-extended, so -1 stays -1 as a
  // jlong. An unrecognised letter is treated like void: the native runs and 0 is returned.
  switch (result) {
    case 'I':
      return CallExported<jint>(fn, env, receiver, args...);
    case 'Z':
      return CallExported<jboolean>(fn, env, receiver, args...) ? 1 : 0;
    case 'J':
      return CallExported<jlong>(fn, env, receiver, args...);
    default:
      CallExported<void>(fn, env, receiver, args...);
      return 0;
  }
}

// Takes the full exported name, escapes included. A null return comes with an exception already
// pending, so callers just return. The characters are released last because ThrowMissing uses them
// as its message.
void* FindExported(JNIEnv* env, jstring symbol) {
  const char* utf = env->GetStringUTFChars(symbol, nullptr);
  if (utf == nullptr) return nullptr;
  void* fn = VexmarNative<void*>(utf);
  if (fn == nullptr) ThrowMissing(env, utf);
  env->ReleaseStringUTFChars(symbol, utf);
  return fn;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_vexmar_DirectCalls_invokeScalar(JNIEnv* env, jclass, jstring symbol, jchar result,
                                                             jobject receiver, jint argc, jint a0, jint a1,
                                                             jobjectArray thrown) {
  void* fn = FindExported(env, symbol);
  if (fn == nullptr) return 0;
  // `argc` must match the native's parameter count: 0 ignores both ints, 1 passes `a0`, and any
  // other value passes both. Each branch instantiates a different function type.
  jlong value = argc == 0   ? CallScalar(fn, result, env, receiver)
                : argc == 1 ? CallScalar(fn, result, env, receiver, a0)
                            : CallScalar(fn, result, env, receiver, a0, a1);
  TakeException(env, thrown);
  return value;
}

JNIEXPORT jobject JNICALL Java_vexmar_DirectCalls_invokeObject(JNIEnv* env, jclass, jstring symbol, jobject receiver,
                                                               jobjectArray thrown) {
  void* fn = FindExported(env, symbol);
  if (fn == nullptr) return nullptr;
  jobject value = CallExported<jobject>(fn, env, receiver);
  TakeException(env, thrown);
  return value;
}

JNIEXPORT jint JNICALL Java_vexmar_DirectCalls_compile(JNIEnv* env, jclass, jobject regex, jstring pattern,
                                                       jint option, jobject syntax, jint caseFoldFlag,
                                                       jboolean deluxe, jobjectArray message, jobjectArray thrown) {
  jint value;
  // The two natives differ by one jint: the deluxe one takes `caseFoldFlag` between `syntax` and
  // `message`. In the plain case the flag is ignored.
  if (deluxe) {
    using Fn = jint (*)(JNIEnv*, jobject, jstring, jint, jobject, jint, jobjectArray);
    Fn fn = VexmarNative<Fn>("Java_vexmar_OnigRegex_onig_1new_1deluxe");
    if (fn == nullptr) {
      ThrowMissing(env, "onig_new_deluxe");
      return 0;
    }
    value = fn(env, regex, pattern, option, syntax, caseFoldFlag, message);
  } else {
    using Fn = jint (*)(JNIEnv*, jobject, jstring, jint, jobject, jobjectArray);
    Fn fn = VexmarNative<Fn>("Java_vexmar_OnigRegex_onig_1new");
    if (fn == nullptr) {
      ThrowMissing(env, "onig_new");
      return 0;
    }
    value = fn(env, regex, pattern, option, syntax, message);
  }
  TakeException(env, thrown);
  return value;
}

JNIEXPORT jint JNICALL Java_vexmar_DirectCalls_setDefaultSyntax(JNIEnv* env, jclass, jobject syntax,
                                                                jobjectArray thrown) {
  using Fn = jint (*)(JNIEnv*, jclass, jobject);
  // The symbol is looked up before the class, so an unbound library shows up as
  // UnsatisfiedLinkError. The native is called as a static method and therefore gets the class as
  // its second argument.
  Fn fn = VexmarNative<Fn>("Java_vexmar_OnigSyntaxType_onig_1set_1default_1syntax");
  if (fn == nullptr) {
    ThrowMissing(env, "onig_set_default_syntax");
    return 0;
  }
  jclass syntaxClass = env->FindClass("vexmar/OnigSyntaxType");
  if (syntaxClass == nullptr) return 0;
  jint value = fn(env, syntaxClass, syntax);
  TakeException(env, thrown);
  env->DeleteLocalRef(syntaxClass);
  return value;
}

// The engine's own syntax objects, by the name that follows "OnigSyntax" in the engine.
JNIEXPORT jlong JNICALL Java_vexmar_TestNatives_engineSyntaxAddress(JNIEnv* env, jclass, jstring name) {
  static const struct {
    const char* name;
    const OnigSyntaxType* syntax;
  } kSyntaxes[] = {
      {"ASIS", &OnigSyntaxASIS},         {"PosixBasic", &OnigSyntaxPosixBasic},
      {"PosixExtended", &OnigSyntaxPosixExtended}, {"Emacs", &OnigSyntaxEmacs},
      {"Grep", &OnigSyntaxGrep},         {"GnuRegex", &OnigSyntaxGnuRegex},
      {"Java", &OnigSyntaxJava},         {"Perl", &OnigSyntaxPerl},
      {"Perl_NG", &OnigSyntaxPerl_NG},   {"Ruby", &OnigSyntaxRuby},
      {"Oniguruma", &OnigSyntaxOniguruma}, {"Python", &OnigSyntaxPython},
  };
  const char* utf = env->GetStringUTFChars(name, nullptr);
  if (utf == nullptr) return 0;
  jlong address = 0;
  // The comparison is case-sensitive, so "Perl_NG" matches and "perl_ng" does not. Names in the
  // table are distinct, so at most one entry sets the address; an unknown name returns 0.
  for (const auto& entry : kSyntaxes) {
    if (std::strcmp(entry.name, utf) == 0) address = static_cast<jlong>(reinterpret_cast<intptr_t>(entry.syntax));
  }
  env->ReleaseStringUTFChars(name, utf);
  return address;
}

// The ten 32-bit words of the live syntax behind `handle`, unpacked as the library packs it (the
// pointer in the first bytes of the value): op, op2, behavior, options, then the six meta characters.
JNIEXPORT jintArray JNICALL Java_vexmar_TestNatives_syntaxWords(JNIEnv* env, jclass, jlong handle) {
  const OnigSyntaxType* syntax = nullptr;
  // Copies as many bytes as a pointer has: all eight of the handle on a 64-bit build, the first
  // four on a 32-bit one. The handle must refer to a live syntax, since it is read below without a
  // check.
  std::memcpy(&syntax, &handle, sizeof syntax);
  // Guards the raw copy below, which reads 40 bytes: a different struct size stops the build
  // instead of misreading the words.
  static_assert(sizeof(OnigSyntaxType) == 10 * sizeof(jint), "ten 32-bit words");
  jint words[10];
  std::memcpy(words, syntax, sizeof words);
  jintArray array = env->NewIntArray(10);
  // When allocation fails, null is returned with the VM's exception pending. Otherwise the array
  // is a snapshot, and later changes to the syntax do not show in it.
  if (array != nullptr) env->SetIntArrayRegion(array, 0, 10, words);
  return array;
}

}  // extern "C"
