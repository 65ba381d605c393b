// Private code of the vexmar JNI library, JNI-free: the engine encoding of Java text. It is the
// engine's own UTF-16 but for one rule: a surrogate that is not half of a pair is one character,
// as Java strings, java.util.regex and String.codePointAt have it. The engine's UTF-16 takes every
// high surrogate for the first half of a pair, so that a lone one swallows the unit after it
// (matching `.` over two chars, splitting a real pair in group bounds).
#ifndef VEXMAR_UTF16_H
#define VEXMAR_UTF16_H

#include <oniguruma.h>

#include <cstddef>

// The engine's Unicode case folding, parameterised by the encoding that reads the text; exported
// by the engine for its own encodings.
extern "C" {
int onigenc_unicode_mbc_case_fold(OnigEncoding enc, OnigCaseFoldType flag, const OnigUChar** pp,
                                  const OnigUChar* end, OnigUChar* fold);
int onigenc_unicode_get_case_fold_codes_by_str(OnigEncoding enc, OnigCaseFoldType flag, const OnigUChar* p,
                                               const OnigUChar* end, OnigCaseFoldCodeItem items[]);
}

namespace vexmar {

// UTF-16 in one byte order. Reading the length of a character at a high surrogate looks at the
// unit after it: every text handed to the engine whose last unit is a high surrogate is followed
// by a readable zero unit (EngineText's padding), and no string of a compiled pattern holds a lone
// one (IsValid).
template <bool kLittle>
class Utf16Encoding {
 public:
  // The encoding, made from the engine's own on first use; the engine initialises it.
  static OnigEncoding Get() {
    static OnigEncodingType encoding = Make();
    return &encoding;
  }

 private:
  // Where the high and the low byte of a unit are.
  static constexpr int kHigh = kLittle ? 1 : 0;
  static constexpr int kLow = 1 - kHigh;

  // The high byte of a unit tells a surrogate, read alone: as cheap as the engine's table.
  static int Length(const OnigUChar* p) {
    if ((p[kHigh] & 0xFC) != 0xD8) return 2;
    return (p[2 + kHigh] & 0xFC) == 0xDC ? 4 : 2;
  }

  static OnigCodePoint ToCode(const OnigUChar* p, const OnigUChar*) {
    unsigned unit = (static_cast<unsigned>(p[kHigh]) << 8) | p[kLow];
    if ((p[kHigh] & 0xFC) != 0xD8 || (p[2 + kHigh] & 0xFC) != 0xDC) return unit;
    unsigned next = (static_cast<unsigned>(p[2 + kHigh]) << 8) | p[2 + kLow];
    return 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
  }

  // The engine asks this of every string of a compiled pattern. A lone high surrogate is refused
  // there: the engine copies such strings to buffers of their exact size and reads them with
  // Length, which would read the unit after a final high surrogate beyond the buffer. A class holds
  // code points, not text, so that a class of a lone high surrogate is the way to write one.
  static int IsValid(const OnigUChar* p, const OnigUChar* end) {
    if ((end - p) % 2 != 0) return 0;
    for (; p < end; p += 2) {
      if ((p[kHigh] & 0xFC) != 0xD8) continue;
      if (end - p < 4 || (p[2 + kHigh] & 0xFC) != 0xDC) return 0;
      p += 2;
    }
    return 1;
  }

  static int CaseFold(OnigCaseFoldType flag, const OnigUChar** pp, const OnigUChar* end, OnigUChar* fold) {
    const OnigUChar* p = *pp;
    if (p[kHigh] == 0 && p[kLow] < 0x80 && (flag & ONIGENC_CASE_FOLD_TURKISH_AZERI) == 0) {
      OnigUChar c = p[kLow];
      fold[kLow] = static_cast<OnigUChar>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
      fold[kHigh] = 0;
      *pp += 2;
      return 2;
    }
    return onigenc_unicode_mbc_case_fold(Get(), flag, pp, end, fold);
  }

  static int CaseFoldCodes(OnigCaseFoldType flag, const OnigUChar* p, const OnigUChar* end,
                           OnigCaseFoldCodeItem items[]) {
    return onigenc_unicode_get_case_fold_codes_by_str(Get(), flag, p, end, items);
  }

  // The engine's built-in callouts, registered under this encoding as the engine registers them
  // under its own.
  static int Init() {
    struct Callout {
      const char* name;
      OnigCalloutFunc function;
      int in;
      int argCount;
      unsigned types[3];
      int optionalCount;
      OnigValue defaults[1];
    };
    OnigValue none{};
    OnigValue letterX{};
    letterX.c = 'X';
    OnigValue abort{};
    abort.l = ONIG_ABORT;
    OnigValue greater{};
    greater.c = '>';
    const unsigned tagLong = ONIG_TYPE_TAG | ONIG_TYPE_LONG;
    const Callout callouts[] = {
        {"FAIL", onig_builtin_fail, ONIG_CALLOUT_IN_PROGRESS, 0, {}, 0, {none}},
        {"MISMATCH", onig_builtin_mismatch, ONIG_CALLOUT_IN_PROGRESS, 0, {}, 0, {none}},
        {"MAX", onig_builtin_max, ONIG_CALLOUT_IN_BOTH, 2, {tagLong, ONIG_TYPE_CHAR}, 1, {letterX}},
        {"ERROR", onig_builtin_error, ONIG_CALLOUT_IN_PROGRESS, 1, {ONIG_TYPE_LONG}, 1, {abort}},
        {"COUNT", onig_builtin_count, ONIG_CALLOUT_IN_BOTH, 1, {ONIG_TYPE_CHAR}, 1, {greater}},
        {"TOTAL_COUNT", onig_builtin_total_count, ONIG_CALLOUT_IN_BOTH, 1, {ONIG_TYPE_CHAR}, 1, {greater}},
        {"CMP", onig_builtin_cmp, ONIG_CALLOUT_IN_PROGRESS, 3, {tagLong, ONIG_TYPE_STRING, tagLong}, 0, {none}},
    };
    for (const Callout& callout : callouts) {
      OnigUChar name[2 * 16];
      size_t length = 0;
      for (const char* c = callout.name; *c != '\0'; c++, length += 2) {
        name[length + (kLittle ? 0 : 1)] = static_cast<OnigUChar>(*c);
        name[length + (kLittle ? 1 : 0)] = 0;
      }
      unsigned types[3] = {callout.types[0], callout.types[1], callout.types[2]};
      OnigValue defaults[1] = {callout.defaults[0]};
      int id = onig_set_callout_of_name(Get(), ONIG_CALLOUT_TYPE_SINGLE, name, name + length, callout.in,
                                        callout.function, nullptr, callout.argCount, types,
                                        callout.optionalCount, defaults);
      if (id < 0) return id;
    }
    return ONIG_NORMAL;
  }

  static OnigEncodingType Make() {
    OnigEncodingType encoding = kLittle ? OnigEncodingUTF16_LE : OnigEncodingUTF16_BE;
    encoding.mbc_enc_len = Length;
    encoding.mbc_to_code = ToCode;
    encoding.is_valid_mbc_string = IsValid;
    encoding.mbc_case_fold = CaseFold;
    encoding.get_case_fold_codes_by_str = CaseFoldCodes;
    encoding.init = Init;
    encoding.is_initialized = nullptr;
    return encoding;
  }
};

}  // namespace vexmar

#endif  // VEXMAR_UTF16_H
