// Baselines of the benchmark: the Oniguruma engine called from C on text that was handed over
// once, outside the timed region. Every timed loop is timed here with clock_gettime and reports
// nanoseconds to Java, so no JNI transition or copy is part of a baseline figure.
//
// This library links libonig directly and has nothing to do with libvexmar.

#include <jni.h>
#include <oniguruma.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "vexmarbench_CEngine.h"

namespace {

OnigEncoding Utf16Encoding() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first != 0 ? ONIG_ENCODING_UTF16_LE : ONIG_ENCODING_UTF16_BE;
}

int64_t NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool IsHigh(uint32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(uint32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD (the corpus has none).
void AppendUtf8(const jchar* u, size_t n, std::vector<unsigned char>& out) {
  for (size_t i = 0; i < n; i++) {
    uint32_t c = u[i];
    if (IsHigh(c) && i + 1 < n && IsLow(u[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      i++;
    } else if (IsHigh(c) || IsLow(c)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<unsigned char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<unsigned char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<unsigned char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    }
  }
}

// A subject in the engine's encoding, owned by C.
struct Text {
  std::vector<unsigned char> bytes;  // followed by zero padding, not part of the text
  size_t size = 0;
  bool utf8 = false;
  const OnigUChar* begin() const { return bytes.data(); }
  const OnigUChar* end() const { return bytes.data() + size; }
};

bool LoadText(JNIEnv* env, jstring s, bool utf8, Text& text) {
  jsize n = env->GetStringLength(s);
  const jchar* u = env->GetStringChars(s, nullptr);
  if (u == nullptr) return false;
  text.utf8 = utf8;
  if (utf8) {
    text.bytes.reserve(static_cast<size_t>(n) * 3 + 8);
    AppendUtf8(u, static_cast<size_t>(n), text.bytes);
  } else {
    text.bytes.resize(static_cast<size_t>(n) * 2);
    std::memcpy(text.bytes.data(), u, static_cast<size_t>(n) * 2);
  }
  env->ReleaseStringChars(s, u);
  text.size = text.bytes.size();
  text.bytes.resize(text.size + 8, 0);
  return true;
}

struct Regex {
  OnigRegex regex = nullptr;
  bool utf8 = false;
  ~Regex() {
    if (regex != nullptr) onig_free(regex);
  }
};

template <typename T>
T* FromHandle(jlong h) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(h));
}

template <typename T>
jlong ToHandle(T* p) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(p));
}

size_t CharLength(const OnigUChar* p, const OnigUChar* end, bool utf8) {
  if (utf8) {
    size_t length = *p < 0x80 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
    return length <= static_cast<size_t>(end - p) ? length : static_cast<size_t>(end - p);
  }
  jchar unit;
  std::memcpy(&unit, p, 2);
  return IsHigh(unit) && end - p >= 4 ? 4 : 2;
}

// The find-all a C program writes: search, keep every group's bounds, go on at the match end (one
// character further after an empty match). Returns the number of matches, or the engine's error.
int64_t FindAll(OnigRegex regex, const Text& text, OnigRegion* region, std::vector<int>& bounds) {
  const OnigUChar* begin = text.begin();
  const OnigUChar* end = text.end();
  const OnigUChar* s = begin;
  int64_t matches = 0;
  for (;;) {
    int r = onig_search(regex, begin, end, s, end, region, ONIG_OPTION_NONE);
    if (r == ONIG_MISMATCH) break;
    if (r < 0) return r;
    matches++;
    for (int g = 0; g < region->num_regs; g++) {
      bounds.push_back(region->beg[g]);
      bounds.push_back(region->end[g]);
    }
    const OnigUChar* next = begin + region->end[0];
    if (region->end[0] == region->beg[0]) {
      if (next >= end) break;
      next += CharLength(next, end, text.utf8);
    }
    s = next;
  }
  return matches;
}

void SetOut(JNIEnv* env, jlongArray out, int64_t value) {
  jlong v = value;
  env->SetLongArrayRegion(out, 0, 1, &v);
}

