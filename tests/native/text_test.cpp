// Table tests of the library's JNI-free text code (src/vexmar_text.h), run by CTest without a JVM:
// transcoding against a plain reference, the mark offset, the checkpoints, the index cursor in every
// direction, character lengths, the engine text's end rule, the growing buffer, and the UTF-8
// validators: the scalar one against a table of edge cases, the vector ones against it; and the
// engine encoding of Java text, searched by the engine in both byte orders.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "vexmar_bytes.h"
#include "vexmar_text.h"
#include "vexmar_utf16.h"

using vexmar::CharLength;
using vexmar::EngineText;
using vexmar::IntBuffer;
using vexmar::Utf8IndexCursor;
using vexmar::Utf8Text;

namespace {

// The reference: UTF-8 of UTF-16, a lone surrogate as the three bytes of its code point, and the
// byte offset of every char index (the index of a pair's low surrogate has no offset of its own
// and gets -1).
struct Reference {
  std::vector<OnigUChar> bytes;
  std::vector<long> offsetOfIndex;
};

Reference Transcode(const std::u16string& text) {
  Reference r;
  for (size_t i = 0; i < text.size(); i++) {
    r.offsetOfIndex.push_back(static_cast<long>(r.bytes.size()));
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      r.offsetOfIndex.push_back(-1);
      i++;
    }
    if (c < 0x80) {
      r.bytes.push_back(static_cast<OnigUChar>(c));
    } else if (c < 0x800) {
      r.bytes.push_back(static_cast<OnigUChar>(0xC0 | (c >> 6)));
      r.bytes.push_back(static_cast<OnigUChar>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      r.bytes.push_back(static_cast<OnigUChar>(0xE0 | (c >> 12)));
      r.bytes.push_back(static_cast<OnigUChar>(0x80 | ((c >> 6) & 0x3F)));
      r.bytes.push_back(static_cast<OnigUChar>(0x80 | (c & 0x3F)));
    } else {
      r.bytes.push_back(static_cast<OnigUChar>(0xF0 | (c >> 18)));
      r.bytes.push_back(static_cast<OnigUChar>(0x80 | ((c >> 12) & 0x3F)));
      r.bytes.push_back(static_cast<OnigUChar>(0x80 | ((c >> 6) & 0x3F)));
      r.bytes.push_back(static_cast<OnigUChar>(0x80 | (c & 0x3F)));
    }
  }
  r.offsetOfIndex.push_back(static_cast<long>(r.bytes.size()));
  return r;
}

const jchar* Units(const std::u16string& text) { return reinterpret_cast<const jchar*>(text.data()); }

// ASCII of `length` units with `insert` written at each of `at` (positions that straddle the SIMD
// blocks of 4 and 8 units and the checkpoint step).
std::u16string Fixture(size_t length, const std::vector<size_t>& at, const std::u16string& insert) {
  std::u16string text;
  size_t next = 0;
  for (size_t i = 0; text.size() < length; i++) {
    if (next < at.size() && text.size() >= at[next]) {
      text += insert;
      next++;
    } else {
      text += static_cast<char16_t>('a' + i % 26);
    }
  }
  return text;
}

void CheckRoundTrip(const std::u16string& text, const std::string& name) {
  Reference ref = Transcode(text);
  Utf8Text utf8;
  Check(utf8.assign(Units(text), text.size(), 0, true) == Utf8Text::kOk, name + ": transcodes");
  std::vector<OnigUChar> bytes(utf8.begin(), utf8.end());
  Check(bytes == ref.bytes, name + ": bytes equal the reference");
  bool supplementary = false;
  for (char16_t c : text) supplementary = supplementary || (c >= 0xD800 && c <= 0xDBFF);
  Check(utf8.hasSupplementary() == supplementary, name + ": supplementary flag");

  // Checkpoints: increasing, at character starts whose index they name, no wider apart than a step.
  size_t previous = 0;
  for (size_t k = 0; k < utf8.checkpointCount(); k++) {
    const Utf8Text::Checkpoint& cp = utf8.checkpoints()[k];
    Check(cp.index < ref.offsetOfIndex.size() && ref.offsetOfIndex[cp.index] == static_cast<long>(cp.byte),
          name + ": checkpoint " + std::to_string(k) + " names its char index");
    Check(k == 0 ? cp.index == 0 : cp.index > previous && cp.index - previous <= Utf8Text::kCheckpointStep + 1,
          name + ": checkpoint " + std::to_string(k) + " spacing");
    previous = cp.index;
  }

  // Char indices map to byte offsets through the checkpoints, and the bytes are valid UTF-8.
  bool offsets = true;
  for (size_t i = 0; i <= text.size(); i++) {
    if (ref.offsetOfIndex[i] >= 0) offsets = offsets && static_cast<long>(utf8.byteOffsetOf(i)) == ref.offsetOfIndex[i];
  }
  Check(offsets, name + ": byte offset of every char index");
  Check(vexmar::IsValidUtf8(utf8.begin(), utf8.size()), name + ": the transcoded bytes are valid UTF-8");

  // Marks at every char index that starts a character.
  for (size_t i = 0; i <= text.size(); i++) {
    if (ref.offsetOfIndex[i] < 0) continue;
    Utf8Text marked;
    Check(marked.assign(Units(text), text.size(), i, false) == Utf8Text::kOk &&
              static_cast<long>(marked.markOffset()) == ref.offsetOfIndex[i],
          name + ": mark at " + std::to_string(i));
  }

  // The cursor maps every character start back, walking forward, backward and jumping about.
  std::vector<size_t> starts;
  for (size_t i = 0; i <= text.size(); i++) {
    if (ref.offsetOfIndex[i] >= 0) starts.push_back(i);
  }
  std::vector<std::vector<size_t>> orders = {starts, std::vector<size_t>(starts.rbegin(), starts.rend()), starts};
  std::mt19937 random(42);
  std::shuffle(orders[2].begin(), orders[2].end(), random);
  const char* orderNames[] = {"forward", "backward", "shuffled"};
  // Without checkpoints the cursor walks back over the bytes instead of jumping.
  Utf8Text plain;
  Check(plain.assign(Units(text), text.size(), 0, false) == Utf8Text::kOk, name + ": transcodes without checkpoints");
  for (const Utf8Text* mapped : {&utf8, &plain}) {
    std::string kind = mapped == &utf8 ? ": cursor " : ": cursor without checkpoints ";
    for (size_t o = 0; o < orders.size(); o++) {
      Utf8IndexCursor cursor(*mapped);
      bool ok = true;
      for (size_t i : orders[o]) ok = ok && cursor.toIndex(static_cast<int>(ref.offsetOfIndex[i])) == static_cast<jint>(i);
      Check(ok, name + kind + orderNames[o]);
      Check(cursor.toIndex(-1) == -1, name + ": unmatched bound");
    }
  }
}

void TestRoundTrips() {
  const std::vector<std::pair<std::string, std::u16string>> inserts = {
      {"two-byte", u"\u00e9"}, {"three-byte", u"\u20ac"}, {"pair", u"\U0001F600"}, {"mixed", u"\u00e9\U0001F600\u4e2d"}};
  const std::vector<std::vector<size_t>> places = {
      {},                             // ASCII only
      {0},                            // first unit
      {3, 4, 7, 8, 9, 15, 16, 17},    // SIMD block edges
      {254, 255, 256, 257, 511, 512}, // checkpoint edges
  };
  for (const auto& insert : inserts) {
    for (size_t p = 0; p < places.size(); p++) {
      for (size_t length : {0u, 1u, 7u, 8u, 9u, 300u, 1100u}) {
        CheckRoundTrip(Fixture(length, places[p], insert.second),
                       insert.first + " places " + std::to_string(p) + " length " + std::to_string(length));
      }
    }
  }
  // A character outside ASCII every few units, at random: ASCII runs end anywhere in a block.
  std::mt19937 random(7);
  const std::u16string others[] = {u"\u00e9", u"\u20ac", u"\U0001F600", u"\u4e2d"};
  for (int round = 0; round < 40; round++) {
    std::u16string text;
    while (text.size() < 600) {
      if (random() % 6 == 0) {
        text += others[random() % 4];
      } else {
        text += static_cast<char16_t>('a' + random() % 26);
      }
    }
    CheckRoundTrip(text, "random mix " + std::to_string(round));
  }
  // Every unit outside ASCII: no fast path applies.
  CheckRoundTrip(std::u16string(700, u'\u00e9'), "all two-byte");
  std::u16string pairs;
  for (int i = 0; i < 400; i++) pairs += u"\U00010400";
  CheckRoundTrip(pairs, "all pairs");
}

// Dense text of the units at the edges of each UTF-8 length (and pairs, and with
// `lone` lone surrogates), of every length up to 80: the vector
// steps meet each mix of lengths at every place in a step, against the reference.
void TestDenseAgainstReference(bool lone) {
  const char16_t edges[] = {u'\0', u'a', u'\u007f', u'\u0080', u'\u00ff', u'\u07ff', u'\u0800',
                            u'\u4e2d', u'\ud7ff', u'\ue000', u'\uffef', u'\uffff'};
  std::mt19937 random(lone ? 31 : 29);
  for (int round = 0; round < 3000; round++) {
    std::u16string text;
    size_t length = static_cast<size_t>(round % 81);
    while (text.size() < length) {
      unsigned pick = static_cast<unsigned>(random() % 16);
      if (pick < 12) {
        text += edges[pick];
      } else if (pick < 14) {
        text += u"\U0001F600";
      } else if (lone) {
        text += static_cast<char16_t>(pick == 14 ? 0xD800 : 0xDFFF);
      } else {
        text += static_cast<char16_t>('a' + random() % 26);
      }
    }
    const std::u16string& expected = text;
    Reference r = Transcode(expected);
    size_t mark = static_cast<size_t>(random() % (text.size() + 1));
    while (mark < expected.size() && r.offsetOfIndex[mark] < 0) mark++;
    Utf8Text utf8;
    std::string name = std::string(lone ? "lone" : "dense") + " round " + std::to_string(round);
    Utf8Text::Result result = utf8.assign(Units(text), text.size(), mark, round % 2 == 0);
    Check(result == Utf8Text::kOk, name + ": transcodes");
    if (result != Utf8Text::kOk) continue;
    Check(std::vector<OnigUChar>(utf8.begin(), utf8.end()) == r.bytes, name + ": the bytes are the reference's");
    Check(utf8.markOffset() == static_cast<size_t>(r.offsetOfIndex[mark]), name + ": the mark's offset");
  }
}

// Lone surrogates transcode, each to the three bytes of its code point, and map back unit for unit;
// only a mark between the halves of a pair has no offset.
void TestLoneSurrogatesAndMarks() {
  struct Case {
    const char* name;
    std::u16string text;
    size_t mark;
    bool converts;
  };
  const std::vector<Case> cases = {
      {"lone high at the end", u"abc" + std::u16string(1, 0xD800), 0, true},
      {"lone high before a letter", u"a" + std::u16string(1, 0xD800) + u"b", 0, true},
      {"lone low", u"ab" + std::u16string(1, 0xDC00), 0, true},
      {"low before high, two lone ones", u"a" + std::u16string(1, 0xDC00) + std::u16string(1, 0xD800), 3, true},
      {"lone high before a pair", std::u16string(1, 0xD801) + u"𐀀xyz", 1, true},
      {"lone high after an ASCII block", std::u16string(16, u'x') + std::u16string(1, 0xDBFF), 0, true},
      {"mark between the halves of a pair", u"a\U0001F600b", 2, false},
      // the same where the vector loop meets the pair, after a character outside ASCII
      {"mark between the halves of a pair after an ASCII block",
       std::u16string(16, u'x') + u"\u00e9\U0001F600" + std::u16string(16, u'y'), 18, false},
  };
  for (const Case& c : cases) {
    Utf8Text utf8;
    Utf8Text::Result result = utf8.assign(Units(c.text), c.text.size(), c.mark, true);
    if (!c.converts) {
      Check(result == Utf8Text::kIllFormed, c.name);
      continue;
    }
    Reference ref = Transcode(c.text);
    bool ok = result == Utf8Text::kOk && std::vector<OnigUChar>(utf8.begin(), utf8.end()) == ref.bytes &&
              static_cast<long>(utf8.markOffset()) == ref.offsetOfIndex[c.mark];
    for (size_t i = 0; ok && i <= c.text.size(); i++) {
      ok = ref.offsetOfIndex[i] < 0 || static_cast<long>(utf8.byteOffsetOf(i)) == ref.offsetOfIndex[i];
    }
    Check(ok, std::string(c.name) + ": the reference's bytes and offsets");
  }
}

// One text assigned again and again, longer and shorter, as a scanner's line is: each time the
// reference's bytes and offsets, and nothing of the text before.
void TestReassigned() {
  const std::vector<std::u16string> texts = {
      u"\U0001F600" + std::u16string(1, 0xD800) + std::u16string(600, u'x'), u"ab", std::u16string(1000, u'\u00e9'),
      u"", u"plain ASCII text that is long enough for the vector steps", std::u16string(3, 0xDC00)};
  Utf8Text utf8;
  for (size_t round = 0; round < 3 * texts.size(); round++) {
    const std::u16string& text = texts[round % texts.size()];
    Reference ref = Transcode(text);
    bool ok = utf8.assign(Units(text), text.size(), text.size(), round % 2 == 0) == Utf8Text::kOk &&
              std::vector<OnigUChar>(utf8.begin(), utf8.end()) == ref.bytes && utf8.markOffset() == ref.bytes.size();
    for (size_t i = 0; ok && round % 2 == 0 && i <= text.size(); i++) {
      ok = ref.offsetOfIndex[i] < 0 || static_cast<long>(utf8.byteOffsetOf(i)) == ref.offsetOfIndex[i];
    }
    bool pairs = text.find(u"\U0001F600") != std::u16string::npos;
    bool lone = text.find(static_cast<char16_t>(0xD800)) != std::u16string::npos ||
                text.find(static_cast<char16_t>(0xDC00)) != std::u16string::npos;
    ok = ok && utf8.hasSupplementary() == pairs && utf8.hasLoneSurrogates() == lone;
    Check(ok, "text " + std::to_string(round % texts.size()) + " assigned in round " + std::to_string(round));
  }
}

// The validators under test: the one callers get, and each vector validator this CPU can run. The
// scalar validator is the reference of the differential tests and is held to the table below.
struct Validator {
  const char* name;
  bool (*validate)(const OnigUChar*, size_t);
};

std::vector<Validator> VectorValidators() {
  std::vector<Validator> validators = {{"IsValidUtf8", vexmar::IsValidUtf8}};
#if defined(VEXMAR_UTF8_NEON)
  validators.push_back({"NEON", vexmar::utf8lookup::IsValidNeon});
#elif defined(VEXMAR_UTF8_LOOKUP)
  if (__builtin_cpu_supports("ssse3")) validators.push_back({"SSSE3", vexmar::utf8lookup::IsValidSsse3});
  if (__builtin_cpu_supports("avx2")) validators.push_back({"AVX2", vexmar::utf8lookup::IsValidAvx2});
#endif
  return validators;
}

std::string Hex(const std::vector<OnigUChar>& bytes, size_t from, size_t to) {
  std::string out;
  char digits[4];
  for (size_t i = from; i < to && i < bytes.size(); i++) {
    std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
    out += digits;
  }
  return out;
}

// Compares every vector validator with the scalar one on `bytes`; a mismatch names the bytes from
// `from` to `to` (where the case was placed). Reports at most a few mismatches per test.
int mismatches = 0;
void CompareWithScalar(const std::vector<Validator>& validators, const std::vector<OnigUChar>& bytes, size_t from,
                       size_t to, const std::string& what) {
  bool expected = vexmar::IsValidUtf8Scalar(bytes.data(), bytes.size());
  for (const Validator& v : validators) {
    if (v.validate(bytes.data(), bytes.size()) == expected) continue;
    if (++mismatches <= 10) {
      Check(false, std::string(v.name) + " differs from the scalar validator (" + (expected ? "valid" : "invalid") +
                       ") on " + what + ": " + Hex(bytes, from, to) + "at " + std::to_string(from) + " of " +
                       std::to_string(bytes.size()));
    } else {
      failures++;
    }
  }
}

void TestValidUtf8() {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII past a block", std::string(19, 'a'), true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      {"stray continuation", "a\x80" "b", false},
      {"overlong two bytes", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"cut at the end", std::string(9, 'a') + "\xE2\x82", false},
      {"cut before ASCII", "\xE2\x82" "a", false},
      {"invalid after an ASCII block", std::string(16, 'a') + "\xFF", false},
      {"smallest two bytes C2 80", "\xC2\x80", true},
      {"largest two bytes DF BF", "\xDF\xBF", true},
      {"C0 80", "\xC0\x80", false},
      {"C1 BF", "\xC1\xBF", false},
      {"smallest three bytes E0 A0 80", "\xE0\xA0\x80", true},
      {"E0 9F BF", "\xE0\x9F\xBF", false},
      {"last before the surrogates ED 9F BF", "\xED\x9F\xBF", true},
      {"last surrogate ED BF BF", "\xED\xBF\xBF", false},
      {"first after the surrogates EE 80 80", "\xEE\x80\x80", true},
      {"smallest four bytes F0 90 80 80", "\xF0\x90\x80\x80", true},
      {"F4 8F BF BF then F4 90", "\xF4\x8F\xBF\xBF\xF4\x90\x80\x80", false},
      {"F4 A0", "\xF4\xA0\x80\x80", false},
      {"lead bytes F5 to FF", "\xF7\xBF\xBF\xBF", false},
      {"five-byte form F8", "\xF8\x88\x80\x80\x80", false},
      {"FE", "\xFE", false},
      {"FF", "\xFF", false},
      {"stray BF", "\xBF", false},
      {"continuation after a complete pair", "\xC3\xA9\xA9", false},
      {"ASCII as a third byte", "\xE2\x82" "A", false},
      {"lead as a fourth byte", "\xF0\x9F\x98\xC3\xA9", false},
      {"lead of two cut at the end", "\xC3", false},
      {"lead of four cut after three", "\xF0\x9F\x98", false},
      {"lead of four cut after two", "\xF0\x9F", false},
  };
  // Each case after 0 to 70 ASCII bytes and before 0, 1 or 40: every place of the case in a
  // vector and across the 64-byte steps, and at the end or not.
  std::vector<Validator> validators = VectorValidators();
  validators.insert(validators.begin(), {"scalar", vexmar::IsValidUtf8Scalar});
  for (const Case& c : cases) {
    for (size_t before = 0; before <= 70; before++) {
      for (size_t after : {0, 1, 40}) {
        std::string text = std::string(before, 'x') + c.bytes + std::string(after, 'y');
        for (const Validator& v : validators) {
          Check(v.validate(reinterpret_cast<const OnigUChar*>(text.data()), text.size()) == c.valid,
                std::string(v.name) + ": " + c.name + " after " + std::to_string(before) + " ASCII bytes, before " +
                    std::to_string(after));
        }
      }
    }
  }
}

