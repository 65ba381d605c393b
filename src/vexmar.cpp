// vexmar: the Oniguruma regular-expression engine for Java, through JNI.
//
// Java text reaches the engine as the UTF-16 code units the VM hands out, in the machine's byte
// order; a char index i is the byte offset 2*i. Every engine object Java holds is referred to by a
// handle, a jlong whose in-memory bytes begin with the native pointer.
//
// Sections, in this order, each reading as its caches, its helpers, its natives:
//   1. binding core         5. names                    9. syntax types
//   2. compile              6. settings and warnings
//   3. search               7. bulk scans
//   4. split                8. regions and capture history

#include <jni.h>
#include <oniguruma.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

#include "vexmar_OnigCaptureTreeNode.h"
#include "vexmar_OnigRegex.h"
#include "vexmar_OnigRegion.h"
#include "vexmar_OnigSyntaxType.h"
#include "vexmar_private.h"
#include "vexmar_text.h"

using vexmar::CharLength;
using vexmar::EngineText;
using vexmar::IntBuffer;
using vexmar::ScopedLocalRef;
using vexmar::ScopedStringChars;
using vexmar::ScopedStringCritical;
using vexmar::UniqueRegion;
using vexmar::UniqueSyntax;
using vexmar::Utf8IndexCursor;
using vexmar::Utf8Text;

// =============================================================================================
// 1. Binding core: caches, handles, exceptions, load and unload
// =============================================================================================

namespace {

// Every class reference and member ID the library keeps, one line each: what it holds; who fills it
// (always through the Resolve* family below, once); what JNI_OnUnload does with it. Class references
// are weak globals: a strong one would keep the class, its class loader and this library from ever
// being unloaded; while a native of the package runs, its class loader and classes are alive.
//
//   fid_OnigHandle_handle    OnigHandle.handle "J"                 ReadHandle              ID, kept
//   fid_node                 OnigRegion.node                       SetOnigCaptureTreeNode  ID, kept
//   fid_OnigRegex_bulk       OnigRegex.bulk                        DropBulkState           ID, kept
//   fid_BulkState_twin       BulkState.twin                        DropBulkState           ID, kept
//   clsOnigRegex             class OnigRegex, weak                 InvokeFireWarning       deleted
//   mid_fireWarning          static OnigRegex.fireWarning          InvokeFireWarning       ID, kept
//   mid_fireWarningVerbose   static OnigRegex.fireWarningVerbose   InvokeFireWarning       ID, kept
//   mid_call_names           OnigRegex.Callback.call               CallNameCallback        ID, kept
//   mid_add                  java.util.Collection.add              onig_split              ID, kept
//   clsOnigCaptureTreeNode   class OnigCaptureTreeNode, weak       NewOnigCaptureTreeNode  deleted
//   mid_init                 OnigCaptureTreeNode(JIIIII)           NewOnigCaptureTreeNode  ID, kept
//   mid_call_traverse        OnigRegion.Callback.call              CallTraverseCallback    ID, kept
//   clsOnigSyntaxType        class OnigSyntaxType, weak            onig_copy_syntax        deleted
//   mid_OnigSyntaxType_init  OnigSyntaxType(J)                     onig_copy_syntax        ID, kept
//   jvm                      the JavaVM, for warnings on any thread InstallWarningHook     kept
//
// A class reference and its member IDs are filled under the group's mutex; an ID is published
// (release) only after the reference is stored, so a reader that sees the ID (acquire) also sees
// the reference. IDs of classes needed only during the lookup are filled without a lock: two
// threads that race store the same ID.
std::atomic<jfieldID> fid_OnigHandle_handle{nullptr};
std::atomic<jfieldID> fid_node{nullptr};
std::atomic<jfieldID> fid_OnigRegex_bulk{nullptr};
std::atomic<jfieldID> fid_BulkState_twin{nullptr};

jweak clsOnigRegex = nullptr;
std::atomic<jmethodID> mid_fireWarning{nullptr};
std::atomic<jmethodID> mid_fireWarningVerbose{nullptr};
std::mutex warningCacheMutex;
std::atomic<jmethodID> mid_call_names{nullptr};
std::atomic<jmethodID> mid_add{nullptr};

jweak clsOnigCaptureTreeNode = nullptr;
std::atomic<jmethodID> mid_init{nullptr};
std::mutex captureTreeNodeCacheMutex;
std::atomic<jmethodID> mid_call_traverse{nullptr};

jweak clsOnigSyntaxType = nullptr;
std::atomic<jmethodID> mid_OnigSyntaxType_init{nullptr};
std::mutex syntaxTypeCacheMutex;

std::atomic<JavaVM*> jvm{nullptr};

// The engine encoding of Java text, chosen at load after the machine's byte order.
OnigEncoding ONIG_ENCODING_UTF16 = nullptr;

// Nesting depth that the parser accepts: the engine recurses once per level while parsing and
// compiling, and a deeper pattern must fail with ONIGERR_PARSE_DEPTH_LIMIT_OVER rather than
// overflow a small Java thread stack (256 KB).
constexpr unsigned int kSafeParseDepthLimit = 100;

constexpr jint kNeutralCount = -1;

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

// A class reference and member ID resolved once, for the library's life. `lookup` runs under the
// mutex and returns the member ID for the class, or null with the VM's exception pending.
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
  }
  cache.store(id, std::memory_order_release);
  return id;
}

// The member ID of a class that is only needed during the lookup (interfaces called back).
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
  jfieldID fid = ResolveField(env, fid_OnigHandle_handle, "vexmar/OnigHandle", "handle", "J");
  if (fid == nullptr) return nullptr;
  return HandleToPointer<T>(env->GetLongField(obj, fid));
}

// Every caller has read a handle in the same call, which resolved the field ID.
void StoreHandle(JNIEnv* env, jobject obj, const void* p) {
  env->SetLongField(obj, fid_OnigHandle_handle.load(std::memory_order_acquire), PointerToHandle(p));
}