int Compile(const Text& pattern, jint options, bool utf8, OnigRegex* regex) {
  OnigErrorInfo info;
  return onig_new(regex, pattern.begin(), pattern.end(), static_cast<OnigOptionType>(options),
                  utf8 ? ONIG_ENCODING_UTF8 : Utf16Encoding(), ONIG_SYNTAX_RUBY, &info);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*) {
  // The engine is shared with libvexmar in this process; whichever loads first initialises it with
  // the same two encodings.
  OnigEncoding encodings[] = {Utf16Encoding(), ONIG_ENCODING_UTF8};
  if (onig_initialize(encodings, 2) != ONIG_NORMAL) return JNI_ERR;
  return JNI_VERSION_1_6;
}

JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_compile(JNIEnv* env, jclass, jstring pattern, jint options,
                                                         jboolean utf8) {
  Text text;
  if (!LoadText(env, pattern, utf8, text)) return 0;
  std::unique_ptr<Regex> regex(new Regex);
  regex->utf8 = utf8;
  int r = Compile(text, options, utf8, &regex->regex);
  if (r != ONIG_NORMAL) {
    regex->regex = nullptr;
    return r;  // negative: the engine's error code
  }
  return ToHandle(regex.release());
}

JNIEXPORT void JNICALL Java_vexmarbench_CEngine_free(JNIEnv*, jclass, jlong regex) { delete FromHandle<Regex>(regex); }

JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_text(JNIEnv* env, jclass, jstring s, jboolean utf8) {
  std::unique_ptr<Text> text(new Text);
  if (!LoadText(env, s, utf8, *text)) return 0;
  return ToHandle(text.release());
}

JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_textSet(JNIEnv* env, jclass, jobjectArray strings,
                                                         jboolean utf8) {
  jsize n = env->GetArrayLength(strings);
  std::unique_ptr<std::vector<Text>> set(new std::vector<Text>(static_cast<size_t>(n)));
  for (jsize i = 0; i < n; i++) {
    jstring s = static_cast<jstring>(env->GetObjectArrayElement(strings, i));
    bool ok = s != nullptr && LoadText(env, s, utf8, (*set)[static_cast<size_t>(i)]);
    env->DeleteLocalRef(s);
    if (!ok) return 0;
  }
  return ToHandle(set.release());
}

JNIEXPORT void JNICALL Java_vexmarbench_CEngine_freeText(JNIEnv*, jclass, jlong text) { delete FromHandle<Text>(text); }

JNIEXPORT void JNICALL Java_vexmarbench_CEngine_freeTextSet(JNIEnv*, jclass, jlong set) {
  delete FromHandle<std::vector<Text>>(set);
}

// One find-all over the text: returns the nanoseconds it took; out[0] receives the match count.
JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_findAll(JNIEnv* env, jclass, jlong regexHandle, jlong textHandle,
                                                         jlongArray out) {
  Regex* regex = FromHandle<Regex>(regexHandle);
  const Text* text = FromHandle<Text>(textHandle);
  OnigRegion* region = onig_region_new();
  std::vector<int> bounds;
  int64_t t0 = NowNs();
  int64_t matches = FindAll(regex->regex, *text, region, bounds);
  int64_t t1 = NowNs();
  onig_region_free(region, 1);
  SetOut(env, out, matches);
  return t1 - t0;
}

// A find-all over each text of a set in turn, as one timed loop.
JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_findAllSet(JNIEnv* env, jclass, jlong regexHandle, jlong setHandle,
                                                            jlongArray out) {
  Regex* regex = FromHandle<Regex>(regexHandle);
  const std::vector<Text>* set = FromHandle<std::vector<Text>>(setHandle);
  OnigRegion* region = onig_region_new();
  std::vector<int> bounds;
  int64_t matches = 0;
  int64_t t0 = NowNs();
  for (const Text& text : *set) {
    bounds.clear();
    int64_t r = FindAll(regex->regex, text, region, bounds);
    if (r < 0) {
      matches = r;
      break;
    }
    matches += r;
  }
  int64_t t1 = NowNs();
  onig_region_free(region, 1);
  SetOut(env, out, matches);
  return t1 - t0;
}

