// Loads a build of the vexmar library into the fake VM and checks the behaviour that depends on
// the platform: byte order of the UTF-16 handed to the engine, the handle layout for the pointer
// width and byte order, the calling convention of the natives and of the JNIEnv table (win32),
// char/byte index conversion on non-ASCII text and surrogate pairs, compile error messages, and
// exceptions raised through the table.
//
// Usage: fakejni-check LIBRARY
// The expected pointer width and byte order are compiled in from the toolchain file, so that a
// wrong toolchain or emulator fails here instead of passing unnoticed.
#include <oniguruma.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "fakejni.h"
#include "vexmar_OnigRegex.h"
#include "vexmar_OnigRegion.h"

using fakejni::callNative;

namespace {

// Both expectations come from the build, not from the host; main() compares them with the machine
// it really runs on before anything else relies on them.
constexpr bool kBigEndian = VEXMAR_EXPECT_BIG_ENDIAN;
constexpr int kPointerBits = VEXMAR_EXPECT_POINTER_BITS;
// 2147483647 is 0x7FFFFFFF: the 32 bits of -1, 0xFFFFFFFF, halved as an unsigned number when a
// byte offset is turned into a char index.
constexpr jint kUnset = 2147483647;  // an engine offset of -1 read as a char index

// Both counters are changed in Check() alone; failed decides the exit status at the end of main().
int passed = 0;
int failed = 0;

// Prints one result line, counts it and hands ok back, so that a caller can stop when later steps
// depend on it. The message is printed for a pass too, so it should describe the expected
// behaviour.
bool Check(bool ok, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::printf("%s - ", ok ? "ok" : "FAIL");
  std::vprintf(fmt, ap);
  std::printf("\n");
  // Flushed line by line, so that the results so far are already out if the next native call
  // crashes the process.
  std::fflush(stdout);
  va_end(ap);
  (ok ? passed : failed)++;
  return ok;
}

// Converts text for printing and for comparison with the engine's byte strings. U+00E9 takes the
// two-byte branch and gives C3 A9.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    uint32_t c = s[i];
    // Joins a surrogate pair and steps over its second half: D834 DD1E gives 0x10000 + (0x34 <<
    // 10) + 0x11E = 0x1D11E, which the last branch writes as F0 9D 84 9E.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ----- loading ---------------------------------------------------------------------------------

#ifdef _WIN32
HMODULE library = nullptr;
bool Open(const char* path) {
  std::string p(path);
  if (!p.empty() && p[0] == '/') p = "Z:" + p;  // a Unix path under wine: drive Z: is /
  // LoadLibrary wants backslashes in a path, so this runs after the drive prefix is added and
  // converts the whole string.
  for (char& c : p) c = c == '/' ? '\\' : c;
  library = LoadLibraryA(p.c_str());
  if (library == nullptr) std::fprintf(stderr, "LoadLibrary(%s) failed: error %lu\n", p.c_str(), GetLastError());
  return library != nullptr;
}
void* Symbol(const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); }
bool Close() { return FreeLibrary(library) != 0; }
#else
void* library = nullptr;
bool Open(const char* path) {
  std::string p(path);
  if (p.find('/') == std::string::npos) p = "./" + p;  // a file here, not a search of the library path
  // RTLD_NOW binds every function import during the load, so an unresolved one fails here and not
  // in the middle of a check. RTLD_LOCAL keeps the library's symbols from serving objects loaded
  // later; this program has an engine copy of its own.
  library = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) std::fprintf(stderr, "dlopen: %s\n", dlerror());
  return library != nullptr;
}
void* Symbol(const char* name) { return dlsym(library, name); }
bool Close() { return dlclose(library) == 0; }
#endif

// Looks an export up under its plain name and gives it the type of its declaration (the jni.h
// and javac -h prototypes, so JNICALL included).
template <typename F>
F Resolve(F, const char* name, bool* ok) {
  // The unnamed first parameter serves for its type alone; the address that is used comes from the
  // loaded library.
  void* p = Symbol(name);
  if (p == nullptr) {
    // A missing export is reported but does not stop the lookup. ok is only ever set to false
    // here, so one run of ResolveAll() lists every missing name.
    Check(false, "the library exports %s", name);
    *ok = false;
  }
  F f;
  static_assert(sizeof f == sizeof p, "function pointers are data-pointer sized");
  // The bits are copied because C++ does not guarantee a cast between object and function
  // pointers; the assertion above makes sure the sizes agree.
  std::memcpy(&f, &p, sizeof f);
  return f;
}