template <typename T = void>
T* GetActiveHandle(JNIEnv* env, jobject obj) {
  T* p = ReadHandle<T>(env, obj);
  if (p != nullptr) return p;
  if (env->ExceptionCheck()) return nullptr;
  ThrowInvalidHandle(env);
  return nullptr;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2) != JNI_OK) return JNI_ERR;
  const int one = 1;
  unsigned char firstByte;
  std::memcpy(&firstByte, &one, 1);
  ONIG_ENCODING_UTF16 = firstByte != 0 ? ONIG_ENCODING_UTF16_LE : ONIG_ENCODING_UTF16_BE;
  // Initialising here, once, keeps the engine from doing it lazily inside the first compile, which
  // is not thread-safe and sends a warning to the hooks.
  OnigEncoding encodings[] = {ONIG_ENCODING_UTF16, ONIG_ENCODING_UTF8};
  if (onig_initialize(encodings, 2) != ONIG_NORMAL) return JNI_ERR;
  onig_set_parse_depth_limit(kSafeParseDepthLimit);
  return JNI_VERSION_1_2;
}

JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) == JNI_OK) {
    for (jweak cls : {clsOnigRegex, clsOnigSyntaxType, clsOnigCaptureTreeNode}) {
      if (cls != nullptr) env->DeleteWeakGlobalRef(cls);
    }
  }
  // The engine may outlive this library in the process: it must not keep hooks that point here.
  if (jvm.load(std::memory_order_acquire) != nullptr) {
    onig_set_warn_func(onig_null_warn);
    onig_set_verb_warn_func(onig_null_warn);
  }
  onig_end();
}

