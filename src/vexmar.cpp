// vexmar: the Oniguruma regular-expression engine for Java, through JNI.
//
// Java text reaches the engine as the UTF-16 code units the VM hands out, in the machine's byte
// order; a char index i is the byte offset 2*i. Every engine object Java holds is referred to by a
// handle, a jlong whose in-memory bytes begin with the native pointer.
//
// Sections, in this order, each reading as its caches, its helpers, its natives, and each using
// only what comes before it:
//   1. core: member IDs resolved at load, exceptions, handles and their kinds, shared helpers
//   2. settings and warnings                  7. search
//   3. syntax types                           8. names
//   4. compile                                9. bulk scans
//   5. regions and capture history           10. split
//   6. cached subjects and scanners          11. byte subjects
//                                            12. load and unload

#include <jni.h>
#include <oniguruma.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>

#include "vexmar_OnigBytes.h"
#include "vexmar_OnigCaptureTreeNode.h"
#include "vexmar_OnigHandle.h"
#include "vexmar_OnigLine.h"
#include "vexmar_OnigRegex.h"
#include "vexmar_OnigRegion.h"
#include "vexmar_OnigScanner.h"
#include "vexmar_OnigString.h"
#include "vexmar_OnigSyntaxType.h"
#include "vexmar_bytes.h"
#include "vexmar_guard.h"
#include "vexmar_private.h"
#include "vexmar_scan.h"
#include "vexmar_scanner.h"
#include "vexmar_text.h"
#include "vexmar_utf16.h"
#include "vexmar_utf8.h"

using vexmar::CallRegion;
using vexmar::CharLength;
using vexmar::CheckedBytes;
using vexmar::EngineText;
using vexmar::IntBuffer;
using vexmar::ScanMatches;
using vexmar::Scanner;
using vexmar::ScannerEntry;
using vexmar::ScopedLocalRef;
using vexmar::ScopedStringChars;
using vexmar::ScopedStringCritical;
using vexmar::SplitMatches;
using vexmar::UniqueRegion;
using vexmar::UniqueSyntax;
using vexmar::UseGuards;
using vexmar::Utf8IndexCursor;
using vexmar::Utf8Text;

// =============================================================================================
// 1. Core: member IDs resolved at load, exceptions, handles and their kinds, shared helpers
// =============================================================================================

namespace {

// The member IDs of classes whose initialization runs no native of this library, resolved once by
// JNI_OnLoad (ResolveLoadedIds) before any native runs, and constant afterwards. The sections
// resolve the members of OnigRegex, OnigRegion, OnigCaptureTreeNode and OnigSyntaxType themselves,
// on first use: a lookup initializes its class, and those classes' initializers call natives, which
// cannot be linked while JNI_OnLoad runs.
struct LoadedIds {
  jfieldID handle;              // OnigHandle.handle "J"
  jfieldID ref;                 // OnigHandle.ref, the cleaner's copy
  jfieldID refAddress;          // OnigHandle.NativeRef.address
  jmethodID collectionAdd;      // java.util.Collection.add, for onig_split
  jmethodID nameCallback;       // OnigRegex.Callback.call, for onig_foreach_name
  jmethodID traverseCallback;   // OnigRegion.Callback.call, for onig_capture_tree_traverse
};
LoadedIds ids{};

// The engine encoding of Java text, chosen at load after the machine's byte order: the engine's
// UTF-16 with a lone surrogate read as one character (Utf16Encoding).
OnigEncoding ONIG_ENCODING_UTF16 = nullptr;

void ThrowJavaException(JNIEnv* env, const char* className, const char* message) {
  ScopedLocalRef<jclass> cls(env, env->FindClass(className));
  if (!cls) return;  // the lookup's own error is what Java receives
  env->ThrowNew(cls.get(), message);
}

void ThrowInvalidHandle(JNIEnv* env) {
  ThrowJavaException(env, "java/lang/IllegalStateException", "handle is invalid");
}

void ThrowOutOfMemory(JNIEnv* env) {
  ThrowJavaException(env, "java/lang/OutOfMemoryError", "Not enough memory");
}

void ThrowIndexOutOfRange(JNIEnv* env) {
  ThrowJavaException(env, "java/lang/ArrayIndexOutOfBoundsException", "the index is out of range");
}

// A null argument that the engine would be handed: refused before anything else is done with it.
bool RejectNull(JNIEnv* env, const void* arg, const char* name) {
  if (arg != nullptr) return false;
  ThrowJavaException(env, "java/lang/NullPointerException", name);
  return true;
}

// The weak class references the sections keep (through ResolveClassMember), for JNI_OnUnload to
// delete. Class references are weak globals: a strong one would keep the class, its class loader
// and this library from ever being unloaded; while a native of the package runs, its class loader
// and classes are alive.
constexpr size_t kMaxWeakClasses = 8;
std::mutex weakClassesMutex;
jweak* weakClasses[kMaxWeakClasses];
size_t weakClassCount = 0;

// A class reference and member ID resolved once, for the library's life, by the section that uses
// them. `lookup` runs under the mutex and returns the member ID for the class, or null with the
// VM's exception pending. The reference is stored before the ID is published (release), so a
// reader that sees the ID (acquire) also sees the reference.
template <typename Lookup>
jmethodID ResolveClassMember(JNIEnv* env, std::mutex& mutex, jweak& cls, std::atomic<jmethodID>& cache,
                             const char* className, Lookup lookup) {
  jmethodID id = cache.load(std::memory_order_acquire);
  if (id != nullptr) return id;
  std::lock_guard<std::mutex> lock(mutex);
  id = cache.load(std::memory_order_acquire);
  if (id != nullptr) return id;
  ScopedLocalRef<jclass> local(
      env, cls == nullptr ? env->FindClass(className) : static_cast<jclass>(env->NewLocalRef(cls)));
  if (!local) return nullptr;
  id = lookup(local.get());
  if (id == nullptr) return nullptr;
  if (cls == nullptr) {
    cls = env->NewWeakGlobalRef(local.get());
    if (cls == nullptr) {
      if (!env->ExceptionCheck()) ThrowOutOfMemory(env);
      return nullptr;
    }
    std::lock_guard<std::mutex> listLock(weakClassesMutex);
    if (weakClassCount < kMaxWeakClasses) weakClasses[weakClassCount++] = &cls;
  }
  cache.store(id, std::memory_order_release);
  return id;
}

// The member ID of a class that is only needed during the lookup; two threads that race store the
// same ID.
template <typename Lookup>
jmethodID ResolveMethod(JNIEnv* env, std::atomic<jmethodID>& cache, const char* className, Lookup lookup) {
  jmethodID id = cache.load(std::memory_order_acquire);
  if (id != nullptr) return id;
  ScopedLocalRef<jclass> cls(env, env->FindClass(className));
  if (!cls) return nullptr;
  id = lookup(cls.get());
  if (id != nullptr) cache.store(id, std::memory_order_release);
  return id;
}

// The field ID of an instance field; null with the VM's lookup error pending when it cannot be had.
jfieldID ResolveField(JNIEnv* env, std::atomic<jfieldID>& cache, const char* className, const char* name,
                      const char* signature) {
  jfieldID id = cache.load(std::memory_order_acquire);
  if (id != nullptr) return id;
  ScopedLocalRef<jclass> cls(env, env->FindClass(className));
  if (!cls) return nullptr;
  id = env->GetFieldID(cls.get(), name, signature);
  if (id != nullptr) cache.store(id, std::memory_order_release);
  return id;
}

// The ID of a static field of a class the caller holds.
jfieldID ResolveStaticField(JNIEnv* env, std::atomic<jfieldID>& cache, jclass cls, const char* name,
                            const char* signature) {
  jfieldID id = cache.load(std::memory_order_acquire);
  if (id != nullptr) return id;
  id = env->GetStaticFieldID(cls, name, signature);
  if (id != nullptr) cache.store(id, std::memory_order_release);
  return id;
}

// Fills `ids`; false with the VM's lookup error pending when a member cannot be had.
bool ResolveLoadedIds(JNIEnv* env) {
  ScopedLocalRef<jclass> handle(env, env->FindClass("vexmar/OnigHandle"));
  if (!handle) return false;
  ids.handle = env->GetFieldID(handle.get(), "handle", "J");
  if (ids.handle == nullptr) return false;
  ids.ref = env->GetFieldID(handle.get(), "ref", "Lvexmar/OnigHandle$NativeRef;");
  if (ids.ref == nullptr) return false;
  struct Method {
    const char* className;
    const char* name;
    const char* signature;
    jmethodID* id;
  };
  const Method methods[] = {
      {"java/util/Collection", "add", "(Ljava/lang/Object;)Z", &ids.collectionAdd},
      {"vexmar/OnigRegex$Callback", "call", "(Ljava/lang/String;[ILvexmar/OnigRegex;)I", &ids.nameCallback},
      {"vexmar/OnigRegion$Callback", "call", "(IIIII)I", &ids.traverseCallback},
  };
  for (const Method& method : methods) {
    ScopedLocalRef<jclass> cls(env, env->FindClass(method.className));
    if (!cls) return false;
    *method.id = env->GetMethodID(cls.get(), method.name, method.signature);
    if (*method.id == nullptr) return false;
  }
  ScopedLocalRef<jclass> ref(env, env->FindClass("vexmar/OnigHandle$NativeRef"));
  if (!ref) return false;
  ids.refAddress = env->GetFieldID(ref.get(), "address", "J");
  return ids.refAddress != nullptr;
}

static_assert(sizeof(void*) <= sizeof(jlong), "a pointer must fit into a handle");

jlong PointerToHandle(const void* p) {
  jlong handle = 0;
  std::memcpy(&handle, &p, sizeof p);
  return handle;
}

template <typename T = void>
T* HandleToPointer(jlong handle) {
  void* p = nullptr;
  std::memcpy(&p, &handle, sizeof p);
  return static_cast<T*>(p);
}

template <typename T = void>
T* ReadHandle(JNIEnv* env, jobject obj) {
  return HandleToPointer<T>(env->GetLongField(obj, ids.handle));
}

// Writes the handle and the copy that the object's cleaner frees should the object be dropped
// unreleased.
void StoreHandle(JNIEnv* env, jobject obj, const void* p) {
  env->SetLongField(obj, ids.handle, PointerToHandle(p));
  ScopedLocalRef<jobject> ref(env, env->GetObjectField(obj, ids.ref));
  if (ref) env->SetLongField(ref.get(), ids.refAddress, PointerToHandle(p));
}

template <typename T = void>
T* GetActiveHandle(JNIEnv* env, jobject obj) {
  T* p = ReadHandle<T>(env, obj);
  if (p != nullptr) return p;
  ThrowInvalidHandle(env);
  return nullptr;
}

// Handles change under this lock only, so that two releases of one object cannot both see its
// pointer; uses never take it.
std::mutex handleWriteMutex;

// One use of the engine object behind a Java object's handle, for the scope of a native call or
// less: while it is held, another thread's release of the object defers freeing it. Null, with an
// exception pending, when the object is released. It must not be held across a call into Java
// code that might release the object on this thread; such a call ends the use and, after it, a new
// use checks that the handle still holds the same object.
template <typename T>
class HandleUse {
 public:
  HandleUse() = default;
  HandleUse(JNIEnv* env, jobject obj) { acquire(env, obj); }
  HandleUse(const HandleUse&) = delete;
  HandleUse& operator=(const HandleUse&) = delete;
  ~HandleUse() { reset(); }

  // A use inside `outer`, which already marks the thread active: nothing more to mark.
  template <typename Outer>
  bool acquireWithin(JNIEnv* env, jobject obj, const HandleUse<Outer>& outer) {
    reset();
    if (!outer) return false;
    p_ = GetActiveHandle<T>(env, obj);
    return p_ != nullptr;
  }