// `calls` single calls, cycling through the texts of a set: onig_search over the whole text when
// `match` is false, onig_match at 0 otherwise, each with a region as a caller that wants the
// bounds passes one. out[0] receives the number of calls that matched.
JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_singleCalls(JNIEnv* env, jclass, jlong regexHandle, jlong setHandle,
                                                             jint calls, jboolean match, jlongArray out) {
  Regex* regex = FromHandle<Regex>(regexHandle);
  const std::vector<Text>* set = FromHandle<std::vector<Text>>(setHandle);
  OnigRegion* region = onig_region_new();
  size_t n = set->size();
  int64_t hits = 0;
  int64_t t0 = NowNs();
  size_t k = 0;
  for (jint i = 0; i < calls; i++) {
    const Text& text = (*set)[k];
    if (++k == n) k = 0;
    int r = match ? onig_match(regex->regex, text.begin(), text.end(), text.begin(), region, ONIG_OPTION_NONE)
                  : onig_search(regex->regex, text.begin(), text.end(), text.begin(), text.end(), region,
                                ONIG_OPTION_NONE);
    if (r >= 0) hits++;
  }
  int64_t t1 = NowNs();
  onig_region_free(region, 1);
  SetOut(env, out, hits);
  return t1 - t0;
}

// `n` compilations (each followed by onig_free) of a pattern converted once beforehand.
JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_compileLoop(JNIEnv* env, jclass, jstring pattern, jint options,
                                                             jboolean utf8, jint n) {
  Text text;
  if (!LoadText(env, pattern, utf8, text)) return 0;
  int64_t t0 = NowNs();
  for (jint i = 0; i < n; i++) {
    OnigRegex regex = nullptr;
    if (Compile(text, options, utf8, &regex) != ONIG_NORMAL) return -1;
    onig_free(regex);
  }
  return NowNs() - t0;
}