JNIEXPORT jboolean JNICALL Java_vexmar_OnigRegex_useUnicodeLittleUnmarked(JNIEnv*, jclass) {
  return ONIG_ENCODING_UTF16 == ONIG_ENCODING_UTF16_LE ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jstring JNICALL Java_vexmar_OnigRegex_onig_1version(JNIEnv* env, jclass) {
  const char* version = onig_version();
  return version != nullptr ? env->NewStringUTF(version) : nullptr;
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_pinnedStringCount(JNIEnv*, jclass) {
  return vexmar::pinnedStringCount;
}

}  // extern "C"

// =============================================================================================
// 2. Compile: compiling and releasing patterns, error messages
// =============================================================================================

namespace {

constexpr size_t kMessageBufferSize = ONIG_MAX_ERROR_MESSAGE_LEN;

// Option bits for the engine. ONIG_OPTION_POSIX_REGION makes the engine take the region for an
// array of POSIX match pairs and write over the region record, so it is never passed on.
OnigOptionType EngineOptions(jint option) {
  return static_cast<OnigOptionType>(option) & ~static_cast<OnigOptionType>(ONIG_OPTION_POSIX_REGION);
}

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

// Text of the engine handed to Java, throwing OutOfMemoryError when it cannot be copied.
bool AssignEngineText(JNIEnv* env, EngineText& text, const jchar* units, size_t count) {
  if (text.assign(units, count)) return true;
  ThrowOutOfMemory(env);
  return false;
}

// A Java string from NUL-terminated text of the engine (version, messages, warnings). The engine
// writes ASCII; anything else goes through a tolerant UTF-8 decoder so that no byte sequence can
// reach NewStringUTF as malformed modified UTF-8.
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
    unsigned char c = s[i];
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool valid = c < 0x80 || (c >= 0xC2 && c <= 0xF4);
    for (int k = 1; valid && k <= extra; k++) {
      if (i + k >= length || (s[i + k] & 0xC0) != 0x80) {
        valid = false;
      } else {
        cp = (cp << 6) | (s[i + k] & 0x3F);
      }
    }
    if (valid && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                  (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      units[n++] = EngineText::kReplacementCharacter;
      i++;
      continue;
    }
    if (cp >= 0x10000) {
      units[n++] = static_cast<jchar>(0xD800 + ((cp - 0x10000) >> 10));
      units[n++] = static_cast<jchar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units[n++] = static_cast<jchar>(cp);
    }
    i += extra + 1;
  }
  return env->NewString(units.get(), n);
}

// Drops what the bulk scans keep for a pattern that is being replaced or released, freeing its
// UTF-8 twin, so that a later scan cannot use a twin made for another pattern.
void DropBulkState(JNIEnv* env, jobject self) {
  jfieldID bulkField = ResolveField(env, fid_OnigRegex_bulk, "vexmar/OnigRegex", "bulk", "Lvexmar/BulkState;");
  if (bulkField == nullptr) return;
  jfieldID twinField = ResolveField(env, fid_BulkState_twin, "vexmar/BulkState", "twin", "Lvexmar/OnigRegex;");
  if (twinField == nullptr) return;
  ScopedLocalRef<jobject> state(env, env->GetObjectField(self, bulkField));
  if (!state) return;
  ScopedLocalRef<jobject> twin(env, env->GetObjectField(state.get(), twinField));
  if (twin) {
    OnigRegex twinRegex = ReadHandle<OnigRegexType>(env, twin.get());
    if (twinRegex != nullptr) {
      onig_free(twinRegex);
      StoreHandle(env, twin.get(), nullptr);
    }
    env->SetObjectField(state.get(), twinField, nullptr);
  }
  env->SetObjectField(self, bulkField, nullptr);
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

// Steps shared by both compiling natives once the engine has answered.
jint FinishCompile(JNIEnv* env, jobject self, int result, OnigRegex regex, OnigErrorInfo* errorInfo,
                   jobjectArray message, ScopedStringChars& pattern) {
  // The engine answers a few patterns (look-behinds such as (?<=a?b{0})) with a positive value
  // after freeing what it made: a failure, reported as the engine's internal error.
  if (result > 0) result = ONIGERR_PARSER_BUG;
  // A warning listener that threw during the compile: its exception ends the compile, and no
  // further JNI call may be made while it is pending.
  if (env->ExceptionCheck()) {
    if (result == ONIG_NORMAL) onig_free(regex);
    pattern.release();
    return result;
  }
  if (result == ONIG_NORMAL) {
    pattern.release();
    StoreHandle(env, self, regex);
    DropBulkState(env, self);
    return ONIG_NORMAL;
  }
  // The error information may point into the pattern's text, which is still pinned here.
  StoreErrorMessage(env, message, result, errorInfo);
  pattern.release();
  return result;
}

// The steps of both compiling natives from the pattern on: `compile` calls the engine with the
// pattern's byte range and the error information to fill (null without a message holder).
template <typename Compile>
jint CompileInto(JNIEnv* env, jobject self, jstring pattern, OnigSyntaxType* syntax, jobjectArray message,
                 Compile compile) {
  if (RejectNull(env, pattern, "pattern")) return 0;
  if (RefusesSyntaxOptions(syntax)) {
    StoreErrorMessage(env, message, ONIGERR_INVALID_ARGUMENT, nullptr);
    return ONIGERR_INVALID_ARGUMENT;
  }
  ScopedStringChars chars(env, pattern);
  if (!chars.ok()) return 0;
  EngineText text;
  if (!AssignEngineText(env, text, chars.chars(), static_cast<size_t>(chars.length()))) return 0;
  OnigRegex regex = nullptr;
  OnigErrorInfo errorInfo{};
  int result = compile(&regex, text.begin(), text.end(), message != nullptr ? &errorInfo : nullptr);
  return FinishCompile(env, self, result, regex, &errorInfo, message, chars);
}

// The receiver of a compile may hold no pattern yet (handle 0): its handle is read only to resolve
// the field ID that storing the new pattern needs, and a failed lookup ends the compile.
bool ResolveCompileReceiver(JNIEnv* env, jobject self) {
  static_cast<void>(ReadHandle(env, self));
  return !env->ExceptionCheck();
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1new(JNIEnv* env, jobject self, jstring pattern, jint option,
                                                       jobject syntax, jobjectArray message) {
  if (!ResolveCompileReceiver(env, self)) return 0;
  if (RejectNull(env, syntax, "syntax")) return 0;
  OnigSyntaxType* syntaxPointer = GetActiveHandle<OnigSyntaxType>(env, syntax);
  if (syntaxPointer == nullptr) return 0;
  return CompileInto(env, self, pattern, syntaxPointer, message,
                     [&](OnigRegex* regex, const OnigUChar* begin, const OnigUChar* end, OnigErrorInfo* errorInfo) {
                       return onig_new(regex, begin, end, EngineOptions(option), ONIG_ENCODING_UTF16,
                                       syntaxPointer, errorInfo);
                     });
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1new_1deluxe(JNIEnv* env, jobject self, jstring pattern,
                                                               jint option, jobject syntax, jint caseFoldFlag,
                                                               jobjectArray message) {
  // The syntax is read before the receiver here, as this native always has.
  if (RejectNull(env, syntax, "syntax")) return 0;
  OnigSyntaxType* syntaxPointer = GetActiveHandle<OnigSyntaxType>(env, syntax);
  if (syntaxPointer == nullptr) return 0;
  OnigCompileInfo compileInfo =
      CompileInfo(ONIG_ENCODING_UTF16, syntaxPointer, option, static_cast<OnigCaseFoldType>(caseFoldFlag));
  if (!ResolveCompileReceiver(env, self)) return 0;
  return CompileInto(env, self, pattern, syntaxPointer, message,
                     [&](OnigRegex* regex, const OnigUChar* begin, const OnigUChar* end, OnigErrorInfo* errorInfo) {
                       return onig_new_deluxe(regex, begin, end, &compileInfo, errorInfo);
                     });
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegex_onig_1free(JNIEnv* env, jobject self) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  if (regex == nullptr) return;
  onig_free(regex);
  StoreHandle(env, self, nullptr);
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

}  // extern "C"

// =============================================================================================
// 3. Search: search and match at char indices
// =============================================================================================

namespace {

// Defined with the capture-history trees (section 8); a search refreshes its region's root node.
jobject NewOnigCaptureTreeNode(JNIEnv* env, const OnigCaptureTreeNode* node);

// Engine results of search and match: positive byte counts become char counts.
jint SearchResultToIndex(int result) {
  return result > 0 ? static_cast<jint>(result >> 1) : static_cast<jint>(result);
}

// Checks the char indices of a search or match against the subject before the engine sees them.
bool IndicesInRange(JNIEnv* env, jint length, jint end, jint a, jint b) {
  if (end < 0 || end > length || a < 0 || a > end || b < 0 || b > end) {
    ThrowIndexOutOfRange(env);
    return false;
  }
  return true;
}

// The subject of one search or match. A short one is copied to the stack with GetStringRegion,
// which costs less than GetStringChars (the VM copies for that too, into memory it allocates); a
// longer one is pinned.
class SearchText {
 public:
  SearchText() = default;
  SearchText(const SearchText&) = delete;
  SearchText& operator=(const SearchText&) = delete;

  // False with an exception pending when the text cannot be had. 0 <= end <= length of str.
  bool prepare(JNIEnv* env, jstring str, jint end) {
    size_t count = static_cast<size_t>(end);
    if (count <= kShort) {
      // The caller has checked end against the string's length, so this cannot throw.
      env->GetStringRegion(str, 0, end, buffer_);
      vexmar::pinnedStringCount++;
      std::memset(buffer_ + count, 0, EngineText::kPadding * sizeof(jchar));
      text_.assignOwned(buffer_, count);
      return true;
    }
    chars_.emplace(env, str);
    if (!chars_->ok()) return false;
    return AssignEngineText(env, text_, chars_->chars(), count);
  }
  const EngineText& text() const { return text_; }

 private:
  static constexpr size_t kShort = 256;
  jchar buffer_[kShort + EngineText::kPadding];
  std::optional<ScopedStringChars> chars_;
  EngineText text_;
};

// Refreshes the region object's `node` after a search or match with it. A pattern whose syntax
// records capture history but that left no tree (a mismatch, or no (?@...) group) stores null.
void SetOnigCaptureTreeNode(JNIEnv* env, jobject regionObject, OnigRegex regex, OnigRegion* region) {
  jfieldID fid = ResolveField(env, fid_node, "vexmar/OnigRegion", "node", "Lvexmar/OnigCaptureTreeNode;");
  if (fid == nullptr) return;
  ScopedLocalRef<jobject> value(env, nullptr);
  if (onig_get_syntax_op2(onig_get_syntax(regex)) & ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY) {
    OnigCaptureTreeNode* root = onig_get_capture_tree(region);
    if (root != nullptr) {
      value.reset(NewOnigCaptureTreeNode(env, root));
      if (env->ExceptionCheck()) return;
    }
  }
  env->SetObjectField(regionObject, fid, value.get());
}

// The steps search and match share: the pattern, the subject and its indices a and b checked, the
// optional region; `run(regex, text, region)` calls the engine while the subject is held; then the
// region's capture-history node is refreshed.
template <typename Run>
jint SearchOrMatch(JNIEnv* env, jobject self, jstring str, jint end, jint a, jint b, jobject regionObject, Run run) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  if (regex == nullptr) return 0;
  if (RejectNull(env, str, "str")) return 0;
  if (!IndicesInRange(env, env->GetStringLength(str), end, a, b)) return 0;
  OnigRegion* region = nullptr;
  if (regionObject != nullptr) {
    region = GetActiveHandle<OnigRegion>(env, regionObject);
    if (region == nullptr) return 0;
  }
  int result;
  {
    SearchText subject;
    if (!subject.prepare(env, str, end)) return 0;
    result = run(regex, subject.text(), region);
  }
  if (regionObject != nullptr) SetOnigCaptureTreeNode(env, regionObject, regex, region);
  return SearchResultToIndex(result);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1search(JNIEnv* env, jobject self, jstring str, jint end,
                                                          jint start, jint range, jobject regionObject,
                                                          jint option) {
  return SearchOrMatch(env, self, str, end, start, range, regionObject,
                       [&](OnigRegex regex, const EngineText& text, OnigRegion* region) {
                         return onig_search(regex, text.begin(), text.end(), text.at(start), text.at(range), region,
                                            EngineOptions(option));
                       });
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1match(JNIEnv* env, jobject self, jstring str, jint end, jint at,
                                                         jobject regionObject, jint option) {
  return SearchOrMatch(env, self, str, end, at, at, regionObject,
                       [&](OnigRegex regex, const EngineText& text, OnigRegion* region) {
                         return onig_match(regex, text.begin(), text.end(), text.at(at), region,
                                           EngineOptions(option));
                       });
}

}  // extern "C"

// =============================================================================================
// 4. Split: pieces between matches
// =============================================================================================

namespace {

// The split loop shared by onig_split and the bulk onig_split_cuts, over the engine text [c, e):
// each match cuts off the piece before it; the next search starts where the match ended, one code
// unit further on (`step(at)` bytes) once a match has made no progress. `onPiece(from, to)` takes a
// piece and `keepGoing()`, asked after each cut that leaves cuts to make, may stop the loop; either
// returning false ends the split without its last piece. At most `limit` cuts when it is positive.
// Returns the engine's last answer: ONIG_MISMATCH, an error code, or a match start when the limit
// ended the loop.
template <typename Step, typename OnPiece, typename KeepGoing>
int SplitMatches(OnigRegex regex, const OnigUChar* c, const OnigUChar* e, OnigRegion* region, OnigOptionType option,
                 jint limit, Step step, OnPiece onPiece, KeepGoing keepGoing) {
  const OnigUChar* p = c;
  bool advance = false;
  jint remaining = limit;
  int last = ONIG_MISMATCH;
  for (;;) {
    const OnigUChar* from = p;
    if (advance) {
      // A start beyond the end cannot match; the engine would answer ONIG_MISMATCH.
      if (p >= e) {
        last = ONIG_MISMATCH;
        break;
      }
      from = p + step(p);
    }
    last = onig_search(regex, c, e, from, e, region, option);
    if (last < 0) break;
    if (!onPiece(p, c + last)) return last;
    p = c + region->end[0];
    // A match that ends where its search started made no progress, whatever its bounds say (\K in
    // a look-behind can put its begin before that): it steps on like an empty match.
    bool noProgress = region->beg[0] == region->end[0] || p <= from;
    if (remaining > 0 && --remaining == 0) break;
    if (!keepGoing()) return last;
    if (noProgress) {
      if (p >= e || p + step(p) >= e) break;
      advance = true;
    }
  }
  if (p < e && !onPiece(p, e)) return last;
  return last;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1split(JNIEnv* env, jobject self, jstring str, jint limit,
                                                         jint option, jobject collection) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  if (regex == nullptr) return 0;
  // Null arguments end the split quietly with 0, as this native has always answered them.
  if (str == nullptr || collection == nullptr) return 0;
  jmethodID add = ResolveMethod(env, mid_add, "java/util/Collection", [env](jclass cls) {
    return env->GetMethodID(cls, "add", "(Ljava/lang/Object;)Z");
  });
  if (add == nullptr) return 0;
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
    env->CallBooleanMethod(collection, add, piece.get());
    return !env->ExceptionCheck();
  };
  // The collection may have released the pattern; the engine must not run on it then.
  auto patternStillHeld = [&]() {
    if (ReadHandle<OnigRegexType>(env, self) == regex) return true;
    if (!env->ExceptionCheck()) ThrowInvalidHandle(env);
    return false;
  };
  int last = SplitMatches(
      regex, c, text.end(), region.get(), EngineOptions(option), limit,
      [](const OnigUChar*) { return 2; }, appendPiece, patternStillHeld);
  region.reset();
  chars.release();
  return static_cast<jint>(last);
}

}  // extern "C"

// =============================================================================================
// 5. Names: named groups and pattern queries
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
  jmethodID mid_call =
      ResolveMethod(env, mid_call_names, "vexmar/OnigRegex$Callback", [env](jclass cls) {
        return env->GetMethodID(cls, "call", "(Ljava/lang/String;[ILvexmar/OnigRegex;)I");
      });
  if (mid_call == nullptr) return -1;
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
  jint result = env->CallIntMethod(callback, mid_call, nameString.get(), numbers.get(), regex);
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

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1foreach_1name(JNIEnv* env, jobject self, jobject callback) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  if (regex == nullptr) return kNeutralCount;
  if (RejectNull(env, callback, "callback")) return kNeutralCount;
  IntBuffer names;
  int result = onig_foreach_name(regex, xForeachName, &names);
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
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  if (regex == nullptr || name == nullptr) return nullptr;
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
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  if (regex == nullptr || name == nullptr) return -1;
  OnigRegion* region = nullptr;
  if (regionObject != nullptr) {
    region = GetActiveHandle<OnigRegion>(env, regionObject);
    // A released region answers 0, the neutral value of a region read, unlike the -1s around it.
    if (region == nullptr) return 0;
  }
  ScopedStringChars chars(env, name);
  if (!chars.ok()) return -1;
  if (region != nullptr) {
    std::optional<jint> beyond = BackrefBeyondRegion(regex, chars, region);
    if (beyond) return *beyond;
  }
  return onig_name_to_backref_number(regex, chars.begin(), chars.end(), region);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1number_1of_1names(JNIEnv* env, jobject self) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  return regex != nullptr ? onig_number_of_names(regex) : kNeutralCount;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1number_1of_1captures(JNIEnv* env, jobject self) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  return regex != nullptr ? onig_number_of_captures(regex) : kNeutralCount;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1number_1of_1capture_1histories(JNIEnv* env, jobject self) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  return regex != nullptr ? onig_number_of_capture_histories(regex) : kNeutralCount;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1get_1options(JNIEnv* env, jobject self) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  return regex != nullptr ? static_cast<jint>(onig_get_options(regex)) : kNeutralCount;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1get_1case_1fold_1flag(JNIEnv* env, jobject self) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  return regex != nullptr ? static_cast<jint>(onig_get_case_fold_flag(regex)) : kNeutralCount;
}

JNIEXPORT jboolean JNICALL Java_vexmar_OnigRegex_onig_1noname_1group_1capture_1is_1active(JNIEnv* env,
                                                                                          jobject self) {
  OnigRegex regex = GetActiveHandle<OnigRegexType>(env, self);
  if (regex == nullptr) return JNI_FALSE;
  return onig_noname_group_capture_is_active(regex) != 0 ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"

// =============================================================================================
// 6. Settings and warnings: engine-wide settings and the warning hooks
// =============================================================================================

namespace {

void InvokeFireWarning(const char* message, bool verbose) {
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
  // A warning on a thread with an exception pending (an earlier listener threw) is not delivered:
  // nothing may call into Java until that exception reaches the caller.
  if (!env->ExceptionCheck()) {
    std::atomic<jmethodID>& cache = verbose ? mid_fireWarningVerbose : mid_fireWarning;
    const char* methodName = verbose ? "fireWarningVerbose" : "fireWarning";
    jmethodID mid = ResolveClassMember(env, warningCacheMutex, clsOnigRegex, cache, "vexmar/OnigRegex",
                                       [env, methodName](jclass cls) {
                                         return env->GetStaticMethodID(cls, methodName, "(Ljava/lang/String;)V");
                                       });
    ScopedLocalRef<jclass> cls(env, mid != nullptr ? static_cast<jclass>(env->NewLocalRef(clsOnigRegex)) : nullptr);
    if (cls) {
      ScopedLocalRef<jstring> text(env, message != nullptr ? NewStringFromEngineText(env, message) : nullptr);
      if (!env->ExceptionCheck()) {
        env->CallStaticVoidMethod(cls.get(), mid, text.get());
        // A listener that threw leaves its exception pending for the compiling caller; the check
        // only tells the VM (and -Xcheck:jni) that the call's outcome was looked at.
        static_cast<void>(env->ExceptionCheck());
      }
    }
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

// A retry limit for the engine's unsigned long: the bits of the Java long where unsigned long has 64
// bits; where it has 32, values beyond its range become its largest value rather than wrapping
// around to a small limit (or to 0, no limit).
unsigned long RetryLimit(jlong limit) {
  uint64_t value = static_cast<uint64_t>(limit);
  if (value > std::numeric_limits<unsigned long>::max()) return std::numeric_limits<unsigned long>::max();
  return static_cast<unsigned long>(value);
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
// 7. Bulk scans: every match, the count and the split cuts in one crossing, on UTF-16 or UTF-8
// =============================================================================================

namespace {

// Finds every match in [start, end) of `text`, calling onMatch(region) for each; a match follows
// the previous one at its end, or one character after it when it was empty. Returns ONIG_NORMAL
// or the engine's error code.
template <typename OnMatch>
int ScanMatches(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, const OnigUChar* start,
                OnigRegion* region, OnigOptionType option, bool utf8, OnMatch onMatch) {
  const OnigUChar* s = start;
  int lastBegin = -1;
  int lastEnd = -1;
  for (;;) {
    int r = onig_search(regex, text, end, s, end, region, option);
    if (r == ONIG_MISMATCH) return ONIG_NORMAL;
    if (r < 0) return r;
    // A match whose bounds reach back before its search start (\K in a look-behind) can be found
    // again from where it ended; it is reported once.
    if (region->beg[0] != lastBegin || region->end[0] != lastEnd) {
      if (!onMatch(region)) return ONIG_NORMAL;
      lastBegin = region->beg[0];
      lastEnd = region->end[0];
    }
    const OnigUChar* matchEnd = text + region->end[0];
    const OnigUChar* next = matchEnd;
    if (region->end[0] == region->beg[0] || matchEnd <= s) {
      const OnigUChar* from = matchEnd > s ? matchEnd : s;
      if (from >= end) return ONIG_NORMAL;
      next = from + CharLength(from, end, utf8);
    }
    s = next;
  }
}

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
  // False with an exception pending when the text cannot be had.
  bool prepare(JNIEnv* env, jstring str, jint start, jint end, OnigRegex regex, OnigRegex utf8Regex, BulkUse use) {
    if (utf8Regex != nullptr) {
      Utf8Text::Result result;
      bool useUtf8;
      {
        ScopedStringCritical units(env, str);
        if (!units.ok()) return false;
        result = utf8_.assign(units.chars(), static_cast<size_t>(end), static_cast<size_t>(start),
                              use != BulkUse::kCount);
        useUtf8 = result == Utf8Text::kOk && !(use == BulkUse::kMapBmpOnly && utf8_.hasSupplementary());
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
  const Utf8Text& utf8() const { return utf8_; }

  // The char index of a bound the engine reported on this text; -1 for an unmatched group.
  class IndexMap {
   public:
    explicit IndexMap(const BulkText& text) : utf8_(text.subject_.utf8), cursor_(text.utf8_) {}
    jint operator()(int offset) {
      if (utf8_) return cursor_.toIndex(offset);
      return offset < 0 ? -1 : static_cast<jint>(offset >> 1);
    }

   private:
    bool utf8_;
    Utf8IndexCursor cursor_;
  };

 private:
  Utf8Text utf8_;
  std::optional<ScopedStringChars> chars_;
  std::unique_ptr<jchar, vexmar::MallocDeleter> copy_;
  EngineText utf16_;
  BulkSubject subject_{};
};

// What every bulk native takes before it scans: the receiver's pattern, the subject with its bounds
// checked (the whole string when `end` is empty), the optional UTF-8 twin and a work region.
struct BulkCall {
  OnigRegex regex = nullptr;
  OnigRegex twin = nullptr;
  jint end = 0;
  UniqueRegion region;

  // False with an exception pending when the call cannot go on.
  bool begin(JNIEnv* env, jobject self, jstring str, jint start, std::optional<jint> endIndex, jobject utf8) {
    regex = GetActiveHandle<OnigRegexType>(env, self);
    if (regex == nullptr) return false;
    if (RejectNull(env, str, "str")) return false;
    jint length = env->GetStringLength(str);
    end = endIndex.value_or(length);
    if (!IndicesInRange(env, length, end, start, start)) return false;
    if (utf8 != nullptr) {
      twin = GetActiveHandle<OnigRegexType>(env, utf8);
      if (twin == nullptr) return false;
    }
    region.reset(onig_region_new());
    if (!region) {
      ThrowOutOfMemory(env);
      return false;
    }
    return true;
  }
};

// A Java int[] of the buffer's contents; null with an exception pending when it cannot be made.
jintArray NewIntArrayOf(JNIEnv* env, const IntBuffer& values) {
  jintArray array = env->NewIntArray(static_cast<jsize>(values.size()));
  if (array == nullptr) return nullptr;
  env->SetIntArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
  return array;
}

}  // namespace

extern "C" {

// Every match of the receiver in str[start, end), pinned once: {status, groups, then for each match
// the begin and end char index of every group (-1 when unmatched)}. A status below 0 is the engine's
// error code; the matches found before it are kept. `utf8` is an optional UTF-8 twin of the
// pattern, used when the text is well-formed UTF-16.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1scan_1all(JNIEnv* env, jobject self, jstring str, jint start,
                                                                  jint end, jint option, jobject utf8) {
  BulkCall call;
  if (!call.begin(env, self, str, start, end, utf8)) return nullptr;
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
    if (!text.prepare(env, str, start, end, call.regex, call.twin, BulkUse::kMap)) return nullptr;
    const BulkSubject& subject = text.subject();
    BulkText::IndexMap toIndex(text);
    status = ScanMatches(subject.regex, subject.text, subject.end, subject.start, call.region.get(),
                         EngineOptions(option), subject.utf8, [&](OnigRegion* r) {
                           for (int g = 0; g < groups; g++) {
                             int b = g < r->num_regs ? r->beg[g] : ONIG_REGION_NOTPOS;
                             int e = g < r->num_regs ? r->end[g] : ONIG_REGION_NOTPOS;
                             if (!results.push(toIndex(b)) || !results.push(toIndex(e))) return complete = false;
                           }
                           return true;
                         });
  }
  if (!complete) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  results[0] = status;
  return NewIntArrayOf(env, results);
}

// The number of matches of the receiver in str[start, end), counted as onig_scan_all finds them,
// or the engine's negative error code.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1scan_1count(JNIEnv* env, jobject self, jstring str, jint start,
                                                               jint end, jint option, jobject utf8) {
  BulkCall call;
  if (!call.begin(env, self, str, start, end, utf8)) return 0;
  BulkText text;
  if (!text.prepare(env, str, start, end, call.regex, call.twin, BulkUse::kCount)) return 0;
  const BulkSubject& subject = text.subject();
  jint count = 0;
  int status = ScanMatches(subject.regex, subject.text, subject.end, subject.start, call.region.get(),
                           EngineOptions(option), subject.utf8, [&count](OnigRegion*) {
                             count++;
                             return true;
                           });
  return status < 0 ? status : count;
}

// The pieces onig_split would append for str, as {status, then the begin and end char index of
// each piece}: the status is negative for an engine error, else 0. The same loop as onig_split, on
// the UTF-8 twin when one is given and the text is well-formed with no character outside the Basic
// Multilingual Plane: there one code unit is one character, so the step after an empty match is the
// same on both texts.
JNIEXPORT jintArray JNICALL Java_vexmar_OnigRegex_onig_1split_1cuts(JNIEnv* env, jobject self, jstring str,
                                                                    jint limit, jint option, jobject utf8) {
  BulkCall call;
  if (!call.begin(env, self, str, 0, std::nullopt, utf8)) return nullptr;
  IntBuffer cuts;
  if (!cuts.push(0)) {
    ThrowOutOfMemory(env);
    return nullptr;
  }
  bool complete = true;
  int last;
  {
    BulkText text;
    if (!text.prepare(env, str, 0, call.end, call.regex, call.twin, BulkUse::kMapBmpOnly)) return nullptr;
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

// Compiles the UTF-8 twin of `primary` into the receiver: the same pattern text, options, syntax and
// case-fold flags, for UTF-8 subjects. A pattern with a lone surrogate has no UTF-8 form.
JNIEXPORT jint JNICALL Java_vexmar_OnigRegex_onig_1new_1utf8_1twin(JNIEnv* env, jobject self, jobject primary,
                                                                   jstring pattern, jint option, jobject syntax) {
  if (RejectNull(env, primary, "primary") || RejectNull(env, pattern, "pattern") || RejectNull(env, syntax, "syntax")) {
    return 0;
  }
  OnigRegex primaryRegex = GetActiveHandle<OnigRegexType>(env, primary);
  if (primaryRegex == nullptr) return 0;
  OnigSyntaxType* syntaxPointer = GetActiveHandle<OnigSyntaxType>(env, syntax);
  if (syntaxPointer == nullptr) return 0;
  if (!ResolveCompileReceiver(env, self)) return 0;
  Utf8Text utf8Pattern;
  {
    ScopedStringChars chars(env, pattern);
    if (!chars.ok()) return 0;
    size_t length = static_cast<size_t>(chars.length());
    Utf8Text::Result result = utf8Pattern.assign(chars.chars(), length, length, false);
    if (result == Utf8Text::kNoMemory) {
      ThrowOutOfMemory(env);
      return 0;
    }
    if (result == Utf8Text::kIllFormed) return ONIGERR_INVALID_CODE_POINT_VALUE;
  }
  OnigCompileInfo compileInfo =
      CompileInfo(ONIG_ENCODING_UTF8, syntaxPointer, option, onig_get_case_fold_flag(primaryRegex));
  OnigRegex regex = nullptr;
  int result = onig_new_deluxe(&regex, utf8Pattern.begin(), utf8Pattern.end(), &compileInfo, nullptr);
  if (result == ONIG_NORMAL) StoreHandle(env, self, regex);
  return result;
}

}  // extern "C"

// =============================================================================================
// 8. Regions and capture history
// =============================================================================================

namespace {

// Engine byte offset to char index: an unsigned halving, so the engine's -1 reads as 2147483647.
jint ByteOffsetToIndex(int offset) {
  return static_cast<jint>(static_cast<uint32_t>(offset) >> 1);
}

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
  ScopedLocalRef<jclass> cls(env, static_cast<jclass>(env->NewLocalRef(clsOnigCaptureTreeNode)));
  if (!cls) return nullptr;
  return env->NewObject(cls.get(), init, PointerToHandle(node), static_cast<jint>(node->group),
                        ByteOffsetToIndex(node->beg), ByteOffsetToIndex(node->end),
                        static_cast<jint>(node->allocated), static_cast<jint>(node->num_childs));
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
  jmethodID mid_call = ResolveMethod(env, mid_call_traverse, "vexmar/OnigRegion$Callback",
                                     [env](jclass cls) { return env->GetMethodID(cls, "call", "(IIIII)I"); });
  if (mid_call == nullptr) return -1;
  jint result = env->CallIntMethod(callback, mid_call, visit[0], ByteOffsetToIndex(visit[1]),
                                   ByteOffsetToIndex(visit[2]), visit[3], visit[4]);
  // A callback that threw ends the walk; its exception reaches the caller.
  if (env->ExceptionCheck()) return -1;
  return result;
}

// OnigRegion.begin and OnigRegion.end: one bound of group `index`, as a char index.
jint RegionBound(JNIEnv* env, jobject self, jint index, int* OnigRegion::*bounds) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  if (region == nullptr) return 0;
  if (index < 0 || index >= region->num_regs) {
    ThrowIndexOutOfRange(env);
    return 0;
  }
  return ByteOffsetToIndex((region->*bounds)[index]);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_onig_1region_1new(JNIEnv* env, jclass) {
  OnigRegion* region = onig_region_new();
  if (region == nullptr) {
    ThrowOutOfMemory(env);
    return 0;
  }
  return PointerToHandle(region);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_begin(JNIEnv* env, jobject self, jint index) {
  return RegionBound(env, self, index, &OnigRegion::beg);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_end(JNIEnv* env, jobject self, jint index) {
  return RegionBound(env, self, index, &OnigRegion::end);
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_count(JNIEnv* env, jobject self) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  return region != nullptr ? region->num_regs : kNeutralCount;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_allocated(JNIEnv* env, jobject self) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  return region != nullptr ? region->allocated : kNeutralCount;
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1resize(JNIEnv* env, jobject self, jint size) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  if (region == nullptr) return;
  // The engine computes the arrays' size as size * sizeof(int), which wraps around where size_t
  // has 32 bits; such a size could never be allocated and is left alone.
  if (size > 0 && static_cast<size_t>(size) > std::numeric_limits<size_t>::max() / sizeof(int)) return;
  if (onig_region_resize(region, size) != ONIG_NORMAL) {
    // The engine has set the count before failing to allocate, and may have lost an array: leave an
    // empty region rather than one whose count promises arrays that are not there.
    std::free(region->beg);
    if (region->end != region->beg) std::free(region->end);
    region->beg = nullptr;
    region->end = nullptr;
    region->allocated = 0;
    region->num_regs = 0;
  }
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1free(JNIEnv* env, jobject self, jint flag) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  if (region == nullptr) return;
  onig_region_free(region, flag);
  StoreHandle(env, self, nullptr);
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1clear(JNIEnv* env, jobject self) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  if (region != nullptr) onig_region_clear(region);
}

JNIEXPORT void JNICALL Java_vexmar_OnigRegion_onig_1region_1copy(JNIEnv* env, jobject self, jobject target) {
  OnigRegion* source = GetActiveHandle<OnigRegion>(env, self);
  if (source == nullptr || target == nullptr) return;
  OnigRegion* destination = GetActiveHandle<OnigRegion>(env, target);
  if (destination == nullptr) return;
  onig_region_copy(destination, source);
  // The engine's copy of a capture-history tree leaves out each node's group; put them back.
  CopyCaptureTreeGroups(onig_get_capture_tree(destination), onig_get_capture_tree(source));
}

JNIEXPORT jobject JNICALL Java_vexmar_OnigRegion_onig_1get_1capture_1tree(JNIEnv* env, jobject self) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  if (region == nullptr) return nullptr;
  return NewOnigCaptureTreeNode(env, onig_get_capture_tree(region));
}

JNIEXPORT jint JNICALL Java_vexmar_OnigRegion_onig_1capture_1tree_1traverse(JNIEnv* env, jobject self,
                                                                            jobject callback, jint at) {
  OnigRegion* region = GetActiveHandle<OnigRegion>(env, self);
  if (region == nullptr) return kNeutralCount;
  if (RejectNull(env, callback, "callback")) return kNeutralCount;
  IntBuffer visits;
  int result = onig_capture_tree_traverse(region, at, xTraverseCaptureTree, &visits);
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
// 9. Syntax types: the engine's built-in syntaxes and syntax records of the caller's own
// =============================================================================================

namespace {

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

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1DEFAULT(JNIEnv*, jclass) {
  return PointerToHandle(OnigDefaultSyntax);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1ASIS(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxASIS);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1POSIX_1BASIC(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxPosixBasic);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1POSIX_1EXTENDED(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxPosixExtended);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1EMACS(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxEmacs);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1GREP(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxGrep);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1GNU_1REGEX(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxGnuRegex);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1JAVA(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxJava);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1PERL(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxPerl);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1PERL_1NG(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxPerl_NG);
}

JNIEXPORT jlong JNICALL Java_vexmar_OnigRegex_ONIG_1SYNTAX_1RUBY(JNIEnv*, jclass) {
  return PointerToHandle(&OnigSyntaxRuby);
}

JNIEXPORT jboolean JNICALL Java_vexmar_OnigSyntaxType_isBuiltIn(JNIEnv* env, jobject self) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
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
  return PointerToHandle(syntax);
}

JNIEXPORT jobject JNICALL Java_vexmar_OnigSyntaxType_onig_1copy_1syntax(JNIEnv* env, jobject self) {
  OnigSyntaxType* source = GetActiveHandle<OnigSyntaxType>(env, self);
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
  ScopedLocalRef<jclass> cls(env, static_cast<jclass>(env->NewLocalRef(clsOnigSyntaxType)));
  if (!cls) return nullptr;
  jobject object = env->NewObject(cls.get(), init, PointerToHandle(copy.get()));
  if (object == nullptr) return nullptr;  // the record is freed with `copy`
  copy.release();
  return object;
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_free(JNIEnv* env, jobject self) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  if (syntax == nullptr || IsBuiltInSyntax(syntax)) return;
  std::free(syntax);
  StoreHandle(env, self, nullptr);
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1op(JNIEnv* env, jobject self, jint op) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) onig_set_syntax_op(syntax, static_cast<unsigned int>(op));
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1op2(JNIEnv* env, jobject self, jint op2) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) onig_set_syntax_op2(syntax, static_cast<unsigned int>(op2));
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1behavior(JNIEnv* env, jobject self,
                                                                              jint behavior) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) {
    onig_set_syntax_behavior(syntax, static_cast<unsigned int>(behavior));
  }
}

JNIEXPORT void JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1syntax_1options(JNIEnv* env, jobject self,
                                                                             jint options) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  if (syntax != nullptr && !IsBuiltInSyntax(syntax)) {
    onig_set_syntax_options(syntax, static_cast<OnigOptionType>(options));
  }
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1op(JNIEnv* env, jobject self) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_op(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1op2(JNIEnv* env, jobject self) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_op2(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1behavior(JNIEnv* env, jobject self) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_behavior(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1get_1syntax_1options(JNIEnv* env, jobject self) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  return syntax != nullptr ? static_cast<jint>(onig_get_syntax_options(syntax)) : 0;
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1meta_1char(JNIEnv* env, jobject self, jint kind,
                                                                        jint codePoint) {
  OnigSyntaxType* syntax = GetActiveHandle<OnigSyntaxType>(env, self);
  if (syntax == nullptr || IsBuiltInSyntax(syntax)) return 0;
  return onig_set_meta_char(syntax, static_cast<unsigned int>(kind), static_cast<OnigCodePoint>(codePoint));
}

JNIEXPORT jint JNICALL Java_vexmar_OnigSyntaxType_onig_1set_1default_1syntax(JNIEnv* env, jclass,
                                                                             jobject syntax) {
  if (syntax == nullptr) return onig_set_default_syntax(nullptr);
  return onig_set_default_syntax(GetActiveHandle<OnigSyntaxType>(env, syntax));
}

}  // extern "C"