  bool acquire(JNIEnv* env, jobject obj) {
    reset();
    record_ = UseGuards::enter();
    if (record_ == nullptr) {
      ThrowOutOfMemory(env);
      return false;
    }
    p_ = GetActiveHandle<T>(env, obj);
    if (p_ == nullptr) reset();
    return p_ != nullptr;
  }
  void reset() {
    if (record_ != nullptr) UseGuards::exit(record_);
    record_ = nullptr;
    p_ = nullptr;
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  UseGuards::Record* record_ = nullptr;
  T* p_ = nullptr;
};

// Gives a Java object a new engine object; an earlier one is not freed here.
void AttachHandle(JNIEnv* env, jobject obj, const void* p) {
  std::lock_guard<std::mutex> lock(handleWriteMutex);
  StoreHandle(env, obj, p);
}

// Native memory that attached engine objects hold, as estimated per object: Java reads the sum to
// decide when unreachable objects should be collected (see OnigHandle), as the JDK does for direct
// buffers. The estimates are near what the engine allocates for small objects. The sum is kept in
// units of 64 bytes in a word, which every platform updates atomically without a library.
constexpr intptr_t kNativeByteUnit = 64;
std::atomic<intptr_t> heldNativeUnits{0};

void CountNativeBytes(intptr_t bytes) { heldNativeUnits.fetch_add(bytes / kNativeByteUnit, std::memory_order_relaxed); }

// What core needs of each kind of engine object Java holds (OnigHandle.KIND_*): how it is freed,
// and about what freeing it gives back (small objects are freed in batches, see
// UseGuards::retire). Each section registers its own kinds (KindRegistration) as the library is
// loaded. A deleter's flag is the one OnigRegion.onig_region_free passes; the other kinds ignore it.
struct HandleKind {
  UseGuards::Deleter free;
  size_t (*bytes)(const void* object);
};
HandleKind handleKinds[vexmar_OnigHandle_KIND_LINE + 1];

struct KindRegistration {
  KindRegistration(int kind, UseGuards::Deleter free, size_t (*bytes)(const void*)) {
    handleKinds[kind] = {free, bytes};
  }
};

// Releases the engine object of a Java object: the handle reads 0 from then on, and the object is
// freed as its kind frees it once no native that may have read the handle still runs. False when the
// handle was already 0; with `refuseReleased` that raises "handle is invalid". `released`, when
// given, receives the object, which the caller may compare but not use.
template <typename T>
bool ReleaseHandle(JNIEnv* env, jobject obj, int kind, int flag, bool refuseReleased,
                   T** released = nullptr) {
  T* p;
  {
    std::lock_guard<std::mutex> lock(handleWriteMutex);
    p = ReadHandle<T>(env, obj);
    if (p != nullptr) StoreHandle(env, obj, nullptr);
  }
  if (p == nullptr) {
    if (refuseReleased && !env->ExceptionCheck()) ThrowInvalidHandle(env);
    return false;
  }
  if (released != nullptr) *released = p;
  const HandleKind& release = handleKinds[kind];
  UseGuards::retire(p, release.free, flag, release.bytes(p));
  return true;
}

// ---- Shared helpers: what several sections do alike ----

// Appends the begin and end of groups [0, groups) of a match, each as `map` gives it (a char index
// for an offset of a UTF-8 form, or the offset itself), ONIG_REGION_NOTPOS mapped for a group the
// region has no entry for or that took no part; false when memory runs out.
template <typename Map>
bool PushGroupBounds(IntBuffer& out, const OnigRegion* r, int groups, Map&& map) {
  for (int g = 0; g < groups; g++) {
    int b = g < r->num_regs ? r->beg[g] : ONIG_REGION_NOTPOS;
    int e = g < r->num_regs ? r->end[g] : ONIG_REGION_NOTPOS;
    if (!out.push(map(b)) || !out.push(map(e))) return false;
  }
  return true;
}

// The offsets of a byte subject, as they are.
constexpr auto kSameOffset = [](int offset) { return offset; };

constexpr jint kNeutralCount = -1;

// Engine offsets are ints, and text of UTF-16 units reaches twice its length in bytes.
constexpr jint kMaxEngineChars = std::numeric_limits<int>::max() / 2;

// Refuses text the engine could not address, before it is taken from Java.
bool TextFitsEngine(JNIEnv* env, jint length) {
  if (length <= kMaxEngineChars) return true;
  char message[128];
  std::snprintf(message, sizeof message, "text of %ld chars is longer than the engine's limit of %ld chars",
                static_cast<long>(length), static_cast<long>(kMaxEngineChars));
  ThrowJavaException(env, "java/lang/IllegalArgumentException", message);
  return false;
}

// A char becomes at most three UTF-8 bytes (a surrogate pair, two chars, becomes four).
constexpr jint kMaxUtf8Chars = std::numeric_limits<int>::max() / 3;

// Checks the char indices of a search or match against the subject before the engine sees them.
bool IndicesInRange(JNIEnv* env, jint length, jint end, jint a, jint b) {
  if (end < 0 || end > length || a < 0 || a > end || b < 0 || b > end) {
    ThrowIndexOutOfRange(env);
    return false;
  }
  return true;
}

// The one conversion of an engine offset in UTF-16 text to what Java reads: a byte offset halved
// into a char index; below 0 (no match, an error code, an unmatched group's -1) as it is.
jint ToCharIndex(int offset) { return offset > 0 ? static_cast<jint>(offset >> 1) : static_cast<jint>(offset); }

// Option bits for the engine. ONIG_OPTION_POSIX_REGION makes the engine take the region for an
// array of POSIX match pairs and write over the region record, so it is never passed on.
OnigOptionType EngineOptions(jint option) {
  return static_cast<OnigOptionType>(option) & ~static_cast<OnigOptionType>(ONIG_OPTION_POSIX_REGION);
}

// Text of the engine handed to Java, throwing OutOfMemoryError when it cannot be copied.
bool AssignEngineText(JNIEnv* env, EngineText& text, const jchar* units, size_t count) {
  if (text.assign(units, count)) return true;
  ThrowOutOfMemory(env);
  return false;
}

// A Java string from NUL-terminated text of the engine (version, messages, warnings). The engine
// writes ASCII; anything else is decoded as UTF-8 (DecodeUtf8), each byte that begins no well-formed
// sequence becoming U+FFFD, so that no byte sequence can reach NewStringUTF as malformed modified
// UTF-8.
jstring NewStringFromEngineText(JNIEnv* env, const char* text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  size_t length = std::strlen(text);
  bool ascii = true;
  for (size_t i = 0; i < length; i++) {
    if (s[i] >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return env->NewStringUTF(text);
  std::unique_ptr<jchar[]> units(new (std::nothrow) jchar[length]);
  if (!units) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  jsize n = 0;
  for (size_t i = 0; i < length;) {
    uint32_t cp;
    size_t sequence = vexmar::DecodeUtf8(s + i, length - i, &cp);
    if (sequence == 0) {
      units[n++] = 0xFFFD;  // the replacement character
      i++;
      continue;
    }
    if (cp >= 0x10000) {
      units[n++] = static_cast<jchar>(0xD800 + ((cp - 0x10000) >> 10));
      units[n++] = static_cast<jchar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units[n++] = static_cast<jchar>(cp);
    }
    i += sequence;
  }
  return env->NewString(units.get(), n);
}

// The engine's own syntaxes: never modified or freed. OnigSyntaxOniguruma (the engine's initial
// default) and OnigSyntaxPython belong to the engine as much as the ten that Java names.
bool IsBuiltInSyntax(const OnigSyntaxType* syntax) {
  static const OnigSyntaxType* const kBuiltIn[] = {
      &OnigSyntaxASIS, &OnigSyntaxPosixBasic, &OnigSyntaxPosixExtended, &OnigSyntaxEmacs,
      &OnigSyntaxGrep, &OnigSyntaxGnuRegex,   &OnigSyntaxJava,          &OnigSyntaxPerl,
      &OnigSyntaxPerl_NG, &OnigSyntaxRuby,    &OnigSyntaxOniguruma,     &OnigSyntaxPython,
  };
  for (const OnigSyntaxType* builtIn : kBuiltIn) {
    if (syntax == builtIn) return true;
  }
  return false;
}

// A Java int[] of the buffer's contents; null with an exception pending when it cannot be made.
jintArray NewIntArrayOf(JNIEnv* env, const IntBuffer& values) {
  // As the VM says of an array it cannot make; the size must not wrap around.
  if (values.size() > static_cast<size_t>(std::numeric_limits<jsize>::max())) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
  if (array == nullptr) return nullptr;
  env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  return array;
}

// A retry limit for the engine's unsigned long: the bits of the Java long where unsigned long has 64
// bits; where it has 32, values beyond its range become its largest value rather than wrapping
// around to a small limit (or to 0, no limit).
unsigned long RetryLimit(jlong limit) {
  uint64_t value = static_cast<uint64_t>(limit);
  if (value > std::numeric_limits<unsigned long>::max()) return std::numeric_limits<unsigned long>::max();
  return static_cast<unsigned long>(value);
}

// Per-call retry limits: the engine's match parameters when the caller gives a limit (0: none),
// else none at all and the engine-wide limits apply. A negative limit leaves that one engine-wide.
class CallLimits {
 public:
  // False with OutOfMemoryError pending when the parameters cannot be made.
  bool set(JNIEnv* env, jlong inMatch, jlong inSearch) {
    if (inMatch < 0 && inSearch < 0) return true;
    param_.reset(onig_new_match_param());
    if (!param_) {
      ThrowOutOfMemory(env);
      return false;
    }
    onig_initialize_match_param(param_.get());
    if (inMatch >= 0) onig_set_retry_limit_in_match_of_match_param(param_.get(), RetryLimit(inMatch));
    if (inSearch >= 0) onig_set_retry_limit_in_search_of_match_param(param_.get(), RetryLimit(inSearch));
    return true;
  }

  int search(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, const OnigUChar* start,
             const OnigUChar* range, OnigRegion* region, OnigOptionType option) const {
    if (!param_) return onig_search(regex, text, end, start, range, region, option);
    return onig_search_with_param(regex, text, end, start, range, region, option, param_.get());
  }
  int match(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, const OnigUChar* at, OnigRegion* region,
            OnigOptionType option) const {
    if (!param_) return onig_match(regex, text, end, at, region, option);
    return onig_match_with_param(regex, text, end, at, region, option, param_.get());
  }

 private:
  struct ParamDeleter {
    void operator()(OnigMatchParam* param) const { onig_free_match_param(param); }
  };
  std::unique_ptr<OnigMatchParam, ParamDeleter> param_;
};

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_vexmar_OnigRegex_useUnicodeLittleUnmarked(JNIEnv*, jclass) {
  return ONIG_ENCODING_UTF16 == vexmar::Utf16Encoding<true>::Get() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_vexmar_OnigRegex_onig_1version(JNIEnv* env, jclass) {
  const char* version = onig_version();
  return version != nullptr ? env->NewStringUTF(version) : nullptr;
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigHandle_heldNativeBytes(JNIEnv*, jclass) {
  return static_cast<jlong>(heldNativeUnits.load(std::memory_order_relaxed)) * kNativeByteUnit;
}

// Frees what an object held when it became unreachable without being released: no native can be
// using it then, since a native's receiver and arguments keep their objects reachable.
JNIEXPORT void JNICALL Java_vexmar_OnigHandle_releaseUnreachable(JNIEnv*, jclass, jint kind, jlong address) {
  void* p = HandleToPointer(address);
  if (p == nullptr || kind < vexmar_OnigHandle_KIND_PATTERN || kind > vexmar_OnigHandle_KIND_LINE) return;
  // A region is freed with its record, as onig_region_free(1) frees it.
  if (handleKinds[kind].free != nullptr) handleKinds[kind].free(p, 1);
}

}  // extern "C"

// =============================================================================================
// 2. Settings and warnings: engine-wide settings, the warning hooks and the warnings of a compile
// =============================================================================================

namespace {

// The listener's entry points, resolved on first use (see ResolveClassMember), and the VM that the
// engine's hooks reach Java through, from any thread.
jweak clsOnigRegex = nullptr;
std::atomic<jmethodID> mid_fireWarning{nullptr};
std::atomic<jmethodID> mid_fireWarningVerbose{nullptr};
std::mutex warningCacheMutex;
std::atomic<JavaVM*> jvm{nullptr};

// The warnings of one compile on this thread: the engine's hooks record them while it compiles,
// and they reach the listener afterwards, on the compiling thread and outside the engine, each once,
// with the pattern written as Java text rather than as the bytes of its UTF-16 form. A silent
// compile (the UTF-8 twin, whose warnings the user's own compile has already given) drops them.
class CompileWarnings {
 public:
  CompileWarnings(const jchar* pattern, size_t length, bool silent)
      : pattern_(pattern), length_(length), silent_(silent), outer_(current()) {
    current() = this;
  }
  CompileWarnings(const CompileWarnings&) = delete;
  CompileWarnings& operator=(const CompileWarnings&) = delete;
  ~CompileWarnings() {
    current() = outer_;
    std::free(text_);
  }

  // The compile that the calling thread runs, if any.
  static CompileWarnings*& current() {
    static thread_local CompileWarnings* compile = nullptr;
    return compile;
  }

  // Called by the engine's hooks; a warning that cannot be kept for lack of memory is dropped.
  void record(const char* message, bool verbose) {
    if (silent_ || message == nullptr) return;
    size_t length = std::strlen(message);
    if (!reserve(size_ + length + 2)) return;
    text_[size_++] = verbose ? 'v' : 'w';
    std::memcpy(text_ + size_, message, length + 1);
    size_ += length + 1;
  }

  // Hands each recorded warning to the listener; stops at one that throws, leaving its exception
  // pending for the caller.
  template <typename Deliver>
  void deliver(JNIEnv* env, Deliver deliverWarning) {
    for (size_t at = 0; at < size_ && !env->ExceptionCheck();) {
      bool verbose = text_[at] == 'v';
      const char* message = text_ + at + 1;
      at += std::strlen(message) + 2;
      ScopedLocalRef<jstring> readable(env, ReadableWarning(env, message));
      if (env->ExceptionCheck()) return;
      deliverWarning(env, readable.get(), verbose);
    }
  }

 private:
  // The engine ends a warning with ": /" and the pattern, each UTF-16 byte written as \xHH, and "/".
  jstring ReadableWarning(JNIEnv* env, const char* message) {
    const char* tail = std::strstr(message, ": /");
    while (tail != nullptr && !IsEscapedPattern(tail + 3)) tail = std::strstr(tail + 1, ": /");
    if (tail == nullptr) return NewStringFromEngineText(env, message);
    size_t prefix = static_cast<size_t>(tail - message) + 3;
    size_t slashes = 0;
    for (size_t i = 0; i < length_; i++) slashes += pattern_[i] == '/' ? 1 : 0;
    size_t total = prefix + length_ + slashes + 1;
    if (total > static_cast<size_t>(std::numeric_limits<jsize>::max())) return NewStringFromEngineText(env, message);
    std::unique_ptr<jchar[]> units(new (std::nothrow) jchar[total]);
    if (!units) {
      ThrowOutOfMemory(env);
      return nullptr;
    }
    size_t n = 0;
    for (size_t i = 0; i < prefix; i++) units[n++] = static_cast<unsigned char>(message[i]);
    for (size_t i = 0; i < length_; i++) {
      if (pattern_[i] == '/') units[n++] = '\\';
      units[n++] = pattern_[i];
    }
    units[n++] = '/';
    return env->NewString(units.get(), static_cast<jsize>(n));
  }

  static bool IsEscapedPattern(const char* p) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    while (p[0] == '\\' && p[1] == 'x' && hex(p[2]) && hex(p[3])) p += 4;
    return p[0] == '/' && p[1] == '\0';
  }

  bool reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    size_t grown = capacity_ == 0 ? 512 : capacity_;
    while (grown < capacity) grown *= 2;
    void* text = std::realloc(text_, grown);
    if (text == nullptr) return false;
    text_ = static_cast<char*>(text);
    capacity_ = grown;
    return true;
  }

  const jchar* pattern_;
  size_t length_;
  bool silent_;
  CompileWarnings* outer_;
  char* text_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Hands one warning to the listener through OnigRegex.fireWarning or fireWarningVerbose; a
// listener that threw leaves its exception pending.
void DeliverWarning(JNIEnv* env, jstring text, bool verbose) {
  std::atomic<jmethodID>& cache = verbose ? mid_fireWarningVerbose : mid_fireWarning;
  const char* methodName = verbose ? "fireWarningVerbose" : "fireWarning";
  jmethodID mid = ResolveClassMember(env, warningCacheMutex, clsOnigRegex, cache, "vexmar/OnigRegex",
                                     [env, methodName](jclass cls) {
                                       return env->GetStaticMethodID(cls, methodName, "(Ljava/lang/String;)V");
                                     });
  if (mid == nullptr) return;
  ScopedLocalRef<jclass> cls(env, static_cast<jclass>(env->NewLocalRef(clsOnigRegex)));
  if (!cls) return;
  env->CallStaticVoidMethod(cls.get(), mid, text);
  // The check only tells the VM (and -Xcheck:jni) that the call's outcome was looked at.
  static_cast<void>(env->ExceptionCheck());
}

// A warning from the engine outside a compile of this library's (which records its own): handed
// to Java at once, on whatever thread the engine warns, attached for the call if need be.
void InvokeFireWarning(const char* message, bool verbose) {
  if (CompileWarnings* compile = CompileWarnings::current()) {
    compile->record(message, verbose);
    return;
  }
  JavaVM* vm = jvm.load(std::memory_order_acquire);
  if (vm == nullptr) return;
  JNIEnv* env = nullptr;
  bool attachedHere = false;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2);
  if (rc == JNI_EDETACHED) {
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;
    attachedHere = true;
  } else if (rc != JNI_OK) {
    return;
  }
  // Nothing may call into Java while an exception is pending.
  if (!env->ExceptionCheck()) {
    ScopedLocalRef<jstring> text(env, message != nullptr ? NewStringFromEngineText(env, message) : nullptr);
    if (!env->ExceptionCheck()) DeliverWarning(env, text.get(), verbose);
  }
  if (attachedHere) {
    // No Java frame on this thread can receive an exception: drop it before detaching.
    if (env->ExceptionCheck()) env->ExceptionClear();
    vm->DetachCurrentThread();
  }
}

void xWarnFunc(const char* message) { InvokeFireWarning(message, false); }

void xVerbWarnFunc(const char* message) { InvokeFireWarning(message, true); }

bool InstallWarningHook(JNIEnv* env) {
  if (jvm.load(std::memory_order_acquire) != nullptr) return true;
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != 0) return false;
  jvm.store(vm, std::memory_order_release);
  return true;
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_vexmar_OnigRegex_onig_1set_1warn_1func(JNIEnv* env, jclass) {
  if (!InstallWarningHook(env)) return JNI_FALSE;
  onig_set_warn_func(xWarnFunc);
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_vexmar_OnigRegex_onig_1set_1verb_1warn_1func(JNIEnv* env, jclass) {
  if (!InstallWarningHook(env)) return JNI_FALSE;
  onig_set_verb_warn_func(xVerbWarnFunc);
  return JNI_TRUE;
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegex_onig_1clear_1warn_1func(JNIEnv*, jclass) {
  onig_set_warn_func(onig_null_warn);
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegex_onig_1clear_1verb_1warn_1func(JNIEnv*, jclass) {
  onig_set_verb_warn_func(onig_null_warn);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1set_1match_1stack_1limit_1size(JNIEnv*, jclass, jint size) {
  return onig_set_match_stack_limit_size(static_cast<unsigned int>(size));
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1get_1match_1stack_1limit_1size(JNIEnv*, jclass) {
  return static_cast<jint>(onig_get_match_stack_limit_size());
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1set_1default_1case_1fold_1flag(JNIEnv*, jclass, jint flag) {
  return onig_set_default_case_fold_flag(static_cast<OnigCaseFoldType>(flag));
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1get_1default_1case_1fold_1flag(JNIEnv*, jclass) {
  return static_cast<jint>(onig_get_default_case_fold_flag());
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1set_1retry_1limit_1in_1match(JNIEnv*, jclass, jlong limit) {
  return onig_set_retry_limit_in_match(RetryLimit(limit));
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_onig_1get_1retry_1limit_1in_1match(JNIEnv*, jclass) {
  return static_cast<jlong>(onig_get_retry_limit_in_match());
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1set_1retry_1limit_1in_1search(JNIEnv*, jclass, jlong limit) {
  return onig_set_retry_limit_in_search(RetryLimit(limit));
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_onig_1get_1retry_1limit_1in_1search(JNIEnv*, jclass) {
  return static_cast<jlong>(onig_get_retry_limit_in_search());
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1set_1parse_1depth_1limit(JNIEnv*, jclass, jint depth) {
  return onig_set_parse_depth_limit(static_cast<unsigned int>(depth));
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1get_1parse_1depth_1limit(JNIEnv*, jclass) {
  return static_cast<jint>(onig_get_parse_depth_limit());
}

}  // extern "C"

// =============================================================================================
// 3. Syntax types: the engine's built-in syntaxes and syntax records of the caller's own
// =============================================================================================

namespace {

// OnigSyntaxType's constructor and default owner, resolved on first use.
jweak clsOnigSyntaxType = nullptr;
std::atomic<jmethodID> mid_OnigSyntaxType_init{nullptr};
std::atomic<jfieldID> fid_OnigSyntaxType_defaultRecord{nullptr};
std::mutex syntaxTypeCacheMutex;

// The native memory a syntax record holds (see heldNativeBytes).
constexpr intptr_t kSyntaxBytes = 64;

// The engine's default syntax changes under this lock, so that a record being freed cannot be made
// the default behind the check that unsets it.
std::mutex defaultSyntaxMutex;

// A record that is no longer the caller's stops being the engine's default at once, so that no
// compile after its release takes it; the engine then falls back to its built-in default.
void StopDefaultSyntax(const OnigSyntaxType* syntax) {
  std::lock_guard<std::mutex> lock(defaultSyntaxMutex);
  if (OnigDefaultSyntax == syntax) onig_set_default_syntax(nullptr);
}

// Frees a record of the caller's that no thread uses any more; the engine's default syntax falls
// back to the engine's own first should it be this record.
void FreeSyntaxRecord(OnigSyntaxType* syntax) {
  StopDefaultSyntax(syntax);
  std::free(syntax);
  CountNativeBytes(-kSyntaxBytes);
}

void SyntaxDeleter(void* syntax, int) { FreeSyntaxRecord(static_cast<OnigSyntaxType*>(syntax)); }

size_t SyntaxBytes(const void*) { return kSyntaxBytes; }

const KindRegistration kSyntaxKind(vexmar_OnigHandle_KIND_SYNTAX, SyntaxDeleter, SyntaxBytes);

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1DEFAULT(JNIEnv*, jclass) {
  return PointerToHandle(OnigDefaultSyntax);
}

// The engine's own syntax records, which are never freed, as handles.
#define VEXMAR_BUILT_IN_SYNTAX(javaName, record)                                            \
  JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1##javaName(JNIEnv*, jclass) { \
    return PointerToHandle(&record);                                                        \
  }

VEXMAR_BUILT_IN_SYNTAX(ASIS, OnigSyntaxASIS)
VEXMAR_BUILT_IN_SYNTAX(POSIX_1BASIC, OnigSyntaxPosixBasic)
VEXMAR_BUILT_IN_SYNTAX(POSIX_1EXTENDED, OnigSyntaxPosixExtended)
VEXMAR_BUILT_IN_SYNTAX(EMACS, OnigSyntaxEmacs)
VEXMAR_BUILT_IN_SYNTAX(GREP, OnigSyntaxGrep)
VEXMAR_BUILT_IN_SYNTAX(GNU_1REGEX, OnigSyntaxGnuRegex)
VEXMAR_BUILT_IN_SYNTAX(JAVA, OnigSyntaxJava)
VEXMAR_BUILT_IN_SYNTAX(PERL, OnigSyntaxPerl)
VEXMAR_BUILT_IN_SYNTAX(PERL_1NG, OnigSyntaxPerl_NG)
VEXMAR_BUILT_IN_SYNTAX(RUBY, OnigSyntaxRuby)
VEXMAR_BUILT_IN_SYNTAX(ONIGURUMA, OnigSyntaxOniguruma)

#undef VEXMAR_BUILT_IN_SYNTAX

JNIEXPORT jboolean JNICALL Java_vexmar_OnigSyntaxType_isBuiltIn(JNIEnv* env, jobject self) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  if (syntax == nullptr) return JNI_FALSE;
  return IsBuiltInSyntax(syntax) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigSyntaxType_onig_1syntax_1new(JNIEnv* env, jclass) {
  OnigSyntaxType* syntax = static_cast<OnigSyntaxType*>(std::malloc(sizeof(OnigSyntaxType)));
  if (syntax == nullptr) {
    ThrowOutOfMemory(env);
    return 0;
  }
  onig_set_syntax_op(syntax, 0);
  onig_set_syntax_op2(syntax, 0);
  onig_set_syntax_behavior(syntax, 0);
  onig_set_syntax_options(syntax, 0);
  for (unsigned int kind : {ONIG_META_CHAR_ESCAPE, ONIG_META_CHAR_ANYCHAR, ONIG_META_CHAR_ANYTIME,
                            ONIG_META_CHAR_ZERO_OR_ONE_TIME, ONIG_META_CHAR_ONE_OR_MORE_TIME,
                            ONIG_META_CHAR_ANYCHAR_ANYTIME}) {
    onig_set_meta_char(syntax, kind, 0);
  }
  CountNativeBytes(kSyntaxBytes);
  return PointerToHandle(syntax);
}

JNIEXPORT jobject JNICALL Java_vexmar_OnigSyntaxType_onig_1copy_1syntax(JNIEnv* env, jobject self) {
  HandleUse<OnigSyntaxType> sourceUse(env, self);
  OnigSyntaxType* source = sourceUse.get();
  if (source == nullptr) return nullptr;
  jmethodID init = ResolveClassMember(env, syntaxTypeCacheMutex, clsOnigSyntaxType, mid_OnigSyntaxType_init,
                                      "vexmar/OnigSyntaxType",
                                      [env](jclass cls) { return env->GetMethodID(cls, "<init>", "(J)V"); });
  if (init == nullptr) return nullptr;
  UniqueSyntax copy(static_cast<OnigSyntaxType*>(std::malloc(sizeof(OnigSyntaxType))));
  if (!copy) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  onig_copy_syntax(copy.get(), source);
  sourceUse.reset();
  ScopedLocalRef<jclass> cls(env, static_cast<jclass>(env->NewLocalRef(clsOnigSyntaxType)));
  if (!cls) return nullptr;
  jobject object = env->NewObject(cls.get(), init, PointerToHandle(copy.get()));
  if (object == nullptr) return nullptr;  // the record is freed with `copy`
  static_cast<void>(copy.release());
  CountNativeBytes(kSyntaxBytes);
  return object;
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_free(JNIEnv* env, jobject self) {
  {
    HandleUse<OnigSyntaxType> syntax(env, self);
    if (!syntax || IsBuiltInSyntax(syntax.get())) return;
  }
  // Its freeing may wait for a batch: the default must not.
  OnigSyntaxType* released = nullptr;
  if (ReleaseHandle<OnigSyntaxType>(env, self, vexmar_OnigHandle_KIND_SYNTAX, 0, true, &released)) StopDefaultSyntax(released);
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1op(JNIEnv* env, jobject self, jint op) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) onig_set_syntax_op(syntax, static_cast<unsigned int>(op));
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1op2(JNIEnv* env, jobject self, jint op2) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) onig_set_syntax_op2(syntax, static_cast<unsigned int>(op2));
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1behavior(JNIEnv* env, jobject self,
                                                                              jint behavior) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) {
    onig_set_syntax_behavior(syntax, static_cast<unsigned int>(behavior));
  }
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1options(JNIEnv* env, jobject self,
                                                                             jint options) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) {
    onig_set_syntax_options(syntax, static_cast<OnigOptionType>(options));
  }
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1op(JNIEnv* env, jobject self) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_op(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1op2(JNIEnv* env, jobject self) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_op2(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1behavior(JNIEnv* env, jobject self) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_behavior(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1options(JNIEnv* env, jobject self) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_options(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1meta_1char(JNIEnv* env, jobject self, jint kind,
                                                                        jint codePoint) {
  HandleUse<OnigSyntaxType> syntaxUse(env, self);
  OnigSyntaxType* syntax = syntaxUse.get();
  if (syntax == nullptr || IsBuiltInSyntax(syntax)) return 0;
  return onig_set_meta_char(syntax, static_cast<unsigned int>(kind), static_cast<OnigCodePoint>(codePoint));
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1default_1syntax(JNIEnv* env, jclass cls,
                                                                             jobject syntax) {
  std::lock_guard<std::mutex> lock(defaultSyntaxMutex);
  HandleUse<OnigSyntaxType> record;
  if (syntax != nullptr) static_cast<void>(record.acquire(env, syntax));
  int result = onig_set_default_syntax(record.get());
  if (env->ExceptionCheck()) return result;
  // Java answers defaultSyntax() with the object that made its record the default: one owner.
  jfieldID field = ResolveStaticField(env, fid_OnigSyntaxType_defaultRecord, cls, "defaultRecord",
                                      "Lvexmar/OnigSyntaxType;");
  if (field != nullptr) env->SetStaticObjectField(cls, field, record ? syntax : nullptr);
  return result;
}

}  // extern "C"

// =============================================================================================
// 4. Compile: compiling and releasing patterns, for UTF-16 and for UTF-8 text, error messages
// =============================================================================================

namespace {

// OnigRegex.dropBulkState, resolved on first use.
std::atomic<jmethodID> mid_dropBulkState{nullptr};

// The native memory a compiled pattern holds, as estimated (see heldNativeBytes).
constexpr intptr_t kPatternBytes = 2048;

constexpr size_t kMessageBufferSize = ONIG_MAX_ERROR_MESSAGE_LEN;

// A syntax whose default options hold ONIG_OPTION_POSIX_REGION would put it into every pattern
// compiled with it; such patterns are refused.
bool RefusesSyntaxOptions(OnigSyntaxType* syntax) {
  return (onig_get_syntax_options(syntax) & ONIG_OPTION_POSIX_REGION) != 0;
}

// What onig_new_deluxe is told: one encoding for the pattern and the subjects.
OnigCompileInfo CompileInfo(OnigEncoding encoding, OnigSyntaxType* syntax, jint option,
                            OnigCaseFoldType caseFoldFlag) {
  OnigCompileInfo info;
  info.num_of_elements = 5;
  info.pattern_enc = encoding;
  info.target_enc = encoding;
  info.syntax = syntax;
  info.option = EngineOptions(option);
  info.case_fold_flag = caseFoldFlag;
  return info;
}

// The syntax a compiled pattern keeps for good: a built-in as it is, a record of the caller's as a
// private copy freed with the pattern, so that closing or changing the record later never reaches
// a pattern (the engine reads the syntax again for some queries).
class PatternSyntax {
 public:
  // False with an exception pending when the record is released or cannot be copied.
  bool take(JNIEnv* env, jobject syntax) {
    HandleUse<OnigSyntaxType> record(env, syntax);
    if (!record) return false;
    if (IsBuiltInSyntax(record.get())) {
      syntax_ = record.get();
      return true;
    }
    copy_.reset(static_cast<OnigSyntaxType*>(std::malloc(sizeof(OnigSyntaxType))));
    if (!copy_) {
      ThrowOutOfMemory(env);
      return false;
    }
    onig_copy_syntax(copy_.get(), record.get());
    syntax_ = copy_.get();
    return true;
  }
  OnigSyntaxType* get() const { return syntax_; }
  // The compiled pattern owns the copy from now on; FreePattern frees it.
  void handOver() { static_cast<void>(copy_.release()); }

 private:
  UniqueSyntax copy_;
  OnigSyntaxType* syntax_ = nullptr;
};

// Frees a compiled pattern and its private syntax copy.
void FreePattern(OnigRegex regex) {
  OnigSyntaxType* syntax = onig_get_syntax(regex);
  onig_free(regex);
  if (!IsBuiltInSyntax(syntax)) std::free(syntax);
  CountNativeBytes(-kPatternBytes);
}

void PatternDeleter(void* regex, int) { FreePattern(static_cast<OnigRegex>(regex)); }

size_t PatternBytes(const void*) { return kPatternBytes; }

const KindRegistration kPatternKind(vexmar_OnigHandle_KIND_PATTERN, PatternDeleter, PatternBytes);

// Drops what the bulk scans keep for a pattern that is being replaced or released, freeing its
// UTF-8 twin once no scan uses it, so that a later scan cannot use a twin made for another pattern.
void DropBulkState(JNIEnv* env, jobject self) {
  // The Java method holds the pattern's monitor, which its bulk-state methods hold too: a twin made
  // concurrently for the pattern being replaced is then either freed there or never stored.
  jmethodID drop = ResolveMethod(env, mid_dropBulkState, "vexmar/OnigRegex",
                                 [env](jclass cls) { return env->GetMethodID(cls, "dropBulkState", "()V"); });
  if (drop == nullptr) return;
  env->CallVoidMethod(self, drop);
  static_cast<void>(env->ExceptionCheck());
}

// Puts the engine's message for a failed compile into element 0 of a non-empty holder.
void StoreErrorMessage(JNIEnv* env, jobjectArray message, int code, OnigErrorInfo* errorInfo) {
  if (message == nullptr || env->GetArrayLength(message) == 0) return;
  OnigUChar buffer[kMessageBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  onig_error_code_to_str(buffer, code, errorInfo);
  ScopedLocalRef<jstring> text(env, NewStringFromEngineText(env, reinterpret_cast<const char*>(buffer)));
  if (text) env->SetObjectArrayElement(message, 0, text.get());
}

// Stack the engine may need to compile a pattern, from one scan of it. It recurses once per group
// along subexpression calls (1.7 KB a group measured with 6.9.8; a call nested deep in each group
// costs more, at most 0.6 KB per parenthesis) and once per escape in chains such as \c\c\cA (112
// bytes measured); each parenthesis is allowed 4 KB and each backslash 256 bytes, over a base that
// covers nesting up to the parse depth limit. The sanitizers' frames are larger.
template <typename Unit>
size_t CompileStackNeed(const Unit* units, size_t count) {
  size_t parentheses = 0;
  size_t backslashes = 0;
  for (size_t i = 0; i < count; i++) {
    parentheses += units[i] == '(' ? 1 : 0;
    backslashes += units[i] == '\\' ? 1 : 0;
  }
  size_t need = (192u << 10) + 4096 * parentheses + 256 * backslashes;
#if defined(__SANITIZE_ADDRESS__)
  need *= 4;
#endif
  return need;
}

// Stack left below the caller, less what the VM keeps at the end of a Java thread's stack for its
// guard and shadow pages.
size_t RemainingStack() {
  constexpr size_t kVmReserve = 192u << 10;
  char here;
#if defined(__linux__)
  static thread_local uintptr_t low = 0;
  if (low == 0) {
    pthread_attr_t attr;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &address, &size);
      pthread_attr_destroy(&attr);
    }
    low = reinterpret_cast<uintptr_t>(address);
    if (low == 0) return 0;
  }
  uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
  return sp > low + kVmReserve ? sp - low - kVmReserve : 0;
#else
  // Without a way to ask, a Java thread's usual 1 MB.
  static_cast<void>(here);
  return (1u << 20) - kVmReserve;
#endif
}

// The stack of the thread that compiles patterns too deep for the caller's stack: virtual memory,
// touched only as deep as a compile goes.
constexpr size_t kDeepStackSize = sizeof(void*) >= 8 ? (size_t{1} << 30) : (size_t{256} << 20);

// Runs `compile` (returning the engine's result) where the stack suffices for the pattern: on the
// calling thread, else on a thread of its own with a deep stack, which records the compile's
// warnings for the caller. A pattern that not even that stack covers is refused as too deep.
template <typename Unit, typename Compile>
int CompileOnDeepEnoughStack(const Unit* units, size_t count, Compile compile) {
  size_t need = CompileStackNeed(units, count);
  if (need <= RemainingStack()) return compile();
  if (need > kDeepStackSize - (kDeepStackSize >> 3)) return ONIGERR_PARSE_DEPTH_LIMIT_OVER;
  struct Job {
    Compile* compile;
    CompileWarnings* warnings;
    int result;
  } job{&compile, CompileWarnings::current(), ONIGERR_PARSE_DEPTH_LIMIT_OVER};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return ONIGERR_PARSE_DEPTH_LIMIT_OVER;
  pthread_t thread;
  int created = pthread_attr_setstacksize(&attr, kDeepStackSize);
  if (created == 0) {
    created = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          Job* j = static_cast<Job*>(arg);
          CompileWarnings::current() = j->warnings;
          j->result = (*j->compile)();
          CompileWarnings::current() = nullptr;
          return nullptr;
        },
        &job);
  }
  pthread_attr_destroy(&attr);
  // No thread, for lack of memory or address space: the pattern is too deep for this process.
  if (created != 0) return ONIGERR_PARSE_DEPTH_LIMIT_OVER;
  pthread_join(thread, nullptr);
  return job.result;
}

// Steps shared by both compiling natives once the engine has answered.
jint FinishCompile(JNIEnv* env, jobject self, int result, OnigRegex regex, OnigErrorInfo* errorInfo,
                   jobjectArray message, ScopedStringChars& pattern, PatternSyntax& syntax,
                   CompileWarnings& warnings) {
  // The engine answers a few patterns (look-behinds such as (?<=a?b{0})) with a positive value
  // after freeing what it made: a failure, reported as the engine's internal error.
  if (result > 0) result = ONIGERR_PARSER_BUG;
  if (result == ONIG_NORMAL) {
    syntax.handOver();
    CountNativeBytes(kPatternBytes);
  }
  warnings.deliver(env, DeliverWarning);
  // A warning listener that threw: its exception ends the compile, and no further JNI call may be
  // made while it is pending.
  if (env->ExceptionCheck()) {
    if (result == ONIG_NORMAL) FreePattern(regex);
    pattern.release();
    return result;
  }
  if (result == ONIG_NORMAL) {
    pattern.release();
    AttachHandle(env, self, regex);
    DropBulkState(env, self);
    return ONIG_NORMAL;
  }
  // The error information may point into the pattern's text, which is still pinned here.
  StoreErrorMessage(env, message, result, errorInfo);
  pattern.release();
  return result;
}

// The steps of both compiling natives from the pattern on: `compile` calls the engine with the
// pattern's byte range, the syntax the pattern keeps and the error information to fill (null
// without a message holder).
template <typename Compile>
jint CompileInto(JNIEnv* env, jobject self, jstring pattern, jobject syntaxObject, jobjectArray message,
                 Compile compile) {
  if (RejectNull(env, pattern, "pattern")) return 0;
  PatternSyntax syntax;
  if (!syntax.take(env, syntaxObject)) return 0;
  if (RefusesSyntaxOptions(syntax.get())) {
    StoreErrorMessage(env, message, ONIGERR_INVALID_ARGUMENT, nullptr);
    return ONIGERR_INVALID_ARGUMENT;
  }
  if (!TextFitsEngine(env, env->GetStringLength(pattern))) return 0;
  ScopedStringChars chars(env, pattern);
  if (!chars.ok()) return 0;
  EngineText text;
  if (!AssignEngineText(env, text, chars.chars(), static_cast<size_t>(chars.length()))) return 0;
  OnigRegex regex = nullptr;
  OnigErrorInfo errorInfo{};
  int result;
  CompileWarnings warnings(chars.chars(), static_cast<size_t>(chars.length()), false);
  result = CompileOnDeepEnoughStack(chars.chars(), static_cast<size_t>(chars.length()), [&] {
    return compile(&regex, text.begin(), text.end(), syntax.get(), message != nullptr ? &errorInfo : nullptr);
  });
  return FinishCompile(env, self, result, regex, &errorInfo, message, chars, syntax, warnings);
}

// Compiles `pattern` for UTF-8 text into `self`, as FinishCompile ends the compiles of UTF-16
// patterns. `silent` drops the compile's warnings.
jint CompileUtf8(JNIEnv* env, jobject self, jstring pattern, jint option, jobject syntax, OnigCaseFoldType caseFold,
                 jobjectArray message, bool silent) {
  PatternSyntax kept;
  if (!kept.take(env, syntax)) return 0;
  // A pattern whose UTF-8 form the engine could not address cannot be compiled for UTF-8.
  if (env->GetStringLength(pattern) > kMaxUtf8Chars) {
    StoreErrorMessage(env, message, ONIGERR_TOO_BIG_WIDE_CHAR_VALUE, nullptr);
    return ONIGERR_TOO_BIG_WIDE_CHAR_VALUE;
  }
  ScopedStringChars chars(env, pattern);
  if (!chars.ok()) return 0;
  size_t length = static_cast<size_t>(chars.length());
  Utf8Text utf8Pattern;
  Utf8Text::Result converted = utf8Pattern.assign(chars.chars(), length, length, false);
  // A mark at the end never falls inside a pair: the text converts unless memory runs out.
  if (converted != Utf8Text::kOk) {
    ThrowOutOfMemory(env);
    return 0;
  }
  OnigCompileInfo compileInfo = CompileInfo(ONIG_ENCODING_UTF8, kept.get(), option, caseFold);
  OnigRegex regex = nullptr;
  OnigErrorInfo errorInfo{};
  CompileWarnings warnings(chars.chars(), length, silent);
  int result = CompileOnDeepEnoughStack(utf8Pattern.begin(), utf8Pattern.size(), [&] {
    return onig_new_deluxe(&regex, utf8Pattern.begin(), utf8Pattern.end(), &compileInfo,
                           message != nullptr ? &errorInfo : nullptr);
  });
  return FinishCompile(env, self, result, regex, &errorInfo, message, chars, kept, warnings);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1new(JNIEnv* env, jobject self, jstring pattern, jint option,
                                                       jobject syntax, jobjectArray message) {
  if (RejectNull(env, syntax, "syntax")) return 0;
  return CompileInto(env, self, pattern, syntax, message,
                     [&](OnigRegex* regex, const OnigUChar* begin, const OnigUChar* end, OnigSyntaxType* kept,
                         OnigErrorInfo* errorInfo) {
                       return onig_new(regex, begin, end, EngineOptions(option), ONIG_ENCODING_UTF16, kept,
                                       errorInfo);
                     });
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1new_1deluxe(JNIEnv* env, jobject self, jstring pattern,
                                                               jint option, jobject syntax, jint caseFoldFlag,
                                                               jobjectArray message) {
  if (RejectNull(env, syntax, "syntax")) return 0;
  if (!HandleUse<OnigSyntaxType>(env, syntax)) return 0;
  return CompileInto(env, self, pattern, syntax, message,
                     [&](OnigRegex* regex, const OnigUChar* begin, const OnigUChar* end, OnigSyntaxType* kept,
                         OnigErrorInfo* errorInfo) {
                       OnigCompileInfo compileInfo = CompileInfo(ONIG_ENCODING_UTF16, kept, option,
                                                                 static_cast<OnigCaseFoldType>(caseFoldFlag));
                       return onig_new_deluxe(regex, begin, end, &compileInfo, errorInfo);
                     });
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegex_onig_1free(JNIEnv* env, jobject self) {
  if (!ReleaseHandle<OnigRegexType>(env, self, vexmar_OnigHandle_KIND_PATTERN, 0, true)) return;
  DropBulkState(env, self);
}

JNIEXPORT jstring JNICALL Java_vexmar_OnigRegex_onig_1error_1code_1to_1str(JNIEnv* env, jclass, jint code,
                                                                           jstring param) {
  OnigErrorInfo errorInfo;
  errorInfo.enc = ONIG_ENCODING_UTF16;
  errorInfo.par = nullptr;
  errorInfo.par_end = nullptr;
  OnigUChar buffer[kMessageBufferSize];
  std::memset(buffer, 0, sizeof buffer);
  std::optional<ScopedStringChars> chars;
  EngineText text;
  if (param != nullptr) {
    if (!TextFitsEngine(env, env->GetStringLength(param))) return nullptr;
    chars.emplace(env, param);
    if (!chars->ok()) return nullptr;
    if (!AssignEngineText(env, text, chars->chars(), static_cast<size_t>(chars->length()))) return nullptr;
    errorInfo.par = const_cast<OnigUChar*>(text.begin());
    errorInfo.par_end = const_cast<OnigUChar*>(text.end());
  }
  int result = onig_error_code_to_str(buffer, code, &errorInfo);
  if (result < 0) return nullptr;
  return NewStringFromEngineText(env, reinterpret_cast<const char*>(buffer));
}

// Compiles the UTF-8 twin of `primary` into the receiver: the same pattern text, options, syntax and
// case-fold flags, for UTF-8 subjects.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1new_1utf8_1twin(JNIEnv* env, jobject self, jobject primary,
                                                                   jstring pattern, jint option, jobject syntax) {
  if (RejectNull(env, primary, "primary") || RejectNull(env, pattern, "pattern") || RejectNull(env, syntax, "syntax")) {
    return 0;
  }
  HandleUse<OnigRegexType> primaryRegex(env, primary);
  if (!primaryRegex) return 0;
  OnigCaseFoldType caseFold = onig_get_case_fold_flag(primaryRegex.get());
  primaryRegex.reset();
  // The user's own compile of the pattern has given its warnings already.
  return CompileUtf8(env, self, pattern, option, syntax, caseFold, nullptr, true);
}

// Compiles a pattern for UTF-8 text, as the scanners use it: TextMate grammars are written for the
// engine on UTF-8, where \xHH names a byte.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1new_1utf8(JNIEnv* env, jobject self, jstring pattern, jint option,
                                                             jobject syntax, jobjectArray message) {
  if (RejectNull(env, pattern, "pattern") || RejectNull(env, syntax, "syntax")) return 0;
  return CompileUtf8(env, self, pattern, option, syntax, onig_get_default_case_fold_flag(), message, false);
}

}  // extern "C"

// =============================================================================================
// 5. Regions and capture history
// =============================================================================================

namespace {

// The native memory a region holds besides its subject copy, as estimated (see heldNativeBytes).
constexpr intptr_t kRegionBytes = 128;

// A region Java holds: the engine's record and a flag that one thread is changing it, so that two
// threads never change one region at once (the engine writes its arrays and frees its
// capture-history tree as it searches). Reading a bound takes no flag: the arrays a reader may
// hold are never freed under it (GrowRegion retires them), and a bound read while another thread
// searches is merely stale. The engine frees the box as its own record.
static_assert(std::is_standard_layout<OnigRegion>::value, "the region record begins its box");
// The region also keeps a copy of the last long subject searched into it, for the next search of the
// same String (see SearchText); it is only used by the thread changing the region.
struct SubjectCopy {
  jchar* units;  // length units, then EngineText::kPadding zero units
  size_t length;
  size_t capacity;
};
struct RegionBox {
  OnigRegion region;
  bool changing;     // accessed with the compiler's atomic builtins only
  bool hasNode;      // the Java object's capture-history node is not null; changed with the region
  bool byteOffsets;  // the bounds are byte offsets of a byte subject (atomic builtins only)
  int nextStart;     // where a find after the last match starts (see SearchOrMatch; atomic builtins only)
  SubjectCopy subject;
};

// kRead: the bounds and counts, read without a flag; kChange: everything else (search, resize,
// clear, copy, the capture-history tree).
enum class RegionAccess { kRead, kChange };

// One use of a region, as HandleUse; a change excludes other changes: a conflict raises
// IllegalStateException at once rather than waiting for the other thread.
class RegionUse {
 public:
  RegionUse() = default;
  RegionUse(JNIEnv* env, jobject obj, RegionAccess access) { acquire(env, obj, access); }
  RegionUse(const RegionUse&) = delete;
  RegionUse& operator=(const RegionUse&) = delete;
  ~RegionUse() { reset(); }

  // `outer`, when given, already marks the thread active (a search's use of its pattern).
  bool acquire(JNIEnv* env, jobject obj, RegionAccess access, const HandleUse<OnigRegexType>* outer = nullptr) {
    reset();
    if (!(outer != nullptr ? use_.acquireWithin(env, obj, *outer) : use_.acquire(env, obj))) return false;
    RegionBox* box = reinterpret_cast<RegionBox*>(use_.get());
    if (access == RegionAccess::kChange) {
      bool expected = false;
      if (!__atomic_compare_exchange_n(&box->changing, &expected, true, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        use_.reset();
        ThrowJavaException(env, "java/lang/IllegalStateException", "the region is in use by another thread");
        return false;
      }
      changing_ = &box->changing;
    }
    box_ = box;
    return true;
  }
  void reset() {
    if (changing_ != nullptr) __atomic_store_n(changing_, false, __ATOMIC_RELEASE);
    changing_ = nullptr;
    box_ = nullptr;
    use_.reset();
  }
  OnigRegion* get() const { return box_ != nullptr ? &box_->region : nullptr; }
  RegionBox* box() const { return box_; }
  explicit operator bool() const { return box_ != nullptr; }

 private:
  HandleUse<OnigRegion> use_;
  RegionBox* box_ = nullptr;
  bool* changing_ = nullptr;  // the flag this use set, if it changes the region
};

void FreeDeleter(void* memory, int) { std::free(memory); }

// Gives a region being changed arrays for at least `count` groups before the engine would
// reallocate them in place: readers may still hold the old ones, which are retired instead. The
// new pointers are published before the capacity, so that a reader that sees the capacity also
// sees arrays that large. False when memory runs out.
bool GrowRegion(OnigRegion* region, int count) {
  int wanted = count < ONIG_NREGION ? ONIG_NREGION : count;
  if (wanted <= region->allocated) return true;
  size_t bytes = static_cast<size_t>(wanted) * sizeof(int);
  int* beg = static_cast<int*>(std::malloc(bytes));
  int* end = static_cast<int*>(std::malloc(bytes));
  if (beg == nullptr || end == nullptr) {
    std::free(beg);
    std::free(end);
    return false;
  }
  int kept = region->allocated < region->num_regs ? region->allocated : region->num_regs;
  for (int i = 0; i < wanted; i++) {
    beg[i] = i < kept ? region->beg[i] : ONIG_REGION_NOTPOS;
    end[i] = i < kept ? region->end[i] : ONIG_REGION_NOTPOS;
  }
  int* oldBeg = region->beg;
  int* oldEnd = region->end;
  size_t oldBytes = static_cast<size_t>(region->allocated) * sizeof(int);
  __atomic_store_n(&region->beg, beg, __ATOMIC_RELAXED);
  __atomic_store_n(&region->end, end, __ATOMIC_RELAXED);
  __atomic_store_n(&region->allocated, wanted, __ATOMIC_RELEASE);
  if (oldBeg != nullptr) UseGuards::retire(oldBeg, FreeDeleter, 0, oldBytes);
  if (oldEnd != nullptr && oldEnd != oldBeg) UseGuards::retire(oldEnd, FreeDeleter, 0, oldBytes);
  return true;
}

void RegionDeleter(void* region, int flag) {
  SubjectCopy& subject = reinterpret_cast<RegionBox*>(region)->subject;
  std::free(subject.units);
  CountNativeBytes(-static_cast<intptr_t>(subject.capacity * sizeof(jchar)));
  subject = SubjectCopy{};
  onig_region_free(static_cast<OnigRegion*>(region), flag);
  CountNativeBytes(-kRegionBytes);
}

size_t RegionBytes(const void* region) {
  const SubjectCopy& subject = static_cast<const RegionBox*>(region)->subject;
  return kRegionBytes + __atomic_load_n(&subject.capacity, __ATOMIC_RELAXED) * sizeof(jchar);
}

const KindRegistration kRegionKind(vexmar_OnigHandle_KIND_REGION, RegionDeleter, RegionBytes);

// OnigRegion.node and OnigCaptureTreeNode's constructor and tree, resolved on first use.
std::atomic<jfieldID> fid_node{nullptr};
jweak clsOnigCaptureTreeNode = nullptr;
std::atomic<jmethodID> mid_init{nullptr};
std::mutex captureTreeNodeCacheMutex;
std::atomic<jfieldID> fid_tree{nullptr};

// What OnigRegion.begin and end and the capture-history nodes report for a bound the engine wrote:
// its char index, or after a search of bytes the byte offset itself; OnigRegion.NOT_POSITION for
// an unmatched group.
jint RegionIndex(int bound, bool byteOffsets) {
  if (bound < 0) return vexmar_OnigRegion_NOT_POSITION;
  return byteOffsets ? static_cast<jint>(bound) : ToCharIndex(bound);
}

// A node's record in a flattened tree, preorder: {group, begin, end, allocated, child count, the
// handle's low and high 32 bits}, then the offset of each child's record. Java nodes read their
// tree from it, never from the engine's tree, which the region frees when it is used again.
constexpr size_t kNodeFields = vexmar_OnigCaptureTreeNode_FIELDS;

bool FlattenCaptureTree(const OnigCaptureTreeNode* node, IntBuffer& out) {
  size_t at = out.size();
  uint64_t handle = static_cast<uint64_t>(PointerToHandle(node));
  if (!out.push(static_cast<jint>(node->group)) || !out.push(RegionIndex(node->beg, false)) ||
      !out.push(RegionIndex(node->end, false)) || !out.push(static_cast<jint>(node->allocated)) ||
      !out.push(static_cast<jint>(node->num_childs)) || !out.push(static_cast<jint>(handle & 0xFFFFFFFFu)) ||
      !out.push(static_cast<jint>(handle >> 32))) {
    return false;
  }
  for (int i = 0; i < node->num_childs; i++) {
    if (!out.push(0)) return false;
  }
  // The depth is that of nested (?@...) groups, which the parse depth limit bounds.
  for (int i = 0; i < node->num_childs; i++) {
    out[at + kNodeFields + static_cast<size_t>(i)] = static_cast<jint>(out.size());
    if (!FlattenCaptureTree(node->childs[i], out)) return false;
  }
  return true;
}

// A Java node for `node` that owns a copy of the tree below it.
jobject NewOnigCaptureTreeNode(JNIEnv* env, const OnigCaptureTreeNode* node) {
  if (node == nullptr) {
    ThrowInvalidHandle(env);
    return nullptr;
  }
  jmethodID init = ResolveClassMember(env, captureTreeNodeCacheMutex, clsOnigCaptureTreeNode, mid_init,
                                      "vexmar/OnigCaptureTreeNode", [env](jclass cls) {
                                        return env->GetMethodID(cls, "<init>", "(JIIIII)V");
                                      });
  if (init == nullptr) return nullptr;
  jfieldID treeField = ResolveField(env, fid_tree, "vexmar/OnigCaptureTreeNode", "tree", "[I");
  if (treeField == nullptr) return nullptr;
  IntBuffer flat;
  if (!FlattenCaptureTree(node, flat)) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  ScopedLocalRef<jintArray> tree(env, NewIntArrayOf(env, flat));
  if (!tree) return nullptr;
  ScopedLocalRef<jclass> cls(env, static_cast<jclass>(env->NewLocalRef(clsOnigCaptureTreeNode)));
  if (!cls) return nullptr;
  jobject object = env->NewObject(cls.get(), init, PointerToHandle(node), static_cast<jint>(node->group),
                                  RegionIndex(node->beg, false), RegionIndex(node->end, false),
                                  static_cast<jint>(node->allocated), static_cast<jint>(node->num_childs));
  if (object != nullptr) env->SetObjectField(object, treeField, tree.get());
  return object;
}

// Copies the group of every node of one capture-history tree onto a tree of the same shape.
void CopyCaptureTreeGroups(OnigCaptureTreeNode* to, const OnigCaptureTreeNode* from) {
  if (to == nullptr || from == nullptr) return;
  to->group = from->group;
  int children = to->num_childs < from->num_childs ? to->num_childs : from->num_childs;
  for (int i = 0; i < children; i++) CopyCaptureTreeGroups(to->childs[i], from->childs[i]);
}

// The walk is recorded first and replayed to Java afterwards, so that a callback that searches,
// clears or frees its region cannot make the engine walk a tree that is gone.
int xTraverseCaptureTree(int group, int beg, int end, int level, int at, void* arg) {
  IntBuffer* visits = static_cast<IntBuffer*>(arg);
  bool ok = visits->push(group) && visits->push(beg) && visits->push(end) && visits->push(level) && visits->push(at);
  return ok ? 0 : ONIGERR_MEMORY;
}

// Calls the Java callback for one recorded visit; non-zero ends the walk.
jint CallTraverseCallback(JNIEnv* env, jobject callback, const jint* visit) {
  jint result = env->CallIntMethod(callback, ids.traverseCallback, visit[0], RegionIndex(visit[1], false),
                                   RegionIndex(visit[2], false), visit[3], visit[4]);
  // A callback that threw ends the walk; its exception reaches the caller.
  if (env->ExceptionCheck()) return -1;
  return result;
}

// Refreshes the region object's `node` after a search or match with it. A pattern whose syntax
// records capture history but that left no tree (a mismatch, or no (?@...) group) stores null.
// The field is written only when it changes: it stays null through the searches of the many patterns
// that record no history, which then make one JNI call fewer.
void SetOnigCaptureTreeNode(JNIEnv* env, jobject regionObject, OnigRegex regex, RegionBox* box) {
  ScopedLocalRef<jobject> value(env, nullptr);
  if (onig_get_syntax_op2(onig_get_syntax(regex)) & ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY) {
    OnigCaptureTreeNode* root = onig_get_capture_tree(&box->region);
    if (root != nullptr) {
      value.reset(NewOnigCaptureTreeNode(env, root));
      if (env->ExceptionCheck()) return;
    }
  }
  if (!value && !box->hasNode) return;
  jfieldID fid = ResolveField(env, fid_node, "vexmar/OnigRegion", "node", "Lvexmar/OnigCaptureTreeNode;");
  if (fid == nullptr) return;
  env->SetObjectField(regionObject, fid, value.get());
  box->hasNode = static_cast<bool>(value);
}

// OnigRegion.begin and OnigRegion.end: one bound of group `index`, as a char index.
jint RegionBound(JNIEnv* env, jobject self, jint index, int* OnigRegion::*bounds) {
  RegionUse regionUse(env, self, RegionAccess::kRead);
  OnigRegion* region = regionUse.get();
  if (region == nullptr) return 0;
  // Another thread may be changing the region (a misuse that must not crash): the capacity is read
  // first, and the arrays read after it are at least that large.
  int capacity = __atomic_load_n(&region->allocated, __ATOMIC_ACQUIRE);
  int* array = __atomic_load_n(&(region->*bounds), __ATOMIC_RELAXED);
  int count = __atomic_load_n(&region->num_regs, __ATOMIC_RELAXED);
  if (index < 0 || index >= count || index >= capacity) {
    ThrowIndexOutOfRange(env);
    return 0;
  }
  return RegionIndex(__atomic_load_n(&array[index], __ATOMIC_RELAXED),
                     __atomic_load_n(&regionUse.box()->byteOffsets, __ATOMIC_RELAXED));
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_onig_1region_1new(JNIEnv* env, jclass) {
  RegionBox* box = static_cast<RegionBox*>(std::malloc(sizeof(RegionBox)));
  if (box == nullptr) {
    ThrowOutOfMemory(env);
    return 0;
  }
  onig_region_init(&box->region);
  box->changing = false;
  box->hasNode = false;
  box->byteOffsets = false;
  box->nextStart = -1;
  box->subject = SubjectCopy{};
  CountNativeBytes(kRegionBytes);
  return PointerToHandle(&box->region);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_begin(JNIEnv* env, jobject self, jint index) {
  return RegionBound(env, self, index, &OnigRegion::beg);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_end(JNIEnv* env, jobject self, jint index) {
  return RegionBound(env, self, index, &OnigRegion::end);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_count(JNIEnv* env, jobject self) {
  RegionUse regionUse(env, self, RegionAccess::kRead);
  OnigRegion* region = regionUse.get();
  return region != nullptr ? __atomic_load_n(&region->num_regs, __ATOMIC_RELAXED) : kNeutralCount;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_allocated(JNIEnv* env, jobject self) {
  RegionUse regionUse(env, self, RegionAccess::kRead);
  OnigRegion* region = regionUse.get();
  return region != nullptr ? __atomic_load_n(&region->allocated, __ATOMIC_RELAXED) : kNeutralCount;
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1resize(JNIEnv* env, jobject self, jint size) {
  RegionUse regionUse(env, self, RegionAccess::kChange);
  OnigRegion* region = regionUse.get();
  if (region == nullptr) return;
  // The engine computes the arrays' size as size * sizeof(int), which wraps around where size_t
  // has 32 bits; such a size could never be allocated and is left alone.
  if (size > 0 && static_cast<size_t>(size) > std::numeric_limits<size_t>::max() / sizeof(int)) return;
  int before = region->num_regs;
  if (GrowRegion(region, size) && onig_region_resize(region, size) == ONIG_NORMAL) {
    // The engine leaves new entries as it found them in memory: they read as unmatched instead.
    for (int i = before < 0 ? 0 : before; i < region->num_regs; i++) {
      region->beg[i] = ONIG_REGION_NOTPOS;
      region->end[i] = ONIG_REGION_NOTPOS;
    }
  } else {
    // Out of memory: leave an empty region rather than one whose count promises arrays that are
    // not there; readers may still hold the arrays, which are retired.
    int* beg = region->beg;
    int* end = region->end;
    size_t bytes = static_cast<size_t>(region->allocated) * sizeof(int);
    __atomic_store_n(&region->num_regs, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&region->allocated, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&region->beg, static_cast<int*>(nullptr), __ATOMIC_RELAXED);
    __atomic_store_n(&region->end, static_cast<int*>(nullptr), __ATOMIC_RELAXED);
    if (beg != nullptr) UseGuards::retire(beg, FreeDeleter, 0, bytes);
    if (end != nullptr && end != beg) UseGuards::retire(end, FreeDeleter, 0, bytes);
  }
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1free(JNIEnv* env, jobject self, jint flag) {
  ReleaseHandle<OnigRegion>(env, self, vexmar_OnigHandle_KIND_REGION, flag, true);
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1clear(JNIEnv* env, jobject self) {
  RegionUse regionUse(env, self, RegionAccess::kChange);
  OnigRegion* region = regionUse.get();
  if (region != nullptr) onig_region_clear(region);
}

// Where OnigMatcher's next find starts after the last search or match of a String into this region
// (see SearchOrMatch): a char index, or -1 when no search is left to make.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_nextSearchStart(JNIEnv* env, jobject self) {
  RegionUse regionUse(env, self, RegionAccess::kRead);
  if (!regionUse) return -1;
  return __atomic_load_n(&regionUse.box()->nextStart, __ATOMIC_RELAXED);
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1copy(JNIEnv* env, jobject self, jobject target) {
  RegionUse sourceUse(env, self, RegionAccess::kChange);
  OnigRegion* source = sourceUse.get();
  if (source == nullptr || target == nullptr) return;
  // A region copied into itself stays as it is (the engine does nothing), and is not used twice.
  if (ReadHandle<OnigRegion>(env, target) == source) return;
  RegionUse destinationUse(env, target, RegionAccess::kChange);
  OnigRegion* destination = destinationUse.get();
  if (destination == nullptr) return;
  // Without the arrays the engine would leave the copy as it is, as it does when it runs out.
  if (!GrowRegion(destination, source->num_regs)) return;
  onig_region_copy(destination, source);
  __atomic_store_n(&destinationUse.box()->byteOffsets, sourceUse.box()->byteOffsets, __ATOMIC_RELAXED);
  __atomic_store_n(&destinationUse.box()->nextStart, sourceUse.box()->nextStart, __ATOMIC_RELAXED);
  // The engine's copy of a capture-history tree leaves out each node's group; put them back.
  CopyCaptureTreeGroups(onig_get_capture_tree(destination), onig_get_capture_tree(source));
}

JNIEXPORT jobject JNICALL Java_vexmar_OnigRegion_onig_1get_1capture_1tree(JNIEnv* env, jobject self) {
  RegionUse regionUse(env, self, RegionAccess::kChange);
  OnigRegion* region = regionUse.get();
  if (region == nullptr) return nullptr;
  return NewOnigCaptureTreeNode(env, onig_get_capture_tree(region));
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_onig_1capture_1tree_1traverse(JNIEnv* env, jobject self,
                                                                            jobject callback, jint at) {
  RegionUse regionUse(env, self, RegionAccess::kChange);
  OnigRegion* region = regionUse.get();
  if (region == nullptr) return kNeutralCount;
  if (RejectNull(env, callback, "callback")) return kNeutralCount;
  IntBuffer visits;
  int result = onig_capture_tree_traverse(region, at, xTraverseCaptureTree, &visits);
  // The callbacks may release the region on this thread; the engine is done with it.
  regionUse.reset();
  if (result == ONIGERR_MEMORY) {
    ThrowOutOfMemory(env);
    return kNeutralCount;
  }
  if (result != 0) return result;
  for (size_t i = 0; i < visits.size(); i += 5) {
    jint stop = CallTraverseCallback(env, callback, visits.data() + i);
    if (stop != 0) return stop;
  }
  return 0;
}

JNIEXPORT jobject JNICALL Java_vexmar_OnigCaptureTreeNode_getChildNode(JNIEnv* env, jclass, jlong handle,
                                                                      jint index) {
  const OnigCaptureTreeNode* node = HandleToPointer<const OnigCaptureTreeNode>(handle);
  if (node == nullptr) return nullptr;
  if (index < 0 || index >= node->num_childs) {
    ThrowIndexOutOfRange(env);
    return nullptr;
  }
  return NewOnigCaptureTreeNode(env, node->childs[index]);
}

}  // extern "C"

// =============================================================================================
// 6. Cached subjects and scanners: one text for many calls, and the first of several patterns
// =============================================================================================

namespace {

// A String's text kept on the native side for many calls (OnigString): its UTF-16 units, and its
// UTF-8 form with the offset map, made on first use by whichever thread needs it first. The id
// tells subjects apart for the scanners' caches, where an address could be reused.
struct CachedSubject {
  uint64_t id;
  size_t length;
  jchar* units;  // length units, then EngineText::kPadding zero units
  std::atomic<Utf8Text*> utf8;
};

// Subject ids: 64 bits never wrap; a mutex counts them, since 64-bit atomics need a library on some
// 32-bit targets.
std::mutex subjectIdMutex;
uint64_t nextSubjectId = 1;

uint64_t NewSubjectId() {
  std::lock_guard<std::mutex> lock(subjectIdMutex);
  return nextSubjectId++;
}

// Makes `form` the UTF-8 form of units[0, count) that scanners search, with its offset map; false
// when memory runs out.
bool ScannerForm(Utf8Text& form, const jchar* units, size_t count) {
  return form.assign(units, count, 0, true) == Utf8Text::kOk;
}

// The UTF-8 form of a cached subject, with its offset map; null when memory runs out.
const Utf8Text* Utf8Form(CachedSubject& subject) {
  Utf8Text* utf8 = subject.utf8.load(std::memory_order_acquire);
  if (utf8 != nullptr) return utf8;
  std::unique_ptr<Utf8Text> made(new (std::nothrow) Utf8Text);
  if (!made || !ScannerForm(*made, subject.units, subject.length)) return nullptr;
  Utf8Text* expected = nullptr;
  if (!subject.utf8.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) return expected;
  CountNativeBytes(static_cast<intptr_t>(made->size()));
  return made.release();
}

size_t SubjectBytes(const void* p) {
  const CachedSubject* subject = static_cast<const CachedSubject*>(p);
  Utf8Text* utf8 = subject->utf8.load(std::memory_order_acquire);
  return (subject->length + EngineText::kPadding) * sizeof(jchar) + (utf8 != nullptr ? utf8->size() : 0);
}

void SubjectDeleter(void* p, int) {
  CachedSubject* subject = static_cast<CachedSubject*>(p);
  Utf8Text* utf8 = subject->utf8.load(std::memory_order_acquire);
  if (utf8 != nullptr) CountNativeBytes(-static_cast<intptr_t>(utf8->size()));
  delete utf8;
  CountNativeBytes(-static_cast<intptr_t>((subject->length + EngineText::kPadding) * sizeof(jchar)));
  std::free(subject->units);
  delete subject;
}

const KindRegistration kSubjectKind(vexmar_OnigHandle_KIND_STRING, SubjectDeleter, SubjectBytes);

// A scanner's subject reset to each new line (OnigLine): the line's UTF-16 units and its UTF-8
// form, in buffers that every reset reuses or grows. The id is the subject's for its whole life and
// the generation counts its lines, so that a scanner's memory, kept for both, never answers for an
// earlier line. A reset does not wait for searches on other threads, nor they for it: `state`
// lets either in only while the other is out, and the one refused raises IllegalStateException.
struct LineSubject {
  static constexpr uint32_t kResetting = 0x80000000u;
  uint64_t id;
  uint64_t generation = 0;
  // 0 while unused; kResetting while a reset writes; else the number of searches reading the line.
  std::atomic<uint32_t> state{0};
  size_t length = 0;
  jchar* units = nullptr;
  size_t capacity = 0;  // of units, in units
  std::optional<Utf8Text> utf8;  // none when the last reset ran out of memory
};

// Native bytes counted for a line: its units and the UTF-8 form they can take, estimated from the
// capacity alone, so that a reset counts nothing unless it grows the buffer.
size_t LineBytes(const void* p) {
  return static_cast<const LineSubject*>(p)->capacity * (sizeof(jchar) + 3);
}

void LineDeleter(void* p, int) {
  LineSubject* line = static_cast<LineSubject*>(p);
  CountNativeBytes(-static_cast<intptr_t>(LineBytes(line)));
  std::free(line->units);
  delete line;
}

const KindRegistration kLineKind(vexmar_OnigHandle_KIND_LINE, LineDeleter, LineBytes);

// Makes `text`, of `length` units, the line; false when memory runs out, the line then empty. A
// large buffer far larger than needed is given back rather than kept for the line's life.
bool FillLine(JNIEnv* env, LineSubject& line, jstring text, jint length) {
  constexpr size_t kKeptUnits = 64 * 1024;
  size_t need = static_cast<size_t>(length);
  line.generation++;
  line.length = 0;
  if (need > line.capacity || (line.capacity > kKeptUnits && need * 4 < line.capacity)) {
    size_t capacity = need < 64 ? 64 : need;
    jchar* units = static_cast<jchar*>(std::malloc(capacity * sizeof(jchar)));
    if (units == nullptr) {
      line.utf8.reset();
      return false;
    }
    std::free(line.units);
    CountNativeBytes(-static_cast<intptr_t>(LineBytes(&line)));
    line.units = units;
    line.capacity = capacity;
    CountNativeBytes(static_cast<intptr_t>(LineBytes(&line)));
    line.utf8.reset();  // its buffers are given back with the units'
  }
  env->GetStringRegion(text, 0, length, line.units);
  // The UTF-8 form of the last line lends its buffers to this one's.
  if (!line.utf8) line.utf8.emplace();
  if (!ScannerForm(*line.utf8, line.units, need)) {
    line.utf8.reset();
    return false;
  }
  line.length = need;
  return true;
}

// One search of a line, for its scope: false when a reset holds the line.
class LineRead {
 public:
  explicit LineRead(LineSubject& line) : line_(line) {
    entered_ = (line_.state.fetch_add(1, std::memory_order_acquire) & LineSubject::kResetting) == 0;
  }
  LineRead(const LineRead&) = delete;
  LineRead& operator=(const LineRead&) = delete;
  ~LineRead() { line_.state.fetch_sub(1, std::memory_order_release); }
  explicit operator bool() const { return entered_; }

 private:
  LineSubject& line_;
  bool entered_;
};

void ScannerDeleter(void* p, int) {
  Scanner* scanner = static_cast<Scanner*>(p);
  if (scanner->set != nullptr) vexmar::FreeRegexSet(scanner->set);
  if (scanner->allSet != nullptr) vexmar::FreeRegexSet(scanner->allSet);
  std::free(scanner->setPatterns);
  for (size_t i = 0; i < scanner->count; i++) {
    ScannerEntry& entry = scanner->entries[i];
    if (entry.regex != nullptr) FreePattern(entry.regex);
    if (entry.region != nullptr) {
      onig_region_free(entry.region, 1);
      CountNativeBytes(-kRegionBytes);
    }
  }
  std::free(scanner->entries);
  std::free(scanner);
}

struct ScannerFree {
  void operator()(Scanner* scanner) const { ScannerDeleter(scanner, 0); }
};

size_t ScannerBytes(const void* p) {
  const Scanner* scanner = static_cast<const Scanner*>(p);
  return scanner->count * static_cast<size_t>(kPatternBytes + kRegionBytes) * (scanner->allSet != nullptr ? 2 : 1);
}

const KindRegistration kScannerKind(vexmar_OnigHandle_KIND_SCANNER, ScannerDeleter, ScannerBytes);

// Takes the engine object out of a pattern object of the scanner's own making, which no other
// code has seen: the scanner frees it from then on.
OnigRegex TakePattern(JNIEnv* env, jobject regexObject) {
  std::lock_guard<std::mutex> lock(handleWriteMutex);
  OnigRegex regex = ReadHandle<OnigRegexType>(env, regexObject);
  if (regex != nullptr) StoreHandle(env, regexObject, nullptr);
  return regex;
}

// The first match from char index `position` of `text`, the form of the `units` UTF-16 units of
// the subject `subjectId` at `generation`, written to `found`: the pattern index, then the begin
// and end of each group as char indices (-1 for a group that took no part). Returns how many ints
// it wrote, 0 when no pattern matches, or the engine's error code. The caller's array spares the
// VM's allocation of one from native code, which costs more than the search on short lines.
jint FindNext(JNIEnv* env, Scanner& s, const Utf8Text& text, size_t units, uint64_t subjectId, uint64_t generation,
              jint position, jintArray found) {
  // Text all in ASCII, the common line of source code, has byte offsets equal to its char indices.
  const bool ascii = text.size() == units;
  int from = ascii ? position : static_cast<int>(text.byteOffsetOf(static_cast<size_t>(position)));
  bool expected = false;
  bool useCache = __atomic_compare_exchange_n(&s.busy, &expected, true, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED);
  UniqueRegion scratch;
  UniqueRegion spare;
  if (useCache) {
    vexmar::UseSubject(s, subjectId, generation);
  } else {
    scratch.reset(onig_region_new());
    spare.reset(onig_region_new());
    if (!scratch || !spare) {
      ThrowOutOfMemory(env);
      return 0;
    }
  }
  OnigRegion* bestRegion = nullptr;
  int best = useCache ? vexmar::FindFirst(s, text.begin(), text.end(), from, &bestRegion)
                      : vexmar::ScanPatterns(s, false, text.begin(), text.end(), from, scratch.get(), spare.get(),
                                             &bestRegion);
  IntBuffer answer;
  bool complete = true;
  if (best >= 0) {
    Utf8IndexCursor cursor(text);
    auto toIndex = [&](int offset) { return ascii ? offset : cursor.toIndex(offset); };
    complete = answer.push(best);
    for (int g = 0; complete && g < bestRegion->num_regs; g++) {
      complete = answer.push(toIndex(bestRegion->beg[g])) && answer.push(toIndex(bestRegion->end[g]));
    }
  }
  if (useCache) __atomic_store_n(&s.busy, false, __ATOMIC_RELEASE);
  if (!complete) {
    ThrowOutOfMemory(env);
    return 0;
  }
  if (best < 0) return best == -1 ? 0 : best;
  // An array too short gets the VM's ArrayIndexOutOfBoundsException.
  env->SetIntArrayRegion(found, 0, static_cast<jsize>(answer.size()), answer.data());
  return static_cast<jint>(answer.size());
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_vexmar_OnigString_create(JNIEnv* env, jclass, jstring text) {
  if (RejectNull(env, text, "text")) return 0;
  jint length = env->GetStringLength(text);
  if (!TextFitsEngine(env, length)) return 0;
  size_t units = static_cast<size_t>(length) + EngineText::kPadding;
  std::unique_ptr<jchar, vexmar::MallocDeleter> copy(static_cast<jchar*>(std::malloc(units * sizeof(jchar))));
  if (!copy) {
    ThrowOutOfMemory(env);
    return 0;
  }
  env->GetStringRegion(text, 0, length, copy.get());
  std::memset(copy.get() + length, 0, EngineText::kPadding * sizeof(jchar));
  CachedSubject* subject = new (std::nothrow)
      CachedSubject{NewSubjectId(), static_cast<size_t>(length), copy.get(), {nullptr}};
  if (subject == nullptr) {
    ThrowOutOfMemory(env);
    return 0;
  }
  static_cast<void>(copy.release());
  CountNativeBytes(static_cast<intptr_t>(units * sizeof(jchar)));
  return PointerToHandle(subject);
}

JNIEXPORT void JNICALL Java_vexmar_OnigString_release(JNIEnv* env, jobject self) {
  ReleaseHandle<CachedSubject>(env, self, vexmar_OnigHandle_KIND_STRING, 0, false);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigLine_create(JNIEnv* env, jclass) {
  std::unique_ptr<LineSubject> line(new (std::nothrow) LineSubject);
  if (!line) {
    ThrowOutOfMemory(env);
    return 0;
  }
  line->id = NewSubjectId();
  line->utf8.emplace();
  if (!ScannerForm(*line->utf8, nullptr, 0)) {
    ThrowOutOfMemory(env);
    return 0;
  }
  return PointerToHandle(line.release());
}

// Makes `text` the line; refused while another thread searches or resets it.
JNIEXPORT void JNICALL Java_vexmar_OnigLine_assign(JNIEnv* env, jobject self, jstring text) {
  HandleUse<LineSubject> use(env, self);
  if (!use) return;
  if (RejectNull(env, text, "text")) return;
  jint length = env->GetStringLength(text);
  if (length > kMaxUtf8Chars) {
    ThrowJavaException(env, "java/lang/IllegalArgumentException", "the text is too long for a scanner");
    return;
  }
  LineSubject& line = *use.get();
  uint32_t unused = 0;
  if (!line.state.compare_exchange_strong(unused, LineSubject::kResetting, std::memory_order_acquire,
                                          std::memory_order_relaxed)) {
    ThrowJavaException(env, "java/lang/IllegalStateException", "the line is searched by another thread");
    return;
  }
  bool filled = FillLine(env, line, text, length);
  // Searches refused meanwhile have counted themselves in and out again.
  line.state.fetch_sub(LineSubject::kResetting, std::memory_order_release);
  if (!filled) ThrowOutOfMemory(env);
}

JNIEXPORT void JNICALL Java_vexmar_OnigLine_release(JNIEnv* env, jobject self) {
  ReleaseHandle<LineSubject>(env, self, vexmar_OnigHandle_KIND_LINE, 0, false);
}

// A scanner over patterns compiled for it (OnigScanner's constructor), whose engine objects it takes.
JNIEXPORT jlong JNICALL Java_vexmar_OnigScanner_create(JNIEnv* env, jclass, jobjectArray patterns, jbyteArray kinds) {
  if (RejectNull(env, patterns, "patterns") || RejectNull(env, kinds, "kinds")) return 0;
  jsize count = env->GetArrayLength(patterns);
  if (env->GetArrayLength(kinds) != count) {
    ThrowIndexOutOfRange(env);
    return 0;
  }
  std::unique_ptr<Scanner, ScannerFree> scanner(static_cast<Scanner*>(std::calloc(1, sizeof(Scanner))));
  if (!scanner) {
    ThrowOutOfMemory(env);
    return 0;
  }
  scanner->entries = static_cast<ScannerEntry*>(std::calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(ScannerEntry)));
  if (scanner->entries == nullptr) {
    ThrowOutOfMemory(env);
    return 0;
  }
  for (jsize i = 0; i < count; i++) {
    ScannerEntry& entry = scanner->entries[i];
    entry.from = -1;
    entry.start = -1;
    entry.at = -1;
    jbyte kind = 0;
    env->GetByteArrayRegion(kinds, i, 1, &kind);
    vexmar::SetPatternKind(entry, (kind & vexmar_OnigScanner_HOLDS_G) != 0, (kind & vexmar_OnigScanner_HOLDS_K) != 0);
    entry.region = onig_region_new();
    if (entry.region == nullptr) {
      ThrowOutOfMemory(env);
      return 0;
    }
    scanner->count = static_cast<size_t>(i) + 1;
    CountNativeBytes(kRegionBytes);
    ScopedLocalRef<jobject> regexObject(env, env->GetObjectArrayElement(patterns, i));
    if (RejectNull(env, regexObject.get(), "pattern")) return 0;
    entry.regex = TakePattern(env, regexObject.get());
    if (entry.regex == nullptr) {
      if (!env->ExceptionCheck()) ThrowInvalidHandle(env);
      return 0;
    }
  }
  if (!vexmar::MakeRegexSets(*scanner)) {
    ThrowOutOfMemory(env);
    return 0;
  }
  return PointerToHandle(scanner.release());
}

// OnigScanner.findNext: FindNext on an OnigString.
JNIEXPORT jint JNICALL Java_vexmar_OnigScanner_findNext(JNIEnv* env, jobject self, jobject subjectObject,
                                                        jint position, jintArray found) {
  HandleUse<Scanner> scanner(env, self);
  if (!scanner) return 0;
  if (RejectNull(env, subjectObject, "subject") || RejectNull(env, found, "found")) return 0;
  HandleUse<CachedSubject> subject;
  if (!subject.acquireWithin(env, subjectObject, scanner)) return 0;
  if (position < 0 || static_cast<size_t>(position) > subject.get()->length) {
    ThrowIndexOutOfRange(env);
    return 0;
  }
  if (subject.get()->length > static_cast<size_t>(kMaxUtf8Chars)) {
    ThrowJavaException(env, "java/lang/IllegalArgumentException", "the text is too long for a scanner");
    return 0;
  }
  const Utf8Text* text = Utf8Form(*subject.get());
  if (text == nullptr) {
    ThrowOutOfMemory(env);
    return 0;
  }
  return FindNext(env, *scanner.get(), *text, subject.get()->length, subject.get()->id, 0, position, found);
}

// OnigScanner.findNextInLine: FindNext on the line an OnigLine was last reset to.
JNIEXPORT jint JNICALL Java_vexmar_OnigScanner_findNextInLine(JNIEnv* env, jobject self, jobject lineObject,
                                                              jint position, jintArray found) {
  HandleUse<Scanner> scanner(env, self);
  if (!scanner) return 0;
  if (RejectNull(env, lineObject, "subject") || RejectNull(env, found, "found")) return 0;
  HandleUse<LineSubject> use;
  if (!use.acquireWithin(env, lineObject, scanner)) return 0;
  LineSubject& line = *use.get();
  LineRead read(line);
  if (!read) {
    ThrowJavaException(env, "java/lang/IllegalStateException", "the line is reset by another thread");
    return 0;
  }
  if (!line.utf8) {
    ThrowJavaException(env, "java/lang/IllegalStateException", "the line's last reset ran out of memory");
    return 0;
  }
  if (position < 0 || static_cast<size_t>(position) > line.length) {
    ThrowIndexOutOfRange(env);
    return 0;
  }
  return FindNext(env, *scanner.get(), *line.utf8, line.length, line.id, line.generation, position, found);
}

JNIEXPORT void JNICALL Java_vexmar_OnigScanner_release(JNIEnv* env, jobject self) {
  ReleaseHandle<Scanner>(env, self, vexmar_OnigHandle_KIND_SCANNER, 0, false);
}

}  // extern "C"

// =============================================================================================
// 7. Search: search and match at char indices
// =============================================================================================

namespace {

// OnigRegion.subject, resolved on first use.
std::atomic<jfieldID> fid_OnigRegion_subject{nullptr};

// The subject of one search or match. A short one is copied to the stack with GetStringRegion,
// which costs less than GetStringChars (the VM copies for that too, into memory it allocates). A
// longer one searched into a region is copied into the region once, and a later search of the same
// String with that region takes the copy (a String never changes): a loop of searches over one
// text then takes it from the VM once instead of once per call. Otherwise a longer one is pinned.
class SearchText {
 public:
  SearchText() = default;
  SearchText(const SearchText&) = delete;
  SearchText& operator=(const SearchText&) = delete;

  // False with an exception pending when the text cannot be had. 0 <= end <= length of str;
  // `box` is the region being searched into (null for none), `regionObject` its Java object.
  bool prepare(JNIEnv* env, jstring str, jint end, jobject regionObject, RegionBox* box) {
    size_t count = static_cast<size_t>(end);
    if (count <= kShort) {
      // The caller has checked end against the string's length, so this cannot throw.
      env->GetStringRegion(str, 0, end, buffer_);
          std::memset(buffer_ + count, 0, EngineText::kPadding * sizeof(jchar));
      text_.assignOwned(buffer_, count);
      return true;
    }
    if (box != nullptr) return prepareFromRegion(env, str, count, regionObject, box->subject);
    chars_.emplace(env, str);
    if (!chars_->ok()) return false;
    return AssignEngineText(env, text_, chars_->chars(), count);
  }
  // The text of a subject kept on the native side, taken in place.
  bool prepare(JNIEnv* env, const CachedSubject& subject, jint end) {
    return AssignEngineText(env, text_, subject.units, static_cast<size_t>(end));
  }
  const EngineText& text() const { return text_; }

 private:
  // The region's Java object holds the String whose copy its record keeps, which identifies it.
  bool prepareFromRegion(JNIEnv* env, jstring str, size_t count, jobject regionObject, SubjectCopy& copy) {
    jfieldID fid = ResolveField(env, fid_OnigRegion_subject, "vexmar/OnigRegion", "subject", "Ljava/lang/Object;");
    if (fid == nullptr) return false;
    bool same = false;
    if (copy.length >= count) {
      ScopedLocalRef<jobject> kept(env, env->GetObjectField(regionObject, fid));
      same = kept && env->IsSameObject(kept.get(), str);
    }
    if (!same) {
      jint length = env->GetStringLength(str);
      size_t need = static_cast<size_t>(length) + EngineText::kPadding;
      copy.length = 0;
      env->SetObjectField(regionObject, fid, nullptr);
      // A buffer far larger than needed is given back rather than kept for the region's life.
      if (need > copy.capacity || need * 4 < copy.capacity) {
        jchar* units = static_cast<jchar*>(std::malloc(need * sizeof(jchar)));
        if (units == nullptr) {
          ThrowOutOfMemory(env);
          return false;
        }
        std::free(copy.units);
        CountNativeBytes(-static_cast<intptr_t>(copy.capacity * sizeof(jchar)));
        CountNativeBytes(static_cast<intptr_t>(need * sizeof(jchar)));
        copy.units = units;
        // Atomic: a release may size the region up while a misuse still searches into it.
        __atomic_store_n(&copy.capacity, need, __ATOMIC_RELAXED);
      }
      env->GetStringRegion(str, 0, length, copy.units);
          std::memset(copy.units + length, 0, EngineText::kPadding * sizeof(jchar));
      copy.length = static_cast<size_t>(length);
      env->SetObjectField(regionObject, fid, str);
    }
    return AssignEngineText(env, text_, copy.units, count);
  }

  static constexpr size_t kShort = 256;
  jchar buffer_[kShort + EngineText::kPadding];
  std::optional<ScopedStringChars> chars_;
  EngineText text_;
};

// Where a find after a match into `box` starts, as a char index, by the progress rule of the bulk
// scans, one character on after a match without progress; -1 when that would pass the end. The
// engine found the match searching at byte offset `found` of `text`.
void SetNextSearchStart(RegionBox* box, const EngineText& text, int found) {
  const OnigUChar* begin = text.begin();
  const OnigUChar* end = text.end();
  bool stepped;
  int next = vexmar::NextSearchStart(found, box->region.beg[0], box->region.end[0], static_cast<int>(end - begin),
                                     [&](int at) { return CharLength(begin + at, end, false); }, &stepped);
  __atomic_store_n(&box->nextStart, next < 0 ? -1 : ToCharIndex(next), __ATOMIC_RELAXED);
}

// The steps search and match share: the pattern, the subject and its indices a and b checked, the
// optional region; `run(regex, text, region)` calls the engine while the subject is held; then the
// region's next search start (found where the match began, or at `a` for a match) and its
// capture-history node are refreshed.
// The subject is a String, or with `cachedSubject` an OnigString.
template <typename Run>
jint SearchOrMatch(JNIEnv* env, jobject self, jobject str, bool cachedSubject, jint end, jint a, jint b,
                   bool matchAtA, jobject regionObject, Run run) {
  HandleUse<OnigRegexType> regex(env, self);
  if (!regex) return 0;
  if (RejectNull(env, str, "str")) return 0;
  HandleUse<CachedSubject> cached;
  if (cachedSubject && !cached.acquireWithin(env, str, regex)) return 0;
  jint length = cachedSubject ? static_cast<jint>(cached.get()->length) : env->GetStringLength(static_cast<jstring>(str));
  if (!IndicesInRange(env, length, end, a, b)) return 0;
  if (!TextFitsEngine(env, end)) return 0;
  RegionUse region;
  if (regionObject != nullptr && !region.acquire(env, regionObject, RegionAccess::kChange, &regex)) return 0;
  int result;
  if (region && !GrowRegion(region.get(), onig_number_of_captures(regex.get()) + 1)) {
    result = ONIGERR_MEMORY;
  } else {
    SearchText subject;
    bool ready = cachedSubject ? subject.prepare(env, *cached.get(), end)
                               : subject.prepare(env, static_cast<jstring>(str), end, regionObject, region.box());
    if (!ready) return 0;
    result = run(regex.get(), subject.text(), region.get());
    if (region) {
      __atomic_store_n(&region.box()->byteOffsets, false, __ATOMIC_RELAXED);
      if (result >= 0) SetNextSearchStart(region.box(), subject.text(), matchAtA ? 2 * a : result);
    }
  }
  if (regionObject != nullptr) SetOnigCaptureTreeNode(env, regionObject, regex.get(), region.box());
  return ToCharIndex(result);
}

jint Search(JNIEnv* env, jobject self, jobject str, bool cachedSubject, jint end, jint start, jint range,
            jobject regionObject, jint option, const CallLimits& limits) {
  return SearchOrMatch(env, self, str, cachedSubject, end, start, range, false, regionObject,
                       [&](OnigRegex regex, const EngineText& text, OnigRegion* region) {
                         return limits.search(regex, text.begin(), text.end(), text.at(start), text.at(range),
                                              region, EngineOptions(option));
                       });
}

jint Match(JNIEnv* env, jobject self, jobject str, bool cachedSubject, jint end, jint at, jobject regionObject,
           jint option, const CallLimits& limits) {
  return SearchOrMatch(env, self, str, cachedSubject, end, at, at, true, regionObject,
                       [&](OnigRegex regex, const EngineText& text, OnigRegion* region) {
                         return limits.match(regex, text.begin(), text.end(), text.at(at), region,
                                             EngineOptions(option));
                       });
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1search(JNIEnv* env, jobject self, jstring str, jint end,
                                                          jint start, jint range, jobject regionObject,
                                                          jint option) {
  return Search(env, self, str, false, end, start, range, regionObject, option, CallLimits());
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1match(JNIEnv* env, jobject self, jstring str, jint end, jint at,
                                                         jobject regionObject, jint option) {
  return Match(env, self, str, false, end, at, regionObject, option, CallLimits());
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1search_1with_1limits(JNIEnv* env, jobject self, jstring str,
                                                                        jint end, jint start, jint range,
                                                                        jobject regionObject, jint option,
                                                                        jlong retryLimitInMatch,
                                                                        jlong retryLimitInSearch) {
  CallLimits limits;
  if (!limits.set(env, retryLimitInMatch, retryLimitInSearch)) return 0;
  return Search(env, self, str, false, end, start, range, regionObject, option, limits);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1search_1string(JNIEnv* env, jobject self, jobject str, jint end,
                                                                  jint start, jint range, jobject regionObject,
                                                                  jint option, jlong retryLimitInMatch,
                                                                  jlong retryLimitInSearch) {
  CallLimits limits;
  if (!limits.set(env, retryLimitInMatch, retryLimitInSearch)) return 0;
  return Search(env, self, str, true, end, start, range, regionObject, option, limits);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1match_1with_1limits(JNIEnv* env, jobject self, jstring str,
                                                                       jint end, jint at, jobject regionObject,
                                                                       jint option, jlong retryLimitInMatch,
                                                                       jlong retryLimitInSearch) {
  CallLimits limits;
  if (!limits.set(env, retryLimitInMatch, retryLimitInSearch)) return 0;
  return Match(env, self, str, false, end, at, regionObject, option, limits);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1match_1string(JNIEnv* env, jobject self, jobject str, jint end,
                                                                 jint at, jobject regionObject, jint option,
                                                                 jlong retryLimitInMatch, jlong retryLimitInSearch) {
  CallLimits limits;
  if (!limits.set(env, retryLimitInMatch, retryLimitInSearch)) return 0;
  return Match(env, self, str, true, end, at, regionObject, option, limits);
}

}  // extern "C"

// =============================================================================================
// 8. Names: named groups and pattern queries
// =============================================================================================

namespace {

// Names are recorded first, as {unit count, units..., group count, groups...}, and replayed to Java
// afterwards, so that a callback that frees the pattern cannot make the engine walk a freed table.
int xForeachName(const OnigUChar* name, const OnigUChar* nameEnd, int groupCount, int* groups, OnigRegex,
                 void* arg) {
  IntBuffer* names = static_cast<IntBuffer*>(arg);
  size_t units = static_cast<size_t>(nameEnd - name) / 2;
  if (!names->push(static_cast<jint>(units))) return ONIGERR_MEMORY;
  for (size_t i = 0; i < units; i++) {
    jchar unit;
    std::memcpy(&unit, name + 2 * i, 2);
    if (!names->push(unit)) return ONIGERR_MEMORY;
  }
  if (!names->push(groupCount)) return ONIGERR_MEMORY;
  for (int i = 0; i < groupCount; i++) {
    if (!names->push(groups[i])) return ONIGERR_MEMORY;
  }
  return 0;
}

// Calls the Java callback for one recorded name; non-zero ends the enumeration.
jint CallNameCallback(JNIEnv* env, jobject callback, jobject regex, const jint* units, jint unitCount,
                      const jint* groups, jint groupCount) {
  ScopedLocalRef<jintArray> numbers(env, env->NewIntArray(groupCount));
  if (!numbers) return -1;
  if (groupCount > 0) env->SetIntArrayRegion(numbers.get(), 0, groupCount, groups);
  std::unique_ptr<jchar[]> name(new (std::nothrow) jchar[unitCount > 0 ? unitCount : 1]);
  if (!name) {
    ThrowOutOfMemory(env);
    return -1;
  }
  for (jint i = 0; i < unitCount; i++) name[i] = static_cast<jchar>(units[i]);
  ScopedLocalRef<jstring> nameString(env, env->NewString(name.get(), unitCount));
  if (!nameString) return -1;
  jint result = env->CallIntMethod(callback, ids.nameCallback, nameString.get(), numbers.get(), regex);
  // A callback that threw ends the enumeration; its exception reaches the caller.
  if (env->ExceptionCheck()) return -1;
  return result;
}

// The answer of onig_name_to_backref_number for a name of several groups when the region does not
// hold all of them: the engine would read the region's bound of each without checking its size, so
// groups beyond the region count as unmatched, as they would in a region that held them. Empty when
// the engine can be asked.
std::optional<jint> BackrefBeyondRegion(OnigRegex regex, const ScopedStringChars& name, const OnigRegion* region) {
  int* numbers = nullptr;
  int n = onig_name_to_group_numbers(regex, name.begin(), name.end(), &numbers);
  if (n <= 1) return std::nullopt;
  bool covered = true;
  for (int i = 0; i < n; i++) covered = covered && numbers[i] < region->num_regs;
  if (covered) return std::nullopt;
  for (int i = n - 1; i >= 0; i--) {
    if (numbers[i] < region->num_regs && region->beg[numbers[i]] != ONIG_REGION_NOTPOS) return numbers[i];
  }
  return numbers[n - 1];
}

// A query of the receiver's pattern, or -1 for a released one.
template <typename Result>
jint QueryPattern(JNIEnv* env, jobject self, Result (*query)(OnigRegex)) {
  HandleUse<OnigRegexType> regex(env, self);
  return regex ? static_cast<jint>(query(regex.get())) : kNeutralCount;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1foreach_1name(JNIEnv* env, jobject self, jobject callback) {
  HandleUse<OnigRegexType> regexUse(env, self);
  OnigRegex regex = regexUse.get();
  if (regex == nullptr) return kNeutralCount;
  if (RejectNull(env, callback, "callback")) return kNeutralCount;
  IntBuffer names;
  int result = onig_foreach_name(regex, xForeachName, &names);
  // The callbacks may release the pattern on this thread; the engine is done with it.
  regexUse.reset();
  if (result == ONIGERR_MEMORY) {
    ThrowOutOfMemory(env);
    return kNeutralCount;
  }
  if (result != 0) return result;
  for (size_t i = 0; i < names.size();) {
    const jint* entry = names.data() + i;
    jint unitCount = entry[0];
    jint groupCount = entry[1 + unitCount];
    jint stop = CallNameCallback(env, callback, self, entry + 1, unitCount, entry + 2 + unitCount, groupCount);
    if (stop != 0) return stop;
    i += 2 + static_cast<size_t>(unitCount) + static_cast<size_t>(groupCount);
  }
  return 0;
}

JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1name_1to_1group_1numbers(JNIEnv* env, jobject self,
                                                                                 jstring name) {
  HandleUse<OnigRegexType> regexUse(env, self);
  OnigRegex regex = regexUse.get();
  if (regex == nullptr || name == nullptr) return nullptr;
  if (!TextFitsEngine(env, env->GetStringLength(name))) return nullptr;
  int* list = nullptr;
  int n;
  {
    ScopedStringChars chars(env, name);
    if (!chars.ok()) return nullptr;
    n = onig_name_to_group_numbers(regex, chars.begin(), chars.end(), &list);
  }
  // jint is not int everywhere (long on 32-bit Windows), so the engine's list is copied.
  IntBuffer copy;
  for (int i = 0; i < n; i++) {
    if (!copy.push(list[i])) {
      ThrowOutOfMemory(env);
      return nullptr;
    }
  }
  jintArray numbers = env->NewIntArray(n > 0 ? n : 0);
  if (numbers == nullptr) return nullptr;
  if (n > 0) env->SetIntArrayRegion(numbers, 0, n, copy.data());
  return numbers;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1name_1to_1backref_1number(JNIEnv* env, jobject self,
                                                                             jstring name, jobject regionObject) {
  HandleUse<OnigRegexType> regexUse(env, self);
  OnigRegex regex = regexUse.get();
  if (regex == nullptr || name == nullptr) return -1;
  if (!TextFitsEngine(env, env->GetStringLength(name))) return -1;
  RegionUse regionUse;
  // A released region answers 0, the neutral value of a region read, unlike the -1s around it.
  if (regionObject != nullptr && !regionUse.acquire(env, regionObject, RegionAccess::kChange)) return 0;
  OnigRegion* region = regionUse.get();
  ScopedStringChars chars(env, name);
  if (!chars.ok()) return -1;
  if (region != nullptr) {
    std::optional<jint> beyond = BackrefBeyondRegion(regex, chars, region);
    if (beyond) return *beyond;
  }
  return onig_name_to_backref_number(regex, chars.begin(), chars.end(), region);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1number_1of_1names(JNIEnv* env, jobject self) {
  return QueryPattern(env, self, onig_number_of_names);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1number_1of_1captures(JNIEnv* env, jobject self) {
  return QueryPattern(env, self, onig_number_of_captures);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1number_1of_1capture_1histories(JNIEnv* env, jobject self) {
  return QueryPattern(env, self, onig_number_of_capture_histories);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1get_1options(JNIEnv* env, jobject self) {
  return QueryPattern(env, self, onig_get_options);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1get_1case_1fold_1flag(JNIEnv* env, jobject self) {
  return QueryPattern(env, self, onig_get_case_fold_flag);
}

JNIEXPORT jboolean JNICALL Java_vexmar_OnigRegex_onig_1noname_1group_1capture_1is_1active(JNIEnv* env,
                                                                                          jobject self) {
  HandleUse<OnigRegexType> regexUse(env, self);
  OnigRegex regex = regexUse.get();
  if (regex == nullptr) return JNI_FALSE;
  return onig_noname_group_capture_is_active(regex) != 0 ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"

// =============================================================================================
// 9. Bulk scans: every match and the count in one crossing, on UTF-16 or UTF-8
// =============================================================================================

namespace {

// The subject of a bulk call as the engine sees it.
struct BulkSubject {
  const OnigUChar* text;
  const OnigUChar* end;
  const OnigUChar* start;
  OnigRegex regex;
  bool utf8;
};

// What a bulk call does with the UTF-8 text: count matches, map their offsets back to char
// indices, or map them and also step one code unit at a time (split), which is one character only
// where the text has nothing outside the Basic Multilingual Plane.
enum class BulkUse { kCount, kMap, kMapBmpOnly };

// The text of a bulk call, crossing from Java once. With a UTF-8 twin the string is transcoded
// straight from the VM's own array (GetStringCritical, held only while transcoding); text the twin
// cannot take is copied in the same crossing for the UTF-16 pattern; without a twin the string is
// pinned with GetStringChars.
class BulkText {
 public:
  // A subject kept on the native side: its UTF-8 form, made once for all calls, when the twin can
  // take the whole of it, else its UTF-16 units in place.
  bool prepare(JNIEnv* env, CachedSubject& cached, jint start, jint end, OnigRegex regex, OnigRegex utf8Regex,
               BulkUse use) {
    if (utf8Regex != nullptr && static_cast<size_t>(end) == cached.length && end <= kMaxUtf8Chars) {
      const Utf8Text* utf8 = Utf8Form(cached);
      if (utf8 == nullptr) {
        ThrowOutOfMemory(env);
        return false;
      }
      if (!utf8->hasLoneSurrogates() && !(use == BulkUse::kMapBmpOnly && utf8->hasSupplementary())) {
        cachedUtf8_ = utf8;
        subject_ = {utf8->begin(), utf8->end(), utf8->begin() + utf8->byteOffsetOf(static_cast<size_t>(start)),
                    utf8Regex, true};
        return true;
      }
    }
    if (!AssignEngineText(env, utf16_, cached.units, static_cast<size_t>(end))) return false;
    subject_ = {utf16_.begin(), utf16_.end(), utf16_.at(start), regex, false};
    return true;
  }

  // False with an exception pending when the text cannot be had.
  bool prepare(JNIEnv* env, jstring str, jint start, jint end, OnigRegex regex, OnigRegex utf8Regex, BulkUse use) {
    // Text whose UTF-8 form could pass the engine's int offsets stays UTF-16.
    if (utf8Regex != nullptr && end <= kMaxUtf8Chars) {
      Utf8Text::Result result;
      bool useUtf8;
      {
        ScopedStringCritical units(env, str);
        if (!units.ok()) return false;
        result = utf8_.assign(units.chars(), static_cast<size_t>(end), static_cast<size_t>(start),
                              use != BulkUse::kCount);
        useUtf8 = result == Utf8Text::kOk && !utf8_.hasLoneSurrogates() &&
                  !(use == BulkUse::kMapBmpOnly && utf8_.hasSupplementary());
        if (!useUtf8 && result != Utf8Text::kNoMemory) {
          copy_.reset(static_cast<jchar*>(std::calloc(static_cast<size_t>(end) + EngineText::kPadding, sizeof(jchar))));
          if (copy_) std::memcpy(copy_.get(), units.chars(), static_cast<size_t>(end) * sizeof(jchar));
        }
      }
      if (result == Utf8Text::kNoMemory || (!useUtf8 && !copy_)) {
        ThrowOutOfMemory(env);
        return false;
      }
      if (useUtf8) {
        subject_ = {utf8_.begin(), utf8_.end(), utf8_.begin() + utf8_.markOffset(), utf8Regex, true};
        return true;
      }
      utf16_.assignOwned(copy_.get(), static_cast<size_t>(end));
      subject_ = {utf16_.begin(), utf16_.end(), utf16_.at(start), regex, false};
      return true;
    }
    chars_.emplace(env, str);
    if (!chars_->ok()) return false;
    if (!AssignEngineText(env, utf16_, chars_->chars(), static_cast<size_t>(end))) return false;
    subject_ = {utf16_.begin(), utf16_.end(), utf16_.at(start), regex, false};
    return true;
  }

  const BulkSubject& subject() const { return subject_; }

  // The char index of a bound the engine reported on this text; -1 for an unmatched group.
  class IndexMap {
   public:
    explicit IndexMap(const BulkText& text)
        : utf8_(text.subject_.utf8), cursor_(text.cachedUtf8_ != nullptr ? *text.cachedUtf8_ : text.utf8_) {}
    jint operator()(int offset) {
      if (utf8_) return cursor_.toIndex(offset);
      return ToCharIndex(offset);
    }

   private:
    bool utf8_;
    Utf8IndexCursor cursor_;
  };

 private:
  Utf8Text utf8_;
  const Utf8Text* cachedUtf8_ = nullptr;
  std::optional<ScopedStringChars> chars_;
  std::unique_ptr<jchar, vexmar::MallocDeleter> copy_;
  EngineText utf16_;
  BulkSubject subject_{};
};

// What every bulk native takes before it scans: the receiver's pattern, the subject with its bounds
// checked (the whole string when `end` is empty), the optional UTF-8 twin and a work region.
struct BulkCall {
  HandleUse<OnigRegexType> regexUse;
  HandleUse<OnigRegexType> twinUse;
  HandleUse<CachedSubject> cachedUse;
  OnigRegex regex = nullptr;
  OnigRegex twin = nullptr;
  jint end = 0;
  UniqueRegion region;
  CallLimits limits;

  // False with an exception pending when the call cannot go on.
  // `str` is a String, or with `cached` an OnigString.
  bool begin(JNIEnv* env, jobject self, jobject str, bool cached, jint start, std::optional<jint> endIndex,
             jobject utf8, jlong retryLimitInMatch, jlong retryLimitInSearch) {
    if (!regexUse.acquire(env, self)) return false;
    regex = regexUse.get();
    if (RejectNull(env, str, "str")) return false;
    if (cached && !cachedUse.acquireWithin(env, str, regexUse)) return false;
    jint length = cached ? static_cast<jint>(cachedUse.get()->length) : env->GetStringLength(static_cast<jstring>(str));
    end = endIndex.value_or(length);
    if (!IndicesInRange(env, length, end, start, start)) return false;
    if (!TextFitsEngine(env, end)) return false;
    if (utf8 != nullptr) {
      if (!twinUse.acquire(env, utf8)) return false;
      twin = twinUse.get();
    }
    if (!limits.set(env, retryLimitInMatch, retryLimitInSearch)) return false;
    region.reset(onig_region_new());
    if (!region) {
      ThrowOutOfMemory(env);
      return false;
    }
    return true;
  }

  // The call's text, from the String `str` or the OnigString this call holds.
  bool prepare(JNIEnv* env, BulkText& text, jobject str, jint start, BulkUse use) {
    if (cachedUse) return text.prepare(env, *cachedUse.get(), start, end, regex, twin, use);
    return text.prepare(env, static_cast<jstring>(str), start, end, regex, twin, use);
  }
};

// The call's limits, keeping where the engine's last search found its match, which the progress
// rule needs.
struct RecordingLimits {
  const CallLimits& limits;
  mutable int found = ONIG_MISMATCH;
  int search(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, const OnigUChar* start,
             const OnigUChar* range, OnigRegion* region, OnigOptionType option) const {
    return found = limits.search(regex, text, end, start, range, region, option);
  }
};

// onig_scan_all on a String, or with `cached` an OnigString: {status, groups, then the bounds of
// each match}. With `batch`, at most `maxMatches` matches, each followed by the char index where
// the search after it starts (-1 when none can), by the progress rule of ScanMatches.
jintArray ScanAll(JNIEnv* env, jobject self, jobject str, bool cached, jint start, jint end, jint option, jobject utf8,
                  jlong retryLimitInMatch, jlong retryLimitInSearch, bool batch = false,
                  jint maxMatches = std::numeric_limits<jint>::max()) {
  if (batch && maxMatches <= 0) {
    ThrowJavaException(env, "java/lang/IllegalArgumentException", "maxMatches must be positive");
    return nullptr;
  }
  BulkCall call;
  if (!call.begin(env, self, str, cached, start, end, utf8, retryLimitInMatch, retryLimitInSearch)) return nullptr;
  IntBuffer results;
  int groups = onig_number_of_captures(call.regex) + 1;
  if (!results.push(0) || !results.push(groups)) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  int status;
  bool complete = true;
  {
    BulkText text;
    if (!call.prepare(env, text, str, start, BulkUse::kMap)) return nullptr;
    const BulkSubject& subject = text.subject();
    BulkText::IndexMap toIndex(text);
    RecordingLimits limits{call.limits};
    const int length = static_cast<int>(subject.end - subject.text);
    jint found = 0;
    status = ScanMatches(subject.regex, subject.text, subject.end, subject.start, call.region.get(),
                         EngineOptions(option), subject.utf8, limits, [&](OnigRegion* r) {
                           if (!PushGroupBounds(results, r, groups, toIndex)) return complete = false;
                           if (!batch) return true;
                           bool stepped;
                           int next = vexmar::NextSearchStart(
                               limits.found, r->beg[0], r->end[0], length,
                               [&](int at) { return CharLength(subject.text + at, subject.end, subject.utf8); },
                               &stepped);
                           if (!results.push(next < 0 ? -1 : toIndex(next))) return complete = false;
                           return ++found < maxMatches;
                         });
  }
  if (!complete) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  results[0] = status;
  return NewIntArrayOf(env, results);
}

// onig_scan_count on a String, or with `cached` an OnigString.
jint ScanCount(JNIEnv* env, jobject self, jobject str, bool cached, jint start, jint end, jint option, jobject utf8,
               jlong retryLimitInMatch, jlong retryLimitInSearch) {
  BulkCall call;
  if (!call.begin(env, self, str, cached, start, end, utf8, retryLimitInMatch, retryLimitInSearch)) return 0;
  BulkText text;
  if (!call.prepare(env, text, str, start, BulkUse::kCount)) return 0;
  const BulkSubject& subject = text.subject();
  jint count = 0;
  int status = ScanMatches(subject.regex, subject.text, subject.end, subject.start, call.region.get(),
                           EngineOptions(option), subject.utf8, call.limits, [&count](OnigRegion*) {
                             count++;
                             return true;
                           });
  return status < 0 ? status : count;
}

}  // namespace

extern "C" {

// Every match of the receiver in str[start, end), pinned once: {status, groups, then for each match
// the begin and end char index of every group (-1 when unmatched)}. A status below 0 is the engine's
// error code; the matches found before it are kept. `utf8` is an optional UTF-8 twin of the
// pattern, used when the text is well-formed UTF-16.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1scan_1all(JNIEnv* env, jobject self, jstring str, jint start,
                                                                  jint end, jint option, jobject utf8,
                                                                  jlong retryLimitInMatch, jlong retryLimitInSearch) {
  return ScanAll(env, self, str, false, start, end, option, utf8, retryLimitInMatch, retryLimitInSearch);
}

// As onig_scan_all, for at most maxMatches matches from `start`, each match's bounds followed by
// the char index where the next search starts, or -1 when no search can follow.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1scan_1batch(JNIEnv* env, jobject self, jstring str, jint start,
                                                                    jint end, jint option, jobject utf8,
                                                                    jint maxMatches) {
  return ScanAll(env, self, str, false, start, end, option, utf8, -1, -1, true, maxMatches);
}

// As onig_scan_batch, on an OnigString: a matcher's long text, made native once for its batches.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1scan_1batch_1string(JNIEnv* env, jobject self, jobject str,
                                                                           jint start, jint end, jint option,
                                                                           jobject utf8, jint maxMatches) {
  return ScanAll(env, self, str, true, start, end, option, utf8, -1, -1, true, maxMatches);
}

// As onig_scan_all, on an OnigString.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1scan_1all_1string(JNIEnv* env, jobject self, jobject str,
                                                                          jint start, jint end, jint option,
                                                                          jobject utf8, jlong retryLimitInMatch,
                                                                          jlong retryLimitInSearch) {
  return ScanAll(env, self, str, true, start, end, option, utf8, retryLimitInMatch, retryLimitInSearch);
}

// The number of matches of the receiver in str[start, end), counted as onig_scan_all finds them,
// or the engine's negative error code.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1scan_1count(JNIEnv* env, jobject self, jstring str, jint start,
                                                               jint end, jint option, jobject utf8,
                                                               jlong retryLimitInMatch, jlong retryLimitInSearch) {
  return ScanCount(env, self, str, false, start, end, option, utf8, retryLimitInMatch, retryLimitInSearch);
}

// As onig_scan_count, on an OnigString.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1scan_1count_1string(JNIEnv* env, jobject self, jobject str,
                                                                       jint start, jint end, jint option, jobject utf8,
                                                                       jlong retryLimitInMatch,
                                                                       jlong retryLimitInSearch) {
  return ScanCount(env, self, str, true, start, end, option, utf8, retryLimitInMatch, retryLimitInSearch);
}

}  // extern "C"

// =============================================================================================
// 10. Split: pieces between matches, appended one by one or cut in one crossing
// =============================================================================================

namespace {

// The pieces onig_split would append for a String, or with `cached` an OnigString (see
// onig_split_cuts).
jintArray SplitCuts(JNIEnv* env, jobject self, jobject str, bool cached, jint limit, jint option, jobject utf8) {
  BulkCall call;
  if (!call.begin(env, self, str, cached, 0, std::nullopt, utf8, -1, -1)) return nullptr;
  IntBuffer cuts;
  if (!cuts.push(0)) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  bool complete = true;
  int last;
  {
    BulkText text;
    if (!call.prepare(env, text, str, 0, BulkUse::kMapBmpOnly)) return nullptr;
    const BulkSubject& subject = text.subject();
    const OnigUChar* c = subject.text;
    const OnigUChar* e = subject.end;
    BulkText::IndexMap toIndex(text);
    // One code unit: two bytes of UTF-16, one character of the BMP-only UTF-8 text.
    auto step = [&](const OnigUChar* at) { return subject.utf8 ? CharLength(at, e, true) : 2; };
    auto addPiece = [&](const OnigUChar* from, const OnigUChar* to) {
      return complete = cuts.push(toIndex(static_cast<int>(from - c))) && cuts.push(toIndex(static_cast<int>(to - c)));
    };
    last = SplitMatches(subject.regex, c, e, call.region.get(), EngineOptions(option), limit, step, addPiece,
                        [] { return true; });
  }
  if (!complete) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  cuts[0] = last < ONIG_MISMATCH ? last : 0;
  return NewIntArrayOf(env, cuts);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1split(JNIEnv* env, jobject self, jstring str, jint limit,
                                                         jint option, jobject collection) {
  HandleUse<OnigRegexType> regexUse(env, self);
  OnigRegex regex = regexUse.get();
  if (regex == nullptr) return 0;
  // Null arguments end the split quietly with 0, as this native has always answered them.
  if (str == nullptr || collection == nullptr) return 0;
  if (!TextFitsEngine(env, env->GetStringLength(str))) return 0;
  ScopedStringChars chars(env, str);
  if (!chars.ok()) return 0;
  UniqueRegion region(onig_region_new());
  if (!region) {
    chars.release();
    ThrowOutOfMemory(env);
    return 0;
  }
  EngineText text;
  if (!AssignEngineText(env, text, chars.chars(), static_cast<size_t>(chars.length()))) return 0;
  const OnigUChar* c = text.begin();
  // Pieces are cut from the subject's own code units, which the engine's text may differ from in
  // its last unit (see EngineText). A collection that threw stops the split.
  auto appendPiece = [&](const OnigUChar* from, const OnigUChar* to) {
    const jchar* units = chars.chars() + (from - c) / 2;
    ScopedLocalRef<jstring> piece(env, env->NewString(units, static_cast<jsize>((to - from) / 2)));
    if (!piece) return false;
    // The collection's code may release the pattern on this thread: it is not held meanwhile.
    regexUse.reset();
    env->CallBooleanMethod(collection, ids.collectionAdd, piece.get());
    return !env->ExceptionCheck();
  };
  // The collection may have released or replaced the pattern; the engine must not run on it then.
  auto patternStillHeld = [&]() {
    if (!regexUse.acquire(env, self)) return false;
    if (regexUse.get() == regex) return true;
    regexUse.reset();
    ThrowInvalidHandle(env);
    return false;
  };
  int last = SplitMatches(
      regex, c, text.end(), region.get(), EngineOptions(option), limit,
      [](const OnigUChar*) { return 2; }, appendPiece, patternStillHeld);
  region.reset();
  chars.release();
  return static_cast<jint>(last);
}

// The pieces onig_split would append for str, as {status, then the begin and end char index of
// each piece}: the status is negative for an engine error, else 0. The same loop as onig_split, on
// the UTF-8 twin when one is given and the text is well-formed with no character outside the Basic
// Multilingual Plane: there one code unit is one character, so the step after an empty match is the
// same on both texts.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1split_1cuts(JNIEnv* env, jobject self, jstring str,
                                                                    jint limit, jint option, jobject utf8) {
  return SplitCuts(env, self, str, false, limit, option, utf8);
}

// As onig_split_cuts, on an OnigString.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1split_1cuts_1string(JNIEnv* env, jobject self, jobject str,
                                                                           jint limit, jint option, jobject utf8) {
  return SplitCuts(env, self, str, true, limit, option, utf8);
}

}  // extern "C"

// =============================================================================================
// 11. Byte subjects: UTF-8 in byte arrays, direct buffers and OnigBytes, at byte offsets
// =============================================================================================

namespace {

// UTF-8 text kept on the native side for many calls (OnigBytes): copied and checked once, when it
// is made, and never written again, so that searches read it in place. The bytes follow the record.
struct HeldBytes {
  size_t length;
  OnigUChar* bytes() { return reinterpret_cast<OnigUChar*>(this + 1); }
};

size_t HeldBytesSize(const void* p) { return sizeof(HeldBytes) + static_cast<const HeldBytes*>(p)->length; }

void HeldBytesDeleter(void* p, int) {
  CountNativeBytes(-static_cast<intptr_t>(HeldBytesSize(p)));
  std::free(p);
}

const KindRegistration kHeldBytesKind(vexmar_OnigHandle_KIND_BYTES, HeldBytesDeleter, HeldBytesSize);

// Where the bytes of an array or a direct buffer come from: [offset, offset + length) of it, the
// range checked once. Java code may write them at any moment, so they are only ever copied.
class ByteSource {
 public:
  explicit ByteSource(JNIEnv* env) : env_(env) {}

  // Checks the range against the array or the buffer (exactly one of them); false with an
  // exception pending.
  bool check(jbyteArray array, jobject buffer, jint offset, jint length) {
    if ((array == nullptr) == (buffer == nullptr)) {
      ThrowJavaException(env_, "java/lang/NullPointerException", "bytes");
      return false;
    }
    jlong size;
    if (array != nullptr) {
      size = env_->GetArrayLength(array);
    } else {
      address_ = static_cast<const OnigUChar*>(env_->GetDirectBufferAddress(buffer));
      size = env_->GetDirectBufferCapacity(buffer);
      if (address_ == nullptr || size < 0) {
        ThrowJavaException(env_, "java/lang/IllegalArgumentException", "the buffer is not a direct buffer");
        return false;
      }
    }
    if (offset < 0 || length < 0 || static_cast<jlong>(offset) + length > size) {
      ThrowIndexOutOfRange(env_);
      return false;
    }
    if (!TextFitsEngine(env_, length)) return false;
    array_ = array;
    offset_ = offset;
    length_ = length;
    return true;
  }

  size_t length() const { return static_cast<size_t>(length_); }

  // Copies `count` bytes from `from` in the range to `to`. The range was checked against an array
  // whose length cannot change, so GetByteArrayRegion cannot fail.
  void copy(OnigUChar* to, size_t from, size_t count) const {
    jsize at = offset_ + static_cast<jsize>(from);
    if (array_ != nullptr) {
      env_->GetByteArrayRegion(array_, at, static_cast<jsize>(count), reinterpret_cast<jbyte*>(to));
    } else {
      std::memcpy(to, address_ + at, count);
    }
  }

 private:
  JNIEnv* env_;
  jbyteArray array_ = nullptr;
  const OnigUChar* address_ = nullptr;
  jint offset_ = 0;
  jint length_ = 0;
};

// The bytes one call searches: a copy of an array's or a buffer's, checked as UTF-8 as it is made
// (the engine trusts a lead byte for the length of its character, so the bytes it reads must be the
// bytes checked), or an OnigBytes's, checked when it was made and read in place.
class ByteSubject {
 public:
  explicit ByteSubject(JNIEnv* env) : env_(env), source_(env) {}
  ByteSubject(const ByteSubject&) = delete;
  ByteSubject& operator=(const ByteSubject&) = delete;

  // Checks the range against the array, the buffer or the OnigBytes (exactly one of them); false
  // with an exception pending. `outer` marks the thread active for the use of an OnigBytes.
  bool check(jbyteArray array, jobject buffer, jobject held, const HandleUse<OnigRegexType>& outer, jint offset,
             jint length) {
    if (held == nullptr) return source_.check(array, buffer, offset, length);
    if (array != nullptr || buffer != nullptr) {
      ThrowJavaException(env_, "java/lang/IllegalArgumentException", "more than one text");
      return false;
    }
    if (!held_.acquireWithin(env_, held, outer)) return false;
    if (offset < 0 || length < 0 || static_cast<size_t>(offset) + static_cast<size_t>(length) > held_.get()->length) {
      ThrowIndexOutOfRange(env_);
      return false;
    }
    text_ = held_.get()->bytes() + offset;
    length_ = static_cast<size_t>(length);
    return true;
  }

  // Makes the bytes ready for the engine: an OnigBytes's at once, an array's or a buffer's copied
  // and checked.
  CheckedBytes::Result take() {
    if (held_) return CheckedBytes::kOk;
    CheckedBytes::Result result =
        copy_.fill(source_.length(), [this](OnigUChar* to, size_t from, size_t count) { source_.copy(to, from, count); });
    text_ = copy_.begin();
    length_ = source_.length();
    return result;
  }

  const OnigUChar* begin() const { return text_; }
  const OnigUChar* end() const { return text_ + length_; }

 private:
  JNIEnv* env_;
  ByteSource source_;
  HandleUse<HeldBytes> held_;
  CheckedBytes copy_;
  const OnigUChar* text_ = nullptr;
  size_t length_ = 0;
};

// What every byte native takes before it runs: the receiver (kept while its UTF-8 compile runs),
// the UTF-8 compile, the checked range and the call's limits.
struct ByteCall {
  HandleUse<OnigRegexType> regexUse;
  HandleUse<OnigRegexType> utf8Use;
  CallLimits limits;

  bool begin(JNIEnv* env, jobject self, jobject utf8, ByteSubject& bytes, jbyteArray array, jobject buffer,
             jobject held, jint offset, jint length, jlong retryLimitInMatch, jlong retryLimitInSearch) {
    if (!regexUse.acquire(env, self)) return false;
    if (RejectNull(env, utf8, "utf8")) return false;
    if (!utf8Use.acquireWithin(env, utf8, regexUse)) return false;
    if (!bytes.check(array, buffer, held, regexUse, offset, length)) return false;
    return limits.set(env, retryLimitInMatch, retryLimitInSearch);
  }
  OnigRegex regex() const { return utf8Use.get(); }
};

// Runs `run(text, end)` on the bytes once they are ready: the engine's result,
// ONIGERR_INVALID_WIDE_CHAR_VALUE for ill-formed UTF-8 (as the engine's own validity option refuses
// it), or kBytesUnavailable when there was no memory for the copy (settled by BytesUnavailable).
constexpr int kBytesUnavailable = std::numeric_limits<int>::min();

template <typename Run>
int OnBytes(ByteSubject& bytes, Run run) {
  switch (bytes.take()) {
    case CheckedBytes::kOk:
      return run(bytes.begin(), bytes.end());
    case CheckedBytes::kIllFormed:
      return ONIGERR_INVALID_WIDE_CHAR_VALUE;
    case CheckedBytes::kNoMemory:
      break;
  }
  return kBytesUnavailable;
}

// True, with OutOfMemoryError pending, when OnBytes had no memory for the bytes.
bool BytesUnavailable(JNIEnv* env, int result) {
  if (result != kBytesUnavailable) return false;
  ThrowOutOfMemory(env);
  return true;
}

// Search (`a` start, `b` range) or match (`a` = `b` at) in the bytes, into the optional region.
template <typename Run>
jint SearchOrMatchBytes(JNIEnv* env, jobject self, jobject utf8, jbyteArray array, jobject buffer, jobject held,
                        jint offset, jint end, jint a, jint b, jobject regionObject, jint option,
                        jlong retryLimitInMatch, jlong retryLimitInSearch, Run run) {
  ByteSubject bytes(env);
  ByteCall call;
  if (!call.begin(env, self, utf8, bytes, array, buffer, held, offset, end, retryLimitInMatch, retryLimitInSearch)) {
    return 0;
  }
  if (!IndicesInRange(env, end, end, a, b)) return 0;
  // Capture-history nodes report char indices, which bytes have not.
  if (regionObject != nullptr && onig_number_of_capture_histories(call.regex()) > 0) {
    ThrowJavaException(env, "java/lang/IllegalArgumentException", "capture history is not kept for byte subjects");
    return 0;
  }
  RegionUse region;
  if (regionObject != nullptr && !region.acquire(env, regionObject, RegionAccess::kChange, &call.regexUse)) return 0;
  int result;
  if (region && !GrowRegion(region.get(), onig_number_of_captures(call.regex()) + 1)) {
    result = ONIGERR_MEMORY;
  } else {
    result = OnBytes(bytes, [&](const OnigUChar* text, const OnigUChar* textEnd) {
      return run(call, text, textEnd, region.get(), EngineOptions(option));
    });
    // The region reports byte offsets from now on (see RegionIndex).
    if (region) __atomic_store_n(&region.box()->byteOffsets, result >= 0, __ATOMIC_RELAXED);
  }
  if (BytesUnavailable(env, result)) return 0;
  if (regionObject != nullptr) SetOnigCaptureTreeNode(env, regionObject, call.regex(), region.box());
  return result;
}

}  // namespace

extern "C" {

// A search of bytes[offset, offset + end) as UTF-8: the byte offset (from `offset`) where the match
// starts, -1 for none, or the engine's error code; the region gets byte offsets from `offset`.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1search_1bytes(JNIEnv* env, jobject self, jobject utf8,
                                                                 jbyteArray array, jobject buffer, jobject held,
                                                                 jint offset, jint end, jint start, jint range,
                                                                 jobject regionObject, jint option,
                                                                 jlong retryLimitInMatch, jlong retryLimitInSearch) {
  return SearchOrMatchBytes(env, self, utf8, array, buffer, held, offset, end, start, range, regionObject, option,
                            retryLimitInMatch, retryLimitInSearch,
                            [&](const ByteCall& call, const OnigUChar* text, const OnigUChar* textEnd,
                                OnigRegion* region, OnigOptionType options) {
                              return call.limits.search(call.regex(), text, textEnd, text + start, text + range, region,
                                                        options);
                            });
}

// A search of bytes[offset, offset + end) as onig_search_bytes makes it, that writes the begin and
// end of every group of the match (byte offsets from `offset`, -1 for a group that took no part)
// to bounds[0, 2 * groups) instead of a region: the caller has the whole match from one crossing.
// Without a match the bounds are left alone. The region is the call's own (see CallRegion).
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1search_1bytes_1bounds(JNIEnv* env, jobject self, jobject utf8,
                                                                        jbyteArray array, jobject buffer,
                                                                        jobject held, jint offset, jint end,
                                                                        jint start, jint range, jintArray bounds,
                                                                        jint option, jlong retryLimitInMatch,
                                                                        jlong retryLimitInSearch) {
  ByteSubject bytes(env);
  ByteCall call;
  if (!call.begin(env, self, utf8, bytes, array, buffer, held, offset, end, retryLimitInMatch, retryLimitInSearch)) {
    return 0;
  }
  if (!IndicesInRange(env, end, end, start, range)) return 0;
  if (RejectNull(env, bounds, "bounds")) return 0;
  int groups = onig_number_of_captures(call.regex()) + 1;
  if (env->GetArrayLength(bounds) / 2 < groups) {
    ThrowJavaException(env, "java/lang/IllegalArgumentException", "bounds has no room for every group of the pattern");
    return 0;
  }
  CallRegion region(groups);
  int result = OnBytes(bytes, [&](const OnigUChar* text, const OnigUChar* textEnd) {
    return call.limits.search(call.regex(), text, textEnd, text + start, text + range, region.get(),
                              EngineOptions(option));
  });
  if (BytesUnavailable(env, result)) return 0;
  if (result < 0) return result;
  IntBuffer values;
  if (!PushGroupBounds(values, region.get(), groups, kSameOffset)) {
    ThrowOutOfMemory(env);
    return 0;
  }
  // The length was checked against an array whose length cannot change: this cannot fail.
  env->SetIntArrayRegion(bounds, 0, static_cast<jsize>(values.size()), values.data());
  return result;
}

// A match at byte offset `at` of bytes[offset, offset + end): its length in bytes, -1, or an error.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1match_1bytes(JNIEnv* env, jobject self, jobject utf8,
                                                                jbyteArray array, jobject buffer, jobject held,
                                                                jint offset, jint end, jint at, jobject regionObject,
                                                                jint option, jlong retryLimitInMatch,
                                                                jlong retryLimitInSearch) {
  return SearchOrMatchBytes(env, self, utf8, array, buffer, held, offset, end, at, at, regionObject, option,
                            retryLimitInMatch, retryLimitInSearch,
                            [&](const ByteCall& call, const OnigUChar* text, const OnigUChar* textEnd,
                                OnigRegion* region, OnigOptionType options) {
                              return call.limits.match(call.regex(), text, textEnd, text + at, region, options);
                            });
}

// Every match in bytes[offset, offset + length) as onig_scan_all finds them, in byte offsets from
// `offset`: {status, groups, then the begin and end of every group of every match}.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1scan_1all_1bytes(JNIEnv* env, jobject self, jobject utf8,
                                                                         jbyteArray array, jobject buffer,
                                                                         jobject held, jint offset, jint length,
                                                                         jint option, jlong retryLimitInMatch,
                                                                         jlong retryLimitInSearch) {
  ByteSubject bytes(env);
  ByteCall call;
  if (!call.begin(env, self, utf8, bytes, array, buffer, held, offset, length, retryLimitInMatch,
                  retryLimitInSearch)) {
    return nullptr;
  }
  int groups = onig_number_of_captures(call.regex()) + 1;
  IntBuffer results;
  UniqueRegion region(onig_region_new());
  if (!region || !results.push(0) || !results.push(groups)) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  bool complete = true;
  int status = OnBytes(bytes, [&](const OnigUChar* text, const OnigUChar* end) {
    return ScanMatches(call.regex(), text, end, text, region.get(), EngineOptions(option), true, call.limits,
                       [&](OnigRegion* r) { return complete = PushGroupBounds(results, r, groups, kSameOffset); });
  });
  if (BytesUnavailable(env, status)) return nullptr;
  if (!complete) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  results[0] = status;
  return NewIntArrayOf(env, results);
}

// The number of matches onig_scan_all_bytes finds, or the engine's error code.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1scan_1count_1bytes(JNIEnv* env, jobject self, jobject utf8,
                                                                      jbyteArray array, jobject buffer, jobject held,
                                                                      jint offset, jint length, jint option,
                                                                      jlong retryLimitInMatch,
                                                                      jlong retryLimitInSearch) {
  ByteSubject bytes(env);
  ByteCall call;
  if (!call.begin(env, self, utf8, bytes, array, buffer, held, offset, length, retryLimitInMatch,
                  retryLimitInSearch)) {
    return 0;
  }
  UniqueRegion region(onig_region_new());
  if (!region) {
    ThrowOutOfMemory(env);
    return 0;
  }
  jint count = 0;
  int status = OnBytes(bytes, [&](const OnigUChar* text, const OnigUChar* end) {
    return ScanMatches(call.regex(), text, end, text, region.get(), EngineOptions(option), true, call.limits,
                       [&count](OnigRegion*) {
                         count++;
                         return true;
                       });
  });
  if (BytesUnavailable(env, status)) return 0;
  return status < 0 ? status : count;
}

// An OnigBytes of array[offset, offset + length) or of the buffer's bytes there, copied and checked
// as UTF-8: its handle, or 0 with no exception pending when the bytes are ill-formed.
JNIEXPORT jlong JNICALL Java_vexmar_OnigBytes_create(JNIEnv* env, jclass, jbyteArray array, jobject buffer,
                                                     jint offset, jint length) {
  ByteSource source(env);
  if (!source.check(array, buffer, offset, length)) return 0;
  std::unique_ptr<HeldBytes, vexmar::MallocDeleter> held(
      static_cast<HeldBytes*>(std::malloc(sizeof(HeldBytes) + source.length())));
  if (!held) {
    ThrowOutOfMemory(env);
    return 0;
  }
  held->length = source.length();
  if (!vexmar::CopyCheckedUtf8(held->bytes(), held->length,
                               [&](OnigUChar* to, size_t from, size_t count) { source.copy(to, from, count); })) {
    return 0;
  }
  CountNativeBytes(static_cast<intptr_t>(HeldBytesSize(held.get())));
  return PointerToHandle(held.release());
}

// The bytes [begin, end) of an OnigBytes, as a new byte[].
JNIEXPORT jbyteArray JNICALL Java_vexmar_OnigBytes_bytes(JNIEnv* env, jobject self, jint begin, jint end) {
  HandleUse<HeldBytes> held(env, self);
  if (!held) return nullptr;
  if (begin < 0 || end < begin || static_cast<size_t>(end) > held.get()->length) {
    ThrowIndexOutOfRange(env);
    return nullptr;
  }
  jbyteArray bytes = env->NewByteArray(end - begin);
  if (bytes == nullptr) return nullptr;
  env->SetByteArrayRegion(bytes, 0, end - begin, reinterpret_cast<const jbyte*>(held.get()->bytes() + begin));
  return bytes;
}

JNIEXPORT void JNICALL Java_vexmar_OnigBytes_release(JNIEnv* env, jobject self) {
  ReleaseHandle<HeldBytes>(env, self, vexmar_OnigHandle_KIND_BYTES, 0, false);
}

}  // extern "C"

// =============================================================================================
// 12. Load and unload
// =============================================================================================

namespace {

// Nesting depth that the parser accepts: the engine recurses once per level while parsing and
// compiling, and a deeper pattern must fail with ONIGERR_PARSE_DEPTH_LIMIT_OVER rather than
// overflow a small Java thread stack (256 KB).
constexpr unsigned int kSafeParseDepthLimit = 100;

// Retries one search may make in all, set at load (the engine's own default is none): a pattern
// that backtracks catastrophically stops with ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER in about half a
// second on a current machine, while the largest need measured on real work (benchmark corpus, the
// engine's test tables, long texts) is under 50 000 retries between two matches.
constexpr unsigned long kDefaultRetryLimitInSearch = 100000000;

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) return JNI_ERR;
  const int one = 1;
  unsigned char firstByte;
  std::memcpy(&firstByte, &one, 1);
  ONIG_ENCODING_UTF16 = firstByte != 0 ? vexmar::Utf16Encoding<true>::Get() : vexmar::Utf16Encoding<false>::Get();
  // Initialising here, once, keeps the engine from doing it lazily inside the first compile, which
  // is not thread-safe and sends a warning to the hooks.
  OnigEncoding encodings[] = {ONIG_ENCODING_UTF16, ONIG_ENCODING_UTF8};
  if (onig_initialize(encodings, 2) != ONIG_NORMAL) return JNI_ERR;
  if (!ResolveLoadedIds(env)) return JNI_ERR;
  if (!UseGuards::initialize()) return JNI_ERR;
  onig_set_parse_depth_limit(kSafeParseDepthLimit);
  onig_set_retry_limit_in_search(kDefaultRetryLimitInSearch);
  return JNI_VERSION_1_2;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) {
    std::lock_guard<std::mutex> lock(weakClassesMutex);
    for (size_t i = 0; i < weakClassCount; i++) {
      if (*weakClasses[i] != nullptr) env->DeleteWeakGlobalRef(*weakClasses[i]);
      *weakClasses[i] = nullptr;
    }
    weakClassCount = 0;
  }
  // The engine may outlive this library in the process: it must not keep hooks that point here.
  if (jvm.load(std::memory_order_acquire) != nullptr) {
    onig_set_warn_func(onig_null_warn);
    onig_set_verb_warn_func(onig_null_warn);
  }
  UseGuards::shutdown();
  onig_end();
}

}  // extern "C"