// Every string of one or two bytes, placed at every offset of a 64-byte step and into the next, and
// of three and four bytes with the first two bytes free and the rest from bytes of every high
// nibble, placed across each boundary of 16-byte vectors and of the 64-byte step at every split; in
// ASCII, and as the text's end.
void TestValidUtf8Exhaustive() {
  std::vector<Validator> validators = VectorValidators();
  const OnigUChar tails[] = {0x00, 0x1F, 0x2A, 0x3C, 0x41, 0x5F, 0x6E, 0x7F, 0x80, 0x8F,
                             0x90, 0x9F, 0xA0, 0xAF, 0xB5, 0xBF, 0xC3, 0xD9, 0xE2, 0xF0, 0xF4, 0xFF};
  std::vector<std::vector<OnigUChar>> sequences;
  for (unsigned b0 = 0; b0 < 256; b0++) {
    sequences.push_back({static_cast<OnigUChar>(b0)});
    for (unsigned b1 = 0; b1 < 256; b1++) {
      std::vector<OnigUChar> two = {static_cast<OnigUChar>(b0), static_cast<OnigUChar>(b1)};
      sequences.push_back(two);
      if (b0 < 0xC0) continue;  // a third byte only matters after a lead
      for (OnigUChar b2 : tails) {
        std::vector<OnigUChar> three = two;
        three.push_back(b2);
        sequences.push_back(three);
        if (b0 < 0xF0 || (b2 & 0xC0) != 0x80) continue;  // likewise a fourth
        for (OnigUChar b3 : tails) {
          std::vector<OnigUChar> four = three;
          four.push_back(b3);
          sequences.push_back(four);
        }
      }
    }
  }
  const size_t splits[] = {0, 13, 14, 15, 29, 30, 31, 45, 46, 47, 61, 62, 63, 64};
  std::vector<OnigUChar> text;
  for (size_t at = 0; at < 68; at++) {
    bool split = std::find(std::begin(splits), std::end(splits), at) != std::end(splits);
    for (const std::vector<OnigUChar>& sequence : sequences) {
      if (sequence.size() > 2 && !split) continue;
      text.assign(at, 'a');
      text.insert(text.end(), sequence.begin(), sequence.end());
      CompareWithScalar(validators, text, at, text.size(), "a sequence at the end");
      text.resize(132, 'b');
      CompareWithScalar(validators, text, at, at + sequence.size(), "a sequence in ASCII");
    }
  }
}

