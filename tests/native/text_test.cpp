// Table tests of the library's JNI-free text code (src/vexmar_text.h), run by CTest without a JVM:
// transcoding against a plain reference, the mark offset, the checkpoints, the index cursor in every
// direction, character lengths, the engine text's end rule and the growing buffer.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vexmar_text.h"

using vexmar::CharLength;
using vexmar::EngineText;
using vexmar::IntBuffer;
using vexmar::Utf8IndexCursor;
using vexmar::Utf8Text;

namespace {

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (!ok) {
    failures++;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  }
}

// The reference: UTF-8 of well-formed UTF-16, and the byte offset of every char index (a low
// surrogate's index has no offset of its own and gets -1).
struct Reference {
  std::vector<OnigUChar> bytes;
  std::vector<long> offsetOfIndex;
};

Reference Transcode(const std::u16string& text) {
  Reference r;
  for (size_t i = 0; i < text.size(); i++) {
    r.offsetOfIndex.push_back(static_cast<long>(r.bytes.size()));
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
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

void TestIllFormed() {
  struct Case {
    const char* name;
    std::u16string text;
    size_t mark;
  };
  const std::vector<Case> cases = {
      {"lone high at the end", u"abc" + std::u16string(1, 0xD800), 0},
      {"lone high before a letter", u"a" + std::u16string(1, 0xD800) + u"b", 0},
      {"lone low", u"ab" + std::u16string(1, 0xDC00), 0},
      {"mark between the halves of a pair", u"a\U0001F600b", 2},
      {"lone high after an ASCII block", std::u16string(16, u'x') + std::u16string(1, 0xDBFF), 0},
  };
  for (const Case& c : cases) {
    Utf8Text utf8;
    Check(utf8.assign(Units(c.text), c.text.size(), c.mark, true) == Utf8Text::kIllFormed, c.name);
    if (c.mark != 0) continue;
    // Replaced instead: each lone surrogate becomes U+FFFD, three bytes for its one unit.
    Utf8Text lenient;
    bool ok = lenient.assign(Units(c.text), c.text.size(), 0, true, true) == Utf8Text::kOk && lenient.replacedSurrogates();
    std::u16string replaced = c.text;
    for (char16_t& u : replaced) {
      if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    }
    Reference ref = Transcode(replaced);
    ok = ok && std::vector<OnigUChar>(lenient.begin(), lenient.end()) == ref.bytes;
    for (size_t i = 0; ok && i <= replaced.size(); i++) ok = static_cast<long>(lenient.byteOffsetOf(i)) == ref.offsetOfIndex[i];
    Check(ok, std::string(c.name) + ": replaced by U+FFFD");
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
  };
  for (const Case& c : cases) {
    Check(vexmar::IsValidUtf8(reinterpret_cast<const OnigUChar*>(c.bytes.data()), c.bytes.size()) == c.valid, c.name);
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
  Check(copied.begin() != reinterpret_cast<const OnigUChar*>(cut.data()) && last == 0xFFFD && after == 0,
        "a final high surrogate reads as U+FFFD in a zero-padded copy");
  Check(cut.back() == 0xD83D, "the caller's text is left alone");

  jchar owned[3 + EngineText::kPadding] = {'x', 'y', 0xDBFF};
  EngineText ownedText;
  ownedText.assignOwned(owned, 3);
  Check(owned[2] == 0xFFFD && ownedText.at(3) == ownedText.end(), "an owned buffer is changed in place");
}

void TestIntBuffer() {
  IntBuffer buffer;
  bool pushed = true;
  for (jint i = 0; i < 100000; i++) pushed = pushed && buffer.push(i * 7);
  bool same = pushed && buffer.size() == 100000;
  for (size_t i = 0; same && i < buffer.size(); i++) same = buffer.data()[i] == static_cast<jint>(i * 7);
  Check(same, "the buffer keeps every value through its growth");
}

}  // namespace

int main() {
  TestRoundTrips();
  TestIllFormed();
  TestValidUtf8();
  TestCharLength();
  TestEngineText();
  TestIntBuffer();
  if (failures != 0) {
    std::fprintf(stderr, "%d failures\n", failures);
    return 1;
  }
  std::printf("text tests passed\n");
  return 0;
}