// Declares a pointer variable with the native's own type and the native's name plus an underscore.
// Calls through the trailing-underscore names reach the loaded library, and they are null until
// ResolveAll() has run.
#define NATIVE(name) decltype(&name) name##_ = nullptr
NATIVE(JNI_OnLoad);
NATIVE(JNI_OnUnload);
NATIVE(Java_vexmar_OnigRegex_useUnicodeLittleUnmarked);
NATIVE(Java_vexmar_OnigRegex_onig_1version);
NATIVE(Java_vexmar_OnigRegex_ONIG_1SYNTAX_1RUBY);
NATIVE(Java_vexmar_OnigRegex_onig_1region_1new);
NATIVE(Java_vexmar_OnigRegex_onig_1new);
NATIVE(Java_vexmar_OnigRegex_onig_1free);
NATIVE(Java_vexmar_OnigRegex_onig_1search);
NATIVE(Java_vexmar_OnigRegion_count);
NATIVE(Java_vexmar_OnigRegion_allocated);
NATIVE(Java_vexmar_OnigRegion_begin);
NATIVE(Java_vexmar_OnigRegion_end);
NATIVE(Java_vexmar_OnigRegion_onig_1region_1free);
#undef NATIVE

// Fills the pointers declared above; the two lists must name the same functions, or a pointer
// stays null and the first call through it crashes. Returns false if at least one export is
// missing.
bool ResolveAll() {
  bool ok = true;
#define RESOLVE(name) name##_ = Resolve(&name, #name, &ok)
  RESOLVE(JNI_OnLoad);
  RESOLVE(JNI_OnUnload);
  RESOLVE(Java_vexmar_OnigRegex_useUnicodeLittleUnmarked);
  RESOLVE(Java_vexmar_OnigRegex_onig_1version);
  RESOLVE(Java_vexmar_OnigRegex_ONIG_1SYNTAX_1RUBY);
  RESOLVE(Java_vexmar_OnigRegex_onig_1region_1new);
  RESOLVE(Java_vexmar_OnigRegex_onig_1new);
  RESOLVE(Java_vexmar_OnigRegex_onig_1free);
  RESOLVE(Java_vexmar_OnigRegex_onig_1search);
  RESOLVE(Java_vexmar_OnigRegion_count);
  RESOLVE(Java_vexmar_OnigRegion_allocated);
  RESOLVE(Java_vexmar_OnigRegion_begin);
  RESOLVE(Java_vexmar_OnigRegion_end);
  RESOLVE(Java_vexmar_OnigRegion_onig_1region_1free);
#undef RESOLVE
  return ok;
}

// ----- handles -----------------------------------------------------------------------------------

// The Java-visible value of a handle for pointer p: p itself with 64-bit pointers and on 32-bit
// little-endian; p * 2^32 on 32-bit big-endian, where the pointer fills the first four bytes.
jlong ExpectedHandle(const void* p) {
  // Going through the unsigned uintptr_t zero-extends a 32-bit pointer: 0x90000000 becomes
  // 0x0000000090000000, not 0xFFFFFFFF90000000. Shifted for big-endian it is 0x9000000000000000, a
  // negative jlong.
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  if (kPointerBits == 32 && kBigEndian) v <<= 32;
  return static_cast<jlong>(v);
}

// Unpacks a handle by its in-memory bytes; *rest_zero tells whether the bytes after the pointer
// are all zero.
void* PointerOf(jlong h, bool* restZero) {
  // Copies bytes instead of doing arithmetic, which makes this independent of ExpectedHandle():
  // the layout checks compare the two.
  void* p = nullptr;
  std::memcpy(&p, &h, sizeof p);
  unsigned char bytes[sizeof h];
  std::memcpy(bytes, &h, sizeof h);
  *restZero = true;
  // With 64-bit pointers the loop has nothing to visit and restZero stays true; with 32-bit
  // pointers it looks at bytes 4 to 7.
  for (size_t i = sizeof p; i < sizeof h; i++) *restZero = *restZero && bytes[i] == 0;
  return p;
}