// Random well-formed text of every kind of character: every validator takes it, and takes each
// prefix exactly when it ends on a character boundary; with one byte replaced, every vector
// validator agrees with the scalar one.
void TestValidUtf8Random() {
  std::vector<Validator> vectors = VectorValidators();
  std::vector<Validator> validators = vectors;
  validators.insert(validators.begin(), {"scalar", vexmar::IsValidUtf8Scalar});
  std::mt19937 random(20240601);
  const OnigUChar replacements[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                    0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int round = 0; round < 3000; round++) {
    std::u16string utf16;
    size_t length = random() % 200;
    while (utf16.size() < length) {
      uint32_t kind = random() % 10;
      uint32_t c = kind < 6   ? random() % 0x80
                   : kind < 7 ? 0x80 + random() % 0x780
                   : kind < 9 ? 0x800 + random() % 0xF800
                              : 0x10000 + random() % 0x100000;
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      if (c < 0x10000) {
        utf16 += static_cast<char16_t>(c);
      } else {
        utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    std::vector<OnigUChar> bytes = Transcode(utf16).bytes;
    for (size_t cut = 0; cut <= bytes.size(); cut++) {
      bool boundary = cut == bytes.size() || (bytes[cut] & 0xC0) != 0x80;
      for (const Validator& v : validators) {
        Check(v.validate(bytes.data(), cut) == boundary,
              std::string(v.name) + ": random text cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
      }
    }
    for (int k = 0; k < 20 && !bytes.empty(); k++) {
      std::vector<OnigUChar> corrupt = bytes;
      size_t at = random() % corrupt.size();
      corrupt[at] = random() % 2 ? replacements[random() % sizeof replacements] : static_cast<OnigUChar>(random());
      CompareWithScalar(vectors, corrupt, at, at + 1, "random text with one byte replaced");
    }
  }
}

void TestCharLength() {
  std::u16string pair = u"\U0001F600";
  std::u16string loneHigh(1, 0xD800);
  const OnigUChar* p = reinterpret_cast<const OnigUChar*>(pair.data());
  const OnigUChar* h = reinterpret_cast<const OnigUChar*>(loneHigh.data());
  Check(CharLength(p, p + 4, false) == 4, "UTF-16 pair is one character");
  Check(CharLength(p, p + 2, false) == 2, "UTF-16 pair cut by the end is one unit");
  Check(CharLength(h, h + 2, false) == 2, "UTF-16 lone high surrogate is one unit");
  const OnigUChar utf8[] = {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80};
  const struct {
    size_t at;
    size_t end;
    size_t length;
  } utf8Cases[] = {{0, 10, 1}, {1, 10, 2}, {3, 10, 3}, {6, 10, 4}, {6, 8, 2}, {3, 4, 1}};
  for (const auto& c : utf8Cases) {
    Check(CharLength(utf8 + c.at, utf8 + c.end, true) == c.length,
          "UTF-8 length at " + std::to_string(c.at) + " before " + std::to_string(c.end));
  }
}

void TestEngineText() {
  std::u16string wellFormed = u"ab\U0001F600";
  EngineText inPlace;
  Check(inPlace.assign(Units(wellFormed), wellFormed.size()), "well-formed text is taken");
  Check(inPlace.begin() == reinterpret_cast<const OnigUChar*>(wellFormed.data()), "well-formed text stays in place");

  std::u16string cut = u"ab" + std::u16string(1, 0xD83D);
  EngineText copied;
  Check(copied.assign(Units(cut), cut.size()), "text ending in a high surrogate is taken");
  jchar last;
  std::memcpy(&last, copied.end() - 2, 2);
  jchar after;
  std::memcpy(&after, copied.end(), 2);
  Check(copied.begin() != reinterpret_cast<const OnigUChar*>(cut.data()) && last == 0xD83D && after == 0,
        "a final high surrogate is kept in a zero-padded copy");
  Check(cut.back() == 0xD83D, "the caller's text is left alone");

  jchar owned[3 + EngineText::kPadding] = {'x', 'y', 0xDBFF};
  EngineText ownedText;
  ownedText.assignOwned(owned, 3);
  Check(ownedText.begin() == reinterpret_cast<const OnigUChar*>(owned) && owned[2] == 0xDBFF &&
            ownedText.at(3) == ownedText.end(),
        "an owned buffer is taken in place, unchanged");
}

void TestIntBuffer() {
  IntBuffer buffer;
  bool pushed = true;
  for (jint i = 0; i < 100000; i++) pushed = pushed && buffer.push(i * 7);
  bool same = pushed && buffer.size() == 100000;
  for (size_t i = 0; same && i < buffer.size(); i++) same = buffer.data()[i] == static_cast<jint>(i * 7);
  Check(same, "the buffer keeps every value through its growth");
}

// The copy checked piece by piece gives the whole-span check's answer, wherever a piece ends: in a
// character, just after one, inside a run of continuation bytes, and on short subjects kept inline.
void TestCopyCheckedUtf8() {
  const std::string euro = "\xE2\x82\xAC";
  const std::string emoji = "\xF0\x9F\x98\x80";
  size_t piece = vexmar::kCheckedPiece;
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::vector<Case> cases;
  for (size_t shift = 0; shift <= 4; shift++) {
    std::string before(piece - shift, 'a');
    cases.push_back({"euro ending " + std::to_string(shift) + " before a piece's end", before + euro + "b"});
    cases.push_back({"emoji ending " + std::to_string(shift) + " before a piece's end", before + emoji});
    cases.push_back({"cut lead " + std::to_string(shift) + " before a piece's end", before + "\xE2\x82" + "bb"});
    cases.push_back({"four continuations " + std::to_string(shift) + " before a piece's end",
                     before + "\xF0\x9F\x98\x80\x80" + "b"});
  }
  cases.push_back({"a lead at the very end of three pieces", std::string(3 * piece - 1, 'a') + "\xE0"});
  cases.push_back({"valid over three pieces", std::string(3 * piece - 2, 'a') + "\xC3\xA9"});
  cases.push_back({"short, valid", "caf\xC3\xA9"});
  cases.push_back({"short, cut", "caf\xC3"});
  cases.push_back({"empty", ""});
  for (const Case& c : cases) {
    const OnigUChar* source = reinterpret_cast<const OnigUChar*>(c.bytes.data());
    bool want = vexmar::IsValidUtf8(source, c.bytes.size());
    vexmar::CheckedBytes copy;
    vexmar::CheckedBytes::Result result = copy.fill(
        c.bytes.size(), [&](OnigUChar* to, size_t from, size_t count) { std::memcpy(to, source + from, count); });
    Check(result == (want ? vexmar::CheckedBytes::kOk : vexmar::CheckedBytes::kIllFormed), c.name + ": the answer");
    // An ill-formed copy may stop at the piece where it fails; it is never searched.
    Check(!want || (static_cast<size_t>(copy.end() - copy.begin()) == c.bytes.size() &&
                    std::equal(copy.begin(), copy.end(), source)),
          c.name + ": the copy");
  }
}


// The engine's searches in the encoding of Java text, in both byte orders: a lone surrogate is one
// character that matches only itself, as java.util.regex has it; pairs and everything else read
// as in the engine's own UTF-16.
template <bool kLittle>
void TestUtf16EncodingSearches(const char* order) {
  OnigEncoding enc = vexmar::Utf16Encoding<kLittle>::Get();
  OnigEncoding encodings[] = {enc};
  Check(onig_initialize(encodings, 1) == ONIG_NORMAL, std::string(order) + ": the engine takes the encoding");
  auto bytes = [](const std::u16string& text) {
    std::vector<OnigUChar> out;
    for (char16_t unit : text) {
      out.push_back(static_cast<OnigUChar>(kLittle ? unit & 0xFF : unit >> 8));
      out.push_back(static_cast<OnigUChar>(kLittle ? unit >> 8 : unit & 0xFF));
    }
    return out;
  };
  const std::u16string high(1, 0xD800);
  const std::u16string high2(1, 0xD801);
  const std::u16string low(1, 0xDC00);
  struct Case {
    const char* name;
    std::u16string pattern;
    std::u16string subject;
    std::vector<int> bounds;  // unit offsets of every group, or empty for no match
  };
  const std::vector<Case> cases = {
      {"a dot takes a lone high surrogate alone", u".", high + u"a", {0, 1}},
      {"groups never split a pair after a lone surrogate", u"(.)([^a])xyz", high2 + u"\U00010000xyz",
       {0, 6, 0, 1, 1, 3}},
      {"a negated class takes a lone surrogate", u"[^\U000103FFcd]at", high + u"at", {0, 3}},
      {"a class of a lone high surrogate matches it", u"x[\\x{D800}]", u"x" + high, {0, 2}},
      {"... and not the replacement character", u"[\\x{D800}]", u"x\uFFFD", {}},
      {"... nor the first half of a pair", u"[\\x{D800}]", u"\U00010000", {}},
      {"the replacement character is not a lone surrogate", u"\uFFFD", u"x" + high, {}},
      {"a class of lone high surrogates", u"[\\x{D800}-\\x{DBFF}]+", u"a" + high + high2 + u"\U00010000", {1, 3}},
      {"a lone high surrogate before a letter", u"(?i)[\\x{D800}]A", high + u"a", {0, 2}},
      {"a lone low surrogate", low + u"$", u"a" + low, {1, 2}},
      {"a dot takes a pair whole", u".$", u"\U0001F600", {0, 2}},
      {"a lone surrogate is a class of its own", u"\\p{Cs}+", u"a" + low + high + u"b", {1, 3}},
      {"callouts by name", u"(*FAIL)|b", u"ab", {1, 2}},
  };
  // A string of a pattern never holds a lone high surrogate (the engine would read past its copy of
  // the string); a class of one is the way to write it.
  const std::vector<std::u16string> refused = {high, u"x" + high, high + u"x", u"\\x{D800}", u"(?i)" + high + u"A",
                                               u"[" + high + u"]"};
  for (const std::u16string& text : refused) {
    std::vector<OnigUChar> pattern = bytes(text);
    pattern.resize(pattern.size() + 2 * EngineText::kPadding, 0);
    OnigRegex regex = nullptr;
    OnigErrorInfo info{};
    int rc = onig_new(&regex, pattern.data(), pattern.data() + 2 * text.size(), ONIG_OPTION_NONE, enc,
                      ONIG_SYNTAX_ONIGURUMA, &info);
    Check(rc == ONIGERR_INVALID_WIDE_CHAR_VALUE, std::string(order) + ": a lone high surrogate in a string is refused (" +
                                                     std::to_string(rc) + ")");
    if (rc == ONIG_NORMAL) onig_free(regex);
  }
  for (const Case& c : cases) {
    std::string name = std::string(order) + ": " + c.name;
    std::vector<OnigUChar> pattern = bytes(c.pattern);
    std::vector<OnigUChar> subject = bytes(c.subject);
    subject.resize(subject.size() + 2 * EngineText::kPadding, 0);  // as EngineText pads
    const OnigUChar* end = subject.data() + 2 * c.subject.size();
    OnigRegex regex = nullptr;
    OnigErrorInfo info{};
    int rc = onig_new(&regex, pattern.data(), pattern.data() + pattern.size(), ONIG_OPTION_NONE, enc,
                      ONIG_SYNTAX_ONIGURUMA, &info);
    Check(rc == ONIG_NORMAL, name + ": compiles (" + std::to_string(rc) + ")");
    if (rc != ONIG_NORMAL) continue;
    OnigRegion* region = onig_region_new();
    long at = onig_search(regex, subject.data(), end, subject.data(), end, region, ONIG_OPTION_NONE);
    std::vector<int> bounds;
    if (at >= 0) {
      for (int g = 0; g < region->num_regs; g++) {
        bounds.push_back(static_cast<int>(region->beg[g] / 2));
        bounds.push_back(static_cast<int>(region->end[g] / 2));
      }
    }
    Check(bounds == c.bounds, name);
    onig_region_free(region, 1);
    onig_free(regex);
  }
  onig_end();
}

}  // namespace

int main() {
  TestRoundTrips();
  TestDenseAgainstReference(false);
  TestDenseAgainstReference(true);
  TestLoneSurrogatesAndMarks();
  TestReassigned();
  TestValidUtf8();
  TestValidUtf8Exhaustive();
  TestValidUtf8Random();
  TestCharLength();
  TestEngineText();
  TestIntBuffer();
  TestCopyCheckedUtf8();
  TestUtf16EncodingSearches<true>("little-endian");
  TestUtf16EncodingSearches<false>("big-endian");
  return Report("text tests");
}