// UTF-16 to UTF-8 into a buffer of 3 bytes per unit, one unit at a time (the library's way);
// returns the bytes written.
size_t TranscodeScalar(const jchar* u, size_t n, unsigned char* out) {
  unsigned char* o = out;
  for (size_t i = 0; i < n; i++) {
    uint32_t c = u[i];
    if (c < 0x80) {
      *o++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (IsHigh(c) && i + 1 < n && IsLow(u[i + 1])) {
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      i++;
      *o++ = static_cast<unsigned char>(0xF0 | (cp >> 18));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<size_t>(o - out);
}

// The same, taking four ASCII units at a time when the next four are all ASCII.
size_t TranscodeAsciiRuns(const jchar* u, size_t n, unsigned char* out) {
  unsigned char* o = out;
  size_t i = 0;
  while (i < n) {
    if (i + 4 <= n) {
      uint64_t w;
      std::memcpy(&w, u + i, 8);
      if ((w & 0xFF80FF80FF80FF80ULL) == 0) {
        o[0] = static_cast<unsigned char>(u[i]);
        o[1] = static_cast<unsigned char>(u[i + 1]);
        o[2] = static_cast<unsigned char>(u[i + 2]);
        o[3] = static_cast<unsigned char>(u[i + 3]);
        o += 4;
        i += 4;
        continue;
      }
    }
    size_t step = i + 1 < n && IsHigh(u[i]) ? 2 : 1;
    o += TranscodeScalar(u + i, step, o);
    i += step;
  }
  return static_cast<size_t>(o - out);
}

// Char index of every byte offset up to `size`, walked one character at a time (as the library
// maps match bounds); returns the char count.
size_t ForwardPassScalar(const unsigned char* b, size_t size) {
  size_t index = 0;
  for (size_t p = 0; p < size;) {
    unsigned char lead = b[p];
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    p += length;
    index += length == 4 ? 2 : 1;
  }
  return index;
}

// The same, taking eight ASCII bytes at a time.
size_t ForwardPassAsciiRuns(const unsigned char* b, size_t size) {
  size_t index = 0;
  size_t p = 0;
  while (p < size) {
    if (p + 8 <= size) {
      uint64_t w;
      std::memcpy(&w, b + p, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        p += 8;
        index += 8;
        continue;
      }
    }
    unsigned char lead = b[p];
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    p += length;
    index += length == 4 ? 2 : 1;
  }
  return index;
}

// The phases of a bulk call over `s`, each timed alone: out[0] GetStringChars + ReleaseStringChars
// (HotSpot copies the string), out[1] GetStringCritical + ReleaseStringCritical, out[2] and out[3]
// transcoding the units to UTF-8 into a fresh buffer of 3 bytes per unit (as the library does),
// one unit at a time and with runs of ASCII, out[4] and out[5] the same into a buffer already
// written, out[6] and out[7] a forward pass over the UTF-8 bytes counting chars (what mapping match
// bounds back to char indices costs when the last match is near the end), one character at a time
// and with runs of ASCII. A negative figure marks a phase whose result was wrong.
JNIEXPORT void JNICALL Java_vexmarbench_CEngine_phases(JNIEnv* env, jclass, jstring s, jlongArray out) {
  jlong ns[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  size_t n = static_cast<size_t>(env->GetStringLength(s));
  int64_t t0 = NowNs();
  const jchar* u = env->GetStringChars(s, nullptr);
  if (u == nullptr) return;
  env->ReleaseStringChars(s, u);
  ns[0] = NowNs() - t0;

  t0 = NowNs();
  const jchar* critical = env->GetStringCritical(s, nullptr);
  if (critical == nullptr) return;
  env->ReleaseStringCritical(s, critical);
  ns[1] = NowNs() - t0;

  u = env->GetStringChars(s, nullptr);
  if (u == nullptr) return;
  size_t sizes[2] = {0, 0};
  std::unique_ptr<unsigned char, void (*)(void*)> bytes(nullptr, std::free);
  for (int k = 0; k < 2; k++) {
    bytes.reset(static_cast<unsigned char*>(std::malloc(3 * n + 1)));
    if (!bytes) break;
    t0 = NowNs();
    sizes[k] = k == 0 ? TranscodeScalar(u, n, bytes.get()) : TranscodeAsciiRuns(u, n, bytes.get());
    ns[2 + k] = NowNs() - t0;
  }
  // Again into the buffer just written, whose pages are mapped: no page faults.
  for (int k = 0; bytes && k < 2; k++) {
    t0 = NowNs();
    size_t size = k == 0 ? TranscodeScalar(u, n, bytes.get()) : TranscodeAsciiRuns(u, n, bytes.get());
    ns[4 + k] = NowNs() - t0;
    if (size != sizes[0]) ns[4 + k] = -ns[4 + k];
  }
  env->ReleaseStringChars(s, u);
  if (!bytes) return;
  if (sizes[0] != sizes[1]) ns[3] = -ns[3];

  for (int k = 0; k < 2; k++) {
    t0 = NowNs();
    size_t chars = k == 0 ? ForwardPassScalar(bytes.get(), sizes[1]) : ForwardPassAsciiRuns(bytes.get(), sizes[1]);
    ns[6 + k] = NowNs() - t0;
    if (chars != n) ns[6 + k] = -ns[6 + k];
  }
  env->SetLongArrayRegion(out, 0, 8, ns);
}

// Single JNI steps of a native search, each called from Java in a loop of its own so that the
// transition is part of the figure: a call that does nothing, the string's length, pinning it
// with GetStringChars (a copy on HotSpot), with GetStringCritical, copying it with GetStringRegion
// into a stack buffer, and reading two handle fields.
JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniNothing(JNIEnv*, jclass, jstring, jobject, jobject) { return 1; }

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniLength(JNIEnv* env, jclass, jstring s, jobject, jobject) {
  return env->GetStringLength(s);
}

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniChars(JNIEnv* env, jclass, jstring s, jobject, jobject) {
  jsize n = env->GetStringLength(s);
  const jchar* u = env->GetStringChars(s, nullptr);
  if (u == nullptr) return 0;
  jint first = n > 0 ? u[0] : 0;
  env->ReleaseStringChars(s, u);
  return first;
}

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniCritical(JNIEnv* env, jclass, jstring s, jobject, jobject) {
  jsize n = env->GetStringLength(s);
  const jchar* u = env->GetStringCritical(s, nullptr);
  if (u == nullptr) return 0;
  jint first = n > 0 ? u[0] : 0;
  env->ReleaseStringCritical(s, u);
  return first;
}

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniRegion(JNIEnv* env, jclass, jstring s, jobject, jobject) {
  jchar buffer[256];
  jsize n = env->GetStringLength(s);
  if (n > 256) return 0;
  env->GetStringRegion(s, 0, n, buffer);
  return n > 0 ? buffer[0] : 0;
}

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniArrayCritical(JNIEnv* env, jclass, jcharArray chars, jint n) {
  jchar* u = static_cast<jchar*>(env->GetPrimitiveArrayCritical(chars, nullptr));
  if (u == nullptr) return 0;
  jint first = n > 0 ? u[0] : 0;
  env->ReleasePrimitiveArrayCritical(chars, u, JNI_ABORT);
  return first;
}

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniHandles(JNIEnv* env, jclass, jstring, jobject regex,
                                                           jobject region) {
  static jfieldID handle = nullptr;
  if (handle == nullptr) {
    jclass cls = env->FindClass("vexmar/OnigHandle");
    if (cls == nullptr) return 0;
    handle = env->GetFieldID(cls, "handle", "J");
    env->DeleteLocalRef(cls);
    if (handle == nullptr) return 0;
  }
  return env->GetLongField(regex, handle) != 0 && env->GetLongField(region, handle) != 0 ? 1 : 0;
}

// The floor of a short call and the engine behind it, for the per-call cost above both: a native
// with primitive arguments that does nothing, and the engine's search of a String (its length, a
// copy to the stack, onig_search into a region) or of a text held natively, each reached through
// one JNI call with handles passed as longs.
JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_jniEmpty(JNIEnv*, jclass, jint a, jint b) { return a + b; }

JNIEXPORT jlong JNICALL Java_vexmarbench_CEngine_regionNew(JNIEnv*, jclass) { return ToHandle(onig_region_new()); }

JNIEXPORT void JNICALL Java_vexmarbench_CEngine_regionFree(JNIEnv*, jclass, jlong region) {
  onig_region_free(FromHandle<OnigRegion>(region), 1);
}

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_searchString(JNIEnv* env, jclass, jlong regexHandle, jstring s,
                                                             jlong regionHandle) {
  jchar buffer[256 + 8];
  jsize n = env->GetStringLength(s);
  if (n > 256) return ONIGERR_INVALID_ARGUMENT;
  env->GetStringRegion(s, 0, n, buffer);
  std::memset(buffer + n, 0, 8 * sizeof(jchar));
  const OnigUChar* begin = reinterpret_cast<const OnigUChar*>(buffer);
  const OnigUChar* end = begin + 2 * n;
  int r = onig_search(FromHandle<Regex>(regexHandle)->regex, begin, end, begin, end,
                      FromHandle<OnigRegion>(regionHandle), ONIG_OPTION_NONE);
  return r >= 0 ? r / 2 : r;
}

JNIEXPORT jint JNICALL Java_vexmarbench_CEngine_searchText(JNIEnv*, jclass, jlong regexHandle, jlong textHandle,
                                                           jlong regionHandle) {
  const Text* text = FromHandle<Text>(textHandle);
  int r = onig_search(FromHandle<Regex>(regexHandle)->regex, text->begin(), text->end(), text->begin(), text->end(),
                      FromHandle<OnigRegion>(regionHandle), ONIG_OPTION_NONE);
  return r >= 0 && !text->utf8 ? r / 2 : r;
}

}  // extern "C"