std::string Hex(jlong v) {
  char buf[32];
  // The unsigned cast shows a negative handle as its bit pattern, and the 16 fixed digits keep
  // handles comparable by eye.
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Counts nothing when all is well; a pending exception is recorded as a failure and cleared,
// because a further native call with it pending would be counted as JNI misuse.
bool NoException(const char* what) {
  if (!fakejni::exceptionPending()) return true;
  Check(false, "%s raised %s: %s", what, fakejni::pendingClassName().c_str(), fakejni::pendingMessage().c_str());
  fakejni::clearException();
  return false;
}

bool ExpectException(const char* what, const char* cls, const char* message) {
  // Class and message are copied out before the exception is cleared, and clearing happens whether
  // or not they match, so the next check starts with none pending.
  std::string got = fakejni::pendingClassName(), msg = fakejni::pendingMessage();
  fakejni::clearException();
  return Check(got == cls && msg == message, "%s raises %s \"%s\" (got %s \"%s\")", what, cls, message,
               got.empty() ? "nothing" : got.c_str(), msg.c_str());
}

jclass regexClass;
jclass regionClass;
// Set by CheckHandleLayout() and passed to onig_new by the search and compile error checks, which
// therefore have to run after it.
jobject rubySyntax;

// No Java constructor runs in the fake VM, so the handle that onig_region_new returns is stored in
// the field by hand. Pair each call with FreeRegion().
jobject NewRegion() {
  jobject region = fakejni::newObject("vexmar/OnigRegion");
  fakejni::setLongField(region, "handle", callNative(Java_vexmar_OnigRegex_onig_1region_1new_, regionClass));
  return region;
}

// The 1 asks the engine to free the region record itself and not just its offset arrays.
void FreeRegion(jobject region) { callNative(Java_vexmar_OnigRegion_onig_1region_1free_, region, jint(1)); }

// Tests the handle layout in both directions: first handles made by the library are unpacked here,
// then a handle packed here is read by the library.
void CheckHandleLayout() {
  jlong h = callNative(Java_vexmar_OnigRegex_ONIG_1SYNTAX_1RUBY_, regexClass);
  bool restZero = false;
  auto* syntax = static_cast<OnigSyntaxType*>(PointerOf(h, &restZero));
  Check(h != 0 && restZero && h == ExpectedHandle(syntax),
        "the Ruby syntax handle %s holds its pointer %p in its first bytes, rest zero (expected %s)", Hex(h).c_str(),
        static_cast<void*>(syntax), Hex(ExpectedHandle(syntax)).c_str());
  // The library links its own copy of the engine; the record it points to must equal ours.
  Check(syntax != nullptr && std::memcmp(syntax, ONIG_SYNTAX_RUBY, sizeof(OnigSyntaxType)) == 0,
        "the Ruby syntax handle points to the engine's Ruby syntax record");
  rubySyntax = fakejni::newObject("vexmar/OnigSyntaxType");
  fakejni::setLongField(rubySyntax, "handle", h);

  jobject region = NewRegion();
  h = fakejni::getLongField(region, "handle");
  // The record is read directly through the unpacked pointer, so the count below is confirmed by
  // the memory itself and not just by the native's answer.
  auto* record = static_cast<OnigRegion*>(PointerOf(h, &restZero));
  Check(h != 0 && restZero && h == ExpectedHandle(record), "a new region's handle %s packs %p (expected %s)",
        Hex(h).c_str(), static_cast<void*>(record), Hex(ExpectedHandle(record)).c_str());
  jint count = callNative(Java_vexmar_OnigRegion_count_, region);
  Check(record != nullptr && count == 0 && record->num_regs == 0, "a new region has no entries (count %ld)",
        static_cast<long>(count));
  FreeRegion(region);
  // A handle left in place would let a later call reach the freed record.
  Check(fakejni::getLongField(region, "handle") == 0, "onig_region_free sets the handle to 0");

  // The other way: a region of ours, handed in as the layout says, is read by the library.
  OnigRegion* ours = onig_region_new();
  // The engine may reserve more entries than asked for, so allocated is compared below with the
  // record's own field, while the count must be exactly 7.
  onig_region_resize(ours, 7);
  // Only entry 6 is given values, and only entry 6 is read back: byte offset 10 is char index 5,
  // and -1 comes back as kUnset.
  ours->beg[6] = 10;
  ours->end[6] = -1;
  jobject wrapped = fakejni::newObject("vexmar/OnigRegion");
  fakejni::setLongField(wrapped, "handle", ExpectedHandle(ours));
  jint allocated = callNative(Java_vexmar_OnigRegion_allocated_, wrapped);
  count = callNative(Java_vexmar_OnigRegion_count_, wrapped);
  jint b6 = callNative(Java_vexmar_OnigRegion_begin_, wrapped, jint(6));
  jint e6 = callNative(Java_vexmar_OnigRegion_end_, wrapped, jint(6));
  Check(allocated == ours->allocated && count == 7 && b6 == 5 && e6 == kUnset,
        "a region passed in as handle %s reads back: allocated %ld, count %ld, begin(6) %ld, end(6) %ld",
        Hex(ExpectedHandle(ours)).c_str(), static_cast<long>(allocated), static_cast<long>(count),
        static_cast<long>(b6), static_cast<long>(e6));
  NoException("reading a region of ours");
  // Released by the engine copy that allocated it; the wrapper object is deliberately not passed
  // to FreeRegion(), which would free the record through the library's copy.
  onig_region_free(ours, 1);
}

// A 32-bit pointer with its top bit set: a negative handle on big-endian, a positive one on
// little-endian, and the same pointer either way.
void* HighPage(size_t size) {
  if (kPointerBits != 32) return nullptr;
  // Each hint lies at or above 0x80000000, where the top bit of a 32-bit address is set. They are
  // tried in turn, since some ranges may be taken or reserved by the system.
  const uintptr_t hints[] = {0x90000000u, 0xA0000000u, 0xB0000000u, 0xC0000000u, 0xD0000000u};
  for (uintptr_t hint : hints) {
#ifdef _WIN32
    void* p = VirtualAlloc(reinterpret_cast<void*>(hint), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (p != nullptr && reinterpret_cast<uintptr_t>(p) >= 0x80000000u) return p;
    if (p != nullptr) VirtualFree(p, 0, MEM_RELEASE);
#else
    // Without MAP_FIXED the hint is a wish: the kernel may place the page elsewhere. Any address
    // with the top bit set will do; a lower one is unmapped and the next hint tried.
    void* p = mmap(reinterpret_cast<void*>(hint), size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED && reinterpret_cast<uintptr_t>(p) >= 0x80000000u) return p;
    if (p != MAP_FAILED) munmap(p, size);
#endif
  }
  return nullptr;
}

void CheckHighPointer() {
  // A skip is printed but counted neither as passed nor as failed.
  if (kPointerBits != 32) {
    std::printf("skip - a pointer with its top bit set: not a 32-bit build\n");
    return;
  }
  void* page = HighPage(4096);
  if (page == nullptr) {
    std::printf("skip - a pointer with its top bit set: no memory above 2 GiB here\n");
    return;
  }
  // A region record built by hand in that page: 3 entries, room for 5.
  auto* record = static_cast<OnigRegion*>(page);
  // The record sits at the start of the page and its arrays well behind it: beg at byte 256, end 8
  // ints later, which leaves space for the 5 entries that allocated claims.
  int* beg = reinterpret_cast<int*>(static_cast<char*>(page) + 256);
  int* end = beg + 8;
  // Byte offsets, so the natives should answer with half of each: [4,20) reads as [2,10), begin(1)
  // is 6 / 2 = 3, and the -1 of end(2) gives kUnset.
  const int begs[] = {4, 6, -1}, ends[] = {20, 8, -1};
  std::memcpy(beg, begs, sizeof begs);
  std::memcpy(end, ends, sizeof ends);
  record->allocated = 5;
  record->num_regs = 3;
  record->beg = beg;
  record->end = end;
  record->history_root = nullptr;
  jlong h = ExpectedHandle(record);
  // For a page at 0x90000000 the handle is 0x9000000000000000 on big-endian, below zero, and
  // 0x0000000090000000 on little-endian, above zero. Sign extension or a test such as handle > 0
  // inside the library would show up in the reads that follow.
  Check(kBigEndian ? h < 0 : h > 0, "the handle %s of %p is %s", Hex(h).c_str(), page,
        kBigEndian ? "negative (big-endian)" : "positive (little-endian)");
  jobject region = fakejni::newObject("vexmar/OnigRegion");
  fakejni::setLongField(region, "handle", h);
  // A braced list is evaluated from left to right, so the values line up with expected[] below.
  jint values[] = {callNative(Java_vexmar_OnigRegion_allocated_, region), callNative(Java_vexmar_OnigRegion_count_, region),
                   callNative(Java_vexmar_OnigRegion_begin_, region, jint(0)),
                   callNative(Java_vexmar_OnigRegion_end_, region, jint(0)),
                   callNative(Java_vexmar_OnigRegion_begin_, region, jint(1)),
                   callNative(Java_vexmar_OnigRegion_end_, region, jint(2))};
  const jint expected[] = {5, 3, 2, 10, 3, kUnset};
  Check(std::memcmp(values, expected, sizeof values) == 0 && NoException("reading a high region"),
        "the library reads the record at %p through that handle (allocated %ld, count %ld, [%ld,%ld), begin(1) %ld, "
        "end(2) %ld)",
        page, static_cast<long>(values[0]), static_cast<long>(values[1]), static_cast<long>(values[2]),
        static_cast<long>(values[3]), static_cast<long>(values[4]), static_cast<long>(values[5]));
}

// ----- text --------------------------------------------------------------------------------------

// The engine's own answer for a pattern, compiled from bytes laid out explicitly in the expected
// byte order with the matching explicit encoding: the reference for the library's results.
struct EngineAnswer {
  // The result of onig_new: ONIG_NORMAL on success, in which case message stays empty, or a
  // negative error code.
  int code;
  std::u16string message;
};

EngineAnswer CompileReference(const std::u16string& pattern, OnigOptionType options) {
  std::vector<unsigned char> bytes;
  for (char16_t u : pattern) {
    // U+00E9 is split into 00 and E9 and stored as 00 E9 on big-endian, E9 00 on little-endian,
    // whatever order the host keeps its own char16_t in.
    unsigned char hi = static_cast<unsigned char>(u >> 8), lo = static_cast<unsigned char>(u & 0xFF);
    bytes.push_back(kBigEndian ? hi : lo);
    bytes.push_back(kBigEndian ? lo : hi);
  }
  OnigEncoding enc = kBigEndian ? ONIG_ENCODING_UTF16_BE : ONIG_ENCODING_UTF16_LE;
  OnigRegex reg = nullptr;
  OnigErrorInfo info;
  const OnigUChar* p = bytes.data();
  EngineAnswer answer{onig_new(&reg, p, p + bytes.size(), options, enc, ONIG_SYNTAX_RUBY, &info), u""};
  if (answer.code == ONIG_NORMAL) {
    // Only the code is wanted, so the compiled pattern is dropped at once. After an error there is
    // no pattern to free.
    onig_free(reg);
    return answer;
  }
  OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
  std::memset(buf, 0, sizeof buf);
  onig_error_code_to_str(buf, answer.code, &info);
  // Each message byte becomes one UTF-16 unit, so the library's Java string has to match the
  // engine's text byte for byte.
  for (const OnigUChar* c = buf; *c != 0; c++) answer.message.push_back(*c);
  return answer;
}

// Bounds in chars, not bytes; a group that took no part in the match has kUnset for both.
struct Group {
  jint begin, end;
};

struct SearchCase {
  const char* what;
  std::u16string pattern;
  OnigOptionType options;
  std::u16string subject;
  // Char indices, in the order in which onig_search takes them. A range below start makes the
  // engine search backwards.
  jint end, start, range;  // -1: the subject's length
  jint result;
  // Entry 0 is the whole match, so the pattern has size() - 1 capturing groups. The list is empty
  // for an expected mismatch, which is why a negative result excuses the case from the capture
  // count check.
  std::vector<Group> groups;
};

// Takes one case through compile, search, group readout and release, each by way of the library's
// natives, and looks into the engine's own records behind the handles in between.
void CheckSearch(const SearchCase& c) {
  jint length = static_cast<jint>(c.subject.size());
  // Replaces -1 by the length: the backward case, with a 4-char subject, start -1 and range 0,
  // searches from 4 down to 0 and finds the second "a" at 3.
  jint end = c.end < 0 ? length : c.end, start = c.start < 0 ? length : c.start, range = c.range < 0 ? length : c.range;
  jobject regex = fakejni::newObject("vexmar/OnigRegex");
  // The holder for an error message is null here, as these patterns are expected to compile.
  jint r = callNative(Java_vexmar_OnigRegex_onig_1new_, regex, fakejni::newString(c.pattern), jint(c.options),
                      rubySyntax, static_cast<jobjectArray>(nullptr));
  bool restZero = false;
  void* compiled = PointerOf(fakejni::getLongField(regex, "handle"), &restZero);
  // NoException() comes first so that a pending exception is cleared even when the case is given
  // up here.
  if (!NoException(c.what) ||
      !Check(r == ONIG_NORMAL && compiled != nullptr && restZero, "%s: compiles (result %ld)", c.what, static_cast<long>(r))) {
    return;
  }
  // The handle is the engine's pattern object: ask our copy of the engine about it.
  Check(onig_number_of_captures(static_cast<OnigRegex>(compiled)) == static_cast<int>(c.groups.size()) - 1 ||
            c.result < 0,
        "%s: the pattern handle points to a compiled pattern with %d groups", c.what,
        onig_number_of_captures(static_cast<OnigRegex>(compiled)));
  jobject region = NewRegion();
  jint found = callNative(Java_vexmar_OnigRegex_onig_1search_, regex, fakejni::newString(c.subject), end, start, range,
                          region, jint(ONIG_OPTION_NONE));
  if (NoException(c.what)) {
    Check(found == c.result, "%s: search returns char index %ld (expected %ld)", c.what, static_cast<long>(found),
          static_cast<long>(c.result));
  }
  // Groups mean something only after a match at the expected place; a mismatch is negative and
  // goes straight to the release below.
  if (found >= 0 && found == c.result) {
    bool restZero2 = false;
    auto* record = static_cast<OnigRegion*>(PointerOf(fakejni::getLongField(region, "handle"), &restZero2));
    jint count = callNative(Java_vexmar_OnigRegion_count_, region);
    std::string got, want;
    bool bytesAgree = true;
    for (jint i = 0; i < count; i++) {
      jint b = callNative(Java_vexmar_OnigRegion_begin_, region, i), e = callNative(Java_vexmar_OnigRegion_end_, region, i);
      got += "[" + std::to_string(b) + "," + std::to_string(e) + ")";
      // The engine's record holds byte offsets: twice the char indices, or -1.
      bytesAgree = bytesAgree && (b == kUnset ? record->beg[i] == -1 : record->beg[i] == 2 * b) &&
                   (e == kUnset ? record->end[i] == -1 : record->end[i] == 2 * e);
    }
    for (const Group& g : c.groups) want += "[" + std::to_string(g.begin) + "," + std::to_string(g.end) + ")";
    // Comparing the joined text covers the number of groups as well as their bounds, and shows
    // both lists in full on a failure.
    Check(got == want && NoException(c.what), "%s: groups %s (expected %s)", c.what, got.c_str(), want.c_str());
    Check(bytesAgree, "%s: the region record holds the byte offsets, twice the char indices", c.what);
  }
  FreeRegion(region);
  // Runs after a failed search too, so a failing case does not leave its pattern behind.
  callNative(Java_vexmar_OnigRegex_onig_1free_, regex);
  Check(fakejni::getLongField(regex, "handle") == 0 && NoException(c.what), "%s: onig_free clears the handle", c.what);
}

const char16_t* const kClef = u"\U0001D11E";  // one code point, two chars (a surrogate pair)

void CheckSearches() {
  const std::u16string clef = kClef;
  // Indices count surrogate pairs as two chars. In the first subject "a" is 0, an e-acute 1, the
  // clef 2-3, the second e-acute 4, alpha and beta 5-6 and the clef 7-8. The first e-acute has no
  // Greek letter after it, so the match is [4,9) with group [5,7). In the case with end 1, the "b"
  // at index 1 lies outside the subject the engine sees.
  const SearchCase cases[] = {
      {"non-ASCII and astral pattern", u"\u00e9(\\p{Greek}+)" + clef, ONIG_OPTION_NONE,
       u"a\u00e9" + clef + u"\u00e9\u03b1\u03b2" + clef + u"z", -1, 0, -1, 4, {{4, 9}, {5, 7}}},
      {"match after a surrogate pair", u"x", ONIG_OPTION_NONE, clef + u"x", -1, 0, -1, 2, {{2, 3}}},
      {"unmatched group", u"(a)|(b)", ONIG_OPTION_NONE, u"b", -1, 0, -1, 0, {{0, 1}, {kUnset, kUnset}, {0, 1}}},
      {"backward search over a surrogate pair", u"a", ONIG_OPTION_NONE, u"a" + clef + u"a", -1, -1, 0, 3, {{3, 4}}},
      {"window starting inside the subject", u"a", ONIG_OPTION_NONE, u"aaa", -1, 1, -1, 1, {{1, 2}}},
      {"end before the subject's length", u"b", ONIG_OPTION_NONE, u"ab", 1, 0, 1, ONIG_MISMATCH, {}},
      {"case-insensitive non-ASCII", u"\u00c4\u00d6", ONIG_OPTION_IGNORECASE, u"x\u00e4\u00f6", -1, 0, -1, 1, {{1, 3}}},
      {"class of astral code points", u"[\U0001D11F-\U0001D121]+", ONIG_OPTION_NONE,
       u"a\U0001D11F\U0001D120b", -1, 0, -1, 1, {{1, 5}}},
      {"empty match", u"(?=b)", ONIG_OPTION_NONE, u"aab", -1, 0, -1, 2, {{2, 2}}},
  };
  for (const SearchCase& c : cases) CheckSearch(c);
}

struct ErrorCase {
  const char* what;
  std::u16string pattern;
};

// Expects the library to report the same code and the same message as this program's engine copy
// gives for the same pattern, so no message text is written down here.
void CheckCompileErrors() {
  // The third pattern is a range whose first code point, 1D121, is above its last, 1D11F; both
  // must be decoded from surrogate pairs for the engine to see it that way.
  const ErrorCase cases[] = {
      {"undefined name", u"(?<n>a)\\k<zz>"},
      {"undefined non-ASCII name", u"(?<\u00e9>a)\\k<\u00fc>"},
      {"empty astral range", u"[\U0001D121-\U0001D11F]"},
      {"unmatched parenthesis after non-ASCII", u"\u00e9(\u00e9"},
  };
  for (const ErrorCase& c : cases) {
    EngineAnswer reference = CompileReference(c.pattern, ONIG_OPTION_NONE);
    // Without an error from the reference there is nothing to compare the library with.
    if (!Check(reference.code < 0, "%s: the engine refuses the pattern (code %d)", c.what, reference.code)) continue;
    jobject regex = fakejni::newObject("vexmar/OnigRegex");
    jobjectArray holder = fakejni::newStringArray(3);
    // Distinct texts in all three elements make a stray write visible; element 0 left untouched
    // would still read "zero" and fail the message comparison.
    const std::u16string keep[] = {u"zero", u"one", u"two"};
    for (jsize i = 0; i < 3; i++) fakejni::setArrayElement(holder, i, fakejni::newString(keep[i]));
    jint r = callNative(Java_vexmar_OnigRegex_onig_1new_, regex, fakejni::newString(c.pattern), jint(ONIG_OPTION_NONE),
                        rubySyntax, holder);
    if (!NoException(c.what)) continue;
    jobject message = fakejni::arrayElement(holder, 0);
    // Something other than a string in element 0 becomes "(none)", which fails the comparison
    // instead of being read as text.
    std::u16string text = fakejni::isString(message) ? fakejni::stringChars(static_cast<jstring>(message)) : u"(none)";
    Check(r == reference.code && text == reference.message,
          "%s: onig_new returns %ld and stores \"%s\" (engine: %d \"%s\")", c.what, static_cast<long>(r),
          Utf8(text).c_str(), reference.code, Utf8(reference.message).c_str());
    bool othersKept = true;
    for (jsize i = 1; i < 3; i++) {
      othersKept = othersKept && fakejni::stringChars(static_cast<jstring>(fakejni::arrayElement(holder, i))) == keep[i];
    }
    Check(othersKept && fakejni::getLongField(regex, "handle") == 0,
          "%s: only element 0 of the holder is written, the handle stays 0", c.what);
  }
}

void CheckExceptions() {
  // newObject() leaves fields at zero, so this object looks like a region that has already been
  // freed.
  jobject released = fakejni::newObject("vexmar/OnigRegion");  // handle 0
  jint count = callNative(Java_vexmar_OnigRegion_count_, released);
  Check(count == -1, "count on a zero handle returns -1 (got %ld)", static_cast<long>(count));
  // Besides checking class and message, this clears the exception, which has to happen before
  // NewRegion() calls into the library again.
  ExpectException("count on a zero handle", "java/lang/IllegalStateException", "handle is invalid");

  jobject region = NewRegion();
  // Index 99 is beyond the zero entries of a fresh region. The native must still return normally,
  // here with 0, since a JNI exception only stays pending and does not unwind C++ code.
  jint b = callNative(Java_vexmar_OnigRegion_begin_, region, jint(99));
  Check(b == 0, "begin(99) on an empty region returns 0 (got %ld)", static_cast<long>(b));
  ExpectException("begin(99) on an empty region", "java/lang/ArrayIndexOutOfBoundsException",
                  "the index is out of range");
  FreeRegion(region);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  OnigEncoding encodings[] = {ONIG_ENCODING_UTF16_LE, ONIG_ENCODING_UTF16_BE};
  // Prepares this program's engine copy; both encodings are listed because CompileReference()
  // picks one by the expected byte order.
  onig_initialize(encodings, 2);

  // The lowest-addressed byte of a 16-bit 1 is 0 on a big-endian machine and 1 on a little-endian
  // one.
  const uint16_t one = 1;
  unsigned char firstByte;
  std::memcpy(&firstByte, &one, 1);
  // Stops at a mismatch, since every later expectation is computed from these two constants.
  if (!Check((firstByte == 0) == kBigEndian && sizeof(void*) * 8 == kPointerBits,
             "this host runs %d-bit %s-endian as its toolchain says", static_cast<int>(sizeof(void*) * 8),
             firstByte == 0 ? "big" : "little")) {
    return 1;
  }
  // If the library does not load, ResolveAll() is skipped, as there is no handle to look names up
  // in.
  if (!Check(Open(argv[1]), "loads %s", argv[1]) || !ResolveAll()) {
    std::printf("fakejni: %d passed, %d failed\n", passed, failed);
    return 1;
  }
  regexClass = fakejni::findClass("vexmar/OnigRegex");
  regionClass = fakejni::findClass("vexmar/OnigRegion");

  // The refused load comes before the real one, so it also shows that a failed JNI_OnLoad does not
  // keep the next from succeeding.
  fakejni::refuseGetEnv(true);
  jint v = JNI_OnLoad_(fakejni::vm(), nullptr);
  fakejni::refuseGetEnv(false);
  Check(v == JNI_ERR, "JNI_OnLoad refuses a VM without JNI 1.2 (returned %ld)", static_cast<long>(v));
  v = JNI_OnLoad_(fakejni::vm(), nullptr);
  Check(v == JNI_VERSION_1_2, "JNI_OnLoad returns JNI_VERSION_1_2 (returned 0x%lx)", static_cast<unsigned long>(v));
  NoException("JNI_OnLoad");

  jboolean little = callNative(Java_vexmar_OnigRegex_useUnicodeLittleUnmarked_, regexClass);
  Check((little != JNI_FALSE) == !kBigEndian, "useUnicodeLittleUnmarked is %s on a %s-endian machine",
        little ? "true" : "false", kBigEndian ? "big" : "little");

  // callNative() turns the returned local into a host reference, so the string can still be read
  // after the native's frame has ended.
  jstring version = static_cast<jstring>(callNative(Java_vexmar_OnigRegex_onig_1version_, regexClass));
  Check(version != nullptr && Utf8(fakejni::stringChars(version)) == onig_version(),
        "onig_version is the engine's \"%s\"", onig_version());

  // Runs before the searches and compile errors because it creates the syntax object they use.
  CheckHandleLayout();
  CheckHighPointer();
  CheckSearches();
  CheckCompileErrors();
  CheckExceptions();

  Check(fakejni::pinnedTexts() == 0, "every pinned string was released (%d still pinned)", fakejni::pinnedTexts());
  JNI_OnUnload_(fakejni::vm(), nullptr);
  NoException("JNI_OnUnload");
  // Counted after JNI_OnUnload, where the library has its last chance to delete the global
  // references it took, including those from the refused load.
  Check(fakejni::liveGlobalRefs() == 0, "JNI_OnUnload leaves no global reference behind (%d live)",
        fakejni::liveGlobalRefs());
  // Placed after the last native call so that misuse in JNI_OnUnload is counted too.
  Check(fakejni::violations() == 0, "no JNI misuse seen (%d violations, printed above)", fakejni::violations());
  // Every resolved pointer is invalid once the library is unloaded, so no native may be called
  // after this.
  Check(Close(), "the library unloads");
  std::printf("fakejni: %d passed, %d failed\n", passed, failed);
  // Exit status 0 means all checks passed and 1 that at least one failed; a wrong command line
  // gives 2.
  return failed == 0 ? 0 : 1;
}
