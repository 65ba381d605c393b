// Replays tokenizer traces (trace-format.mjs) on Oniguruma called from C, with the scanning
// algorithm of vexmar's OnigScanner: each subject converted once to UTF-8, a per-pattern cache of
// the last search (reused on the same subject from an earlier or equal position while its match
// starts at or after the position, or when it found nothing; never for patterns with \G), the
// earliest match wins, lowest index on a tie, and the loop stops at a match at the position.
//
//   tokenizer-replay TRACE_DIR WARMUP REPS [--explain MISMATCH_FILE] [--strategies LIST] LANG...
//
// The loop, "hybrid" and "adaptive" are the library's own code (src/vexmar_scanner.h), run on the
// replayer's compiled patterns. --strategies (comma-separated, default loop) answers the calls
// otherwise too, to compare with
// that loop: "position" and "regex", the engine's regex set (onig_regset_search) over all of a
// scanner's patterns, led by position or by regex, searched afresh on every call; "hybrid": the
// cached loop, with one position-led set search for the patterns with \G and without \K when there
// are two or more; "adaptive", what vexmar's OnigScanner does now: per scanner, hybrid or the
// position-led set, whichever its chooser (src/vexmar_strategy.h) finds faster on the calls
// themselves; hybrid alone when a pattern holds \K (run.sh replays with it). Several
// strategies run round-robin, one replay each per round, and each line gets the median of
// its per-round ratios to the loop and the number of calls it answers otherwise than the loop.
//
// One JSON line per language (per strategy with --strategies) on stdout. The first run checks
// every answer against the trace; each disagreement is classified, and searched again without the cache, by the engine on UTF-8
// and on UTF-16, to tell the engine's answer from the scanner's. --explain does the same for the
// disagreements another replayer wrote (lines "lang call index start end ..." ; index -1: none).
#include <oniguruma.h>

#include "vexmar_scanner.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Engine searches counted while `countingSearches` is set: the build links the replayer with
// -Wl,--wrap for onig_search and onig_regset_search (tokenizer/CMakeLists.txt), so that the
// library's scanner code, compiled in here, is counted without counting anything itself.
uint64_t engineSearches = 0;
bool countingSearches = false;

extern "C" {
int __real_onig_search(OnigRegex, const OnigUChar*, const OnigUChar*, const OnigUChar*, const OnigUChar*, OnigRegion*,
                       OnigOptionType);
int __real_onig_regset_search(OnigRegSet*, const OnigUChar*, const OnigUChar*, const OnigUChar*, const OnigUChar*,
                              OnigRegSetLead, OnigOptionType, int*);

int __wrap_onig_search(OnigRegex reg, const OnigUChar* str, const OnigUChar* end, const OnigUChar* start,
                       const OnigUChar* range, OnigRegion* region, OnigOptionType option) {
  if (countingSearches) engineSearches++;
  return __real_onig_search(reg, str, end, start, range, region, option);
}

int __wrap_onig_regset_search(OnigRegSet* set, const OnigUChar* str, const OnigUChar* end, const OnigUChar* start,
                              const OnigUChar* range, OnigRegSetLead lead, OnigOptionType option, int* rmatch_pos) {
  if (countingSearches) engineSearches++;
  return __real_onig_regset_search(set, str, end, start, range, lead, option, rmatch_pos);
}
}

namespace {

[[noreturn]] void die(const std::string& msg) {
  std::fprintf(stderr, "tokenizer-replay: %s\n", msg.c_str());
  std::exit(2);
}

enum : uint8_t { END = 0, SCANNER = 1, TEXT = 2, STRING = 3, DISPOSE = 4, CALL = 5 };

struct Event {
  uint8_t kind;
  uint32_t a;    // scanner (call) or onig string id (string, dispose)
  uint32_t b;    // onig string id (call) or text id (string)
  uint32_t pos;  // UTF-16 position (call)
  int32_t index; // recorded answer, -1: none
  uint32_t capOff, capCount;  // recorded groups: caps[capOff .. capOff + 2 * capCount)
};

struct Trace {
  std::vector<std::vector<std::u16string>> scanners;
  std::vector<std::u16string> texts;
  std::vector<Event> events;
  std::vector<int32_t> caps;
  size_t calls = 0;
};

// gzip is on every Debian system; reading through it spares the build a zlib dependency.
std::vector<unsigned char> gunzip(const std::string& path) {
  if (path.find('\'') != std::string::npos) die("no quotes in trace paths: " + path);
  FILE* f = popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (!f) die("cannot run gzip for " + path);
  std::vector<unsigned char> out;
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  if (pclose(f) != 0) die("cannot read " + path);
  return out;
}

Trace readTrace(const std::string& path) {
  std::vector<unsigned char> b = gunzip(path);
  static const char magic[] = "VXTRACE1\n";
  size_t p = sizeof magic - 1;
  if (b.size() < p || std::memcmp(b.data(), magic, p) != 0) die(path + ": not a trace");
  auto uint = [&]() -> uint64_t {
    uint64_t v = 0;
    int shift = 0;
    for (;;) {
      if (p >= b.size()) die(path + ": truncated");
      unsigned char c = b[p++];
      v |= uint64_t(c & 0x7f) << shift;
      if (!(c & 0x80)) return v;
      shift += 7;
    }
  };
  auto units = [&]() {
    uint64_t n = uint();
    if (p + 2 * n > b.size()) die(path + ": truncated text");
    std::u16string s(n, u'\0');
    for (uint64_t i = 0; i < n; i++) s[i] = char16_t(b[p + 2 * i] | (b[p + 2 * i + 1] << 8));
    p += 2 * n;
    return s;
  };
  Trace t;
  uint32_t strings = 0;
  for (;;) {
    if (p >= b.size()) die(path + ": no end record");
    uint8_t tag = b[p++];
    if (tag == END) break;
    Event e{};
    e.kind = tag;
    switch (tag) {
      case SCANNER: {
        uint64_t n = uint();
        std::vector<std::u16string> pats;
        for (uint64_t i = 0; i < n; i++) pats.push_back(units());
        t.scanners.push_back(std::move(pats));
        continue;
      }
      case TEXT: t.texts.push_back(units()); continue;
      case STRING: e.a = strings++; e.b = uint32_t(uint()); break;
      case DISPOSE: e.a = uint32_t(uint()); break;
      case CALL: {
        e.a = uint32_t(uint());
        e.b = uint32_t(uint());
        e.pos = uint32_t(uint());
        e.index = int32_t(uint()) - 1;
        if (e.index >= 0) {
          e.capCount = uint32_t(uint());
          e.capOff = uint32_t(t.caps.size());
          for (uint32_t i = 0; i < 2 * e.capCount; i++) t.caps.push_back(int32_t(uint()) - 1);
        }
        t.calls++;
        break;
      }
      default: die(path + ": bad tag");
    }
    t.events.push_back(e);
  }
  return t;
}

// UTF-16 to UTF-8 as vscode-oniguruma does it: a lone surrogate becomes three bytes of its own.
std::string toUtf8(const std::u16string& s, std::vector<uint32_t>* u16to8, std::vector<uint32_t>* u8to16) {
  std::string out;
  out.reserve(s.size());
  if (u16to8) u16to8->assign(s.size() + 1, 0);
  if (u8to16) u8to16->clear();
  for (size_t i = 0; i < s.size(); i++) {
    uint32_t c = s[i];
    bool pair = false;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      pair = true;
    }
    size_t at = out.size();
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
    if (u16to8) {
      (*u16to8)[i] = uint32_t(at);
      if (pair) (*u16to8)[i + 1] = uint32_t(at);
    }
    if (u8to16)
      for (size_t k = at; k < out.size(); k++) u8to16->push_back(uint32_t(i));
    if (pair) i++;
  }
  if (u16to8) (*u16to8)[s.size()] = uint32_t(out.size());
  if (u8to16) u8to16->push_back(uint32_t(s.size()));
  return out;
}

// A subject converted once; the tables exist only for a line that is not all ASCII.
struct Subject {
  uint32_t uid = 0;
  std::string utf8;
  bool ascii = true;
  std::vector<uint32_t> u16to8, u8to16;

  // Every subject made gets an identity of its own, in later runs too, as a new OnigString does.
  void assign(const std::u16string& s) {
    static uint32_t made = 0;
    uid = made++;
    ascii = std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
    if (ascii) {
      utf8.assign(s.begin(), s.end());
      u16to8.clear();
      u8to16.clear();
    } else {
      utf8 = toUtf8(s, &u16to8, &u8to16);
    }
  }
  int to8(uint32_t pos) const {
    if (ascii) return int(std::min<size_t>(pos, utf8.size()));
    return int(u16to8[std::min<size_t>(pos, u16to8.size() - 1)]);
  }
  int to16(int byte) const { return ascii || byte < 0 ? byte : int(u8to16[size_t(byte)]); }
};

// As vexmar's OnigScanner decides it: any "\\G" in the source, escaped backslash or not.
bool hasG(const std::u16string& p) { return p.find(u"\\G") != std::u16string::npos; }

// The scanner's syntax by default: the engine's own, as vexmar's OnigScanner and VS Code use it.
regex_t* compile(const std::string& pat, OnigEncoding enc, std::string* error, OnigSyntaxType* syntax = ONIG_SYNTAX_ONIGURUMA) {
  regex_t* re = nullptr;
  OnigErrorInfo einfo;
  int r = onig_new(&re, reinterpret_cast<const UChar*>(pat.data()), reinterpret_cast<const UChar*>(pat.data() + pat.size()),
                   ONIG_OPTION_CAPTURE_GROUP, enc, syntax, &einfo);
  if (r != ONIG_NORMAL) {
    UChar msg[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(msg, r, &einfo);
    if (error) *error = reinterpret_cast<char*>(msg);
    return nullptr;
  }
  return re;
}

void checkOnig(int r, const char* what) {
  if (r == ONIG_NORMAL) return;
  UChar msg[ONIG_MAX_ERROR_MESSAGE_LEN];
  onig_error_code_to_str(msg, r);
  die(std::string(what) + ": " + reinterpret_cast<char*>(msg));
}

enum class Strategy { LOOP, POSITION_LEAD, REGEX_LEAD, HYBRID, ADAPTIVE };
const char* const strategyNames[] = {"loop", "position", "regex", "hybrid", "adaptive"};

// The engine's regex set over some of a scanner's patterns (its own copies: the set frees them).
struct RegSet {
  OnigRegSet* set = nullptr;
  std::vector<int> index;  // position in the set -> pattern index

  RegSet(const std::vector<std::u16string>& sources, const std::vector<bool>* only) {
    std::vector<regex_t*> res;
    for (size_t i = 0; i < sources.size(); i++) {
      if (only && !(*only)[i]) continue;
      regex_t* re = compile(toUtf8(sources[i], nullptr, nullptr), ONIG_ENCODING_UTF8, nullptr);
      if (!re) continue;
      res.push_back(re);
      index.push_back(int(i));
    }
    checkOnig(onig_regset_new(&set, int(res.size()), res.data()), "onig_regset_new");
  }
  ~RegSet() { onig_regset_free(set); }
  RegSet(const RegSet&) = delete;
  RegSet& operator=(const RegSet&) = delete;

  // The set's earliest match from start (ties: lowest index) as a pattern index, -1 for none; at
  // and region say where and what it matched. Always to the end: the set's range bounds the match
  // too, not only where it may start.
  int search(const UChar* begin, const UChar* end, int start, OnigRegSetLead lead, int* at, const OnigRegion** region) {
    int r = onig_regset_search(set, begin, end, begin + start, end, lead, ONIG_OPTION_NONE, at);
    if (r == ONIG_MISMATCH) return -1;
    if (r < 0) checkOnig(r, "onig_regset_search");
    *region = onig_regset_get_region(set, r);
    return index[size_t(r)];
  }
};

struct Answer {
  int index = -1;
  std::vector<int> caps;  // UTF-16 start, end per group; -1: not set
  bool operator==(const Answer& o) const { return index == o.index && (index < 0 || caps == o.caps); }
};

struct Scanner {
  std::vector<regex_t*> res;        // the grammar's patterns; null: refused by the engine, never matches
  std::vector<bool> broken;
  std::vector<int> index;           // the library scanner's entry -> pattern index
  std::unique_ptr<RegSet> all;      // every pattern, for the position- and regex-led strategies
  // The library's scanner twice over the same patterns: without regex sets (the loop) and with
  // them (hybrid, and adaptive's chooser).
  std::vector<vexmar::ScannerEntry> loopEntries, setEntries;
  vexmar::Scanner loop{}, withSets{};
  const OnigRegion* won = nullptr;  // the last answer's groups, in bytes

  Scanner(const std::vector<std::u16string>& sources, bool sets) {
    for (size_t i = 0; i < sources.size(); i++) {
      std::string err;
      regex_t* re = compile(toUtf8(sources[i], nullptr, nullptr), ONIG_ENCODING_UTF8, &err);
      res.push_back(re);
      broken.push_back(re == nullptr);
      if (re == nullptr) continue;
      // As vexmar's OnigScanner marks a pattern: any "\\G" or "\\K" in the source.
      vexmar::ScannerEntry entry{};
      entry.regex = re;
      vexmar::SetPatternKind(entry, hasG(sources[i]), sources[i].find(u"\\K") != std::u16string::npos);
      entry.from = -1;
      entry.start = -1;
      entry.at = -1;
      index.push_back(int(i));
      loopEntries.push_back(entry);
      setEntries.push_back(entry);
    }
    init(loop, loopEntries, false);
    init(withSets, setEntries, sets);
    if (sets) all = std::make_unique<RegSet>(sources, nullptr);
  }
  static void init(vexmar::Scanner& sc, std::vector<vexmar::ScannerEntry>& entries, bool sets) {
    for (auto& entry : entries) {
      entry.region = onig_region_new();
      if (!sets) entry.inSet = false;
    }
    sc.count = entries.size();
    sc.entries = entries.data();
    sc.subjectId = UINT64_MAX;
    if (sets && !vexmar::MakeRegexSets(sc)) die("out of memory");
  }
  ~Scanner() {
    for (vexmar::Scanner* sc : {&loop, &withSets}) {
      if (sc->set) vexmar::FreeRegexSet(sc->set);
      if (sc->allSet) vexmar::FreeRegexSet(sc->allSet);
      std::free(sc->setPatterns);
      for (size_t i = 0; i < sc->count; i++) onig_region_free(sc->entries[i].region, 1);
    }
    for (regex_t* re : res)
      if (re) onig_free(re);
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  // Returns the winning pattern, -1 for none; won holds its byte bounds.
  int find(const Subject& s, uint32_t pos16, Strategy how) {
    const int pos = s.to8(pos16);
    const auto* begin = reinterpret_cast<const UChar*>(s.utf8.data());
    const auto* end = begin + s.utf8.size();
    if (how == Strategy::POSITION_LEAD || how == Strategy::REGEX_LEAD) {
      int at;
      return all->search(begin, end, pos, how == Strategy::POSITION_LEAD ? ONIG_REGSET_POSITION_LEAD : ONIG_REGSET_REGEX_LEAD, &at, &won);
    }
    vexmar::Scanner& sc = how == Strategy::LOOP ? loop : withSets;
    vexmar::UseSubject(sc, s.uid);
    OnigRegion* region = nullptr;
    const int best = how == Strategy::ADAPTIVE ? vexmar::FindFirst(sc, begin, end, pos, &region)
                                               : vexmar::ScanPatterns(sc, true, begin, end, pos, nullptr, nullptr, &region);
    if (best < -1) checkOnig(best, "onig_search");
    if (best < 0) return -1;
    won = region;
    return index[size_t(best)];
  }

  Answer answer(const Subject& s, int best) const {
    Answer a;
    a.index = best;
    if (best >= 0) {
      const OnigRegion* r = won;
      for (int g = 0; g < r->num_regs; g++) {
        a.caps.push_back(s.to16(r->beg[g]));
        a.caps.push_back(s.to16(r->end[g]));
      }
    }
    return a;
  }
};

// A scanner's patterns compiled once more, for searching without any cache: the engine's own
// answer, on UTF-8 or UTF-16 text, in Ruby or another syntax. A refused pattern is null.
struct Uncached {
  bool utf16;
  std::vector<regex_t*> res;

  Uncached(const std::vector<std::u16string>& sources, bool utf16_, OnigSyntaxType* syntax) : utf16(utf16_) {
    for (const auto& src : sources) {
      std::string pat;
      if (utf16) {
        for (char16_t c : src) {
          pat += char(c & 0xFF);
          pat += char(c >> 8);
        }
      } else {
        pat = toUtf8(src, nullptr, nullptr);
      }
      res.push_back(compile(pat, utf16 ? ONIG_ENCODING_UTF16_LE : ONIG_ENCODING_UTF8, nullptr, syntax));
    }
  }
  ~Uncached() {
    for (regex_t* re : res)
      if (re) onig_free(re);
  }
  Uncached(const Uncached&) = delete;
  Uncached& operator=(const Uncached&) = delete;

  Answer find(const std::u16string& text, uint32_t pos16) const {
    Answer a;
    int bestStart = INT_MAX;
    std::vector<uint32_t> u16to8, u8to16;
    std::string subject = utf16 ? std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size())
                                : toUtf8(text, &u16to8, &u8to16);
    int pos = utf16 ? int(2 * pos16) : int(u16to8[std::min<size_t>(pos16, text.size())]);
    auto to16 = [&](int byte) { return byte < 0 ? -1 : utf16 ? byte / 2 : int(u8to16[size_t(byte)]); };
    const auto* begin = reinterpret_cast<const UChar*>(subject.data());
    const auto* end = begin + subject.size();
    OnigRegion* region = onig_region_new();
    for (size_t i = 0; i < res.size(); i++) {
      if (!res[i]) continue;
      if (onig_search(res[i], begin, end, begin + pos, end, region, ONIG_OPTION_NONE) >= 0 && region->beg[0] < bestStart) {
        bestStart = region->beg[0];
        a.index = int(i);
        a.caps.clear();
        for (int g = 0; g < region->num_regs; g++) {
          a.caps.push_back(to16(region->beg[g]));
          a.caps.push_back(to16(region->end[g]));
        }
      }
      if (a.index >= 0 && bestStart == pos) break;
    }
    onig_region_free(region, 1);
    return a;
  }
};

Answer recorded(const Trace& t, const Event& e) {
  Answer a;
  a.index = e.index;
  if (e.index >= 0) a.caps.assign(t.caps.begin() + e.capOff, t.caps.begin() + e.capOff + 2 * e.capCount);
  return a;
}

std::string kindOf(const Answer& want, const Answer& got, int lineLen) {
  if (want.index < 0) return "a match where the trace has none";
  if (got.index < 0) return "no match where the trace has one";
  if (want.index != got.index) return "another pattern";
  if (want.caps.size() != got.caps.size()) return "another group count";
  bool endOfLine = true, zero = true;
  for (size_t g = 0; g < want.caps.size(); g += 2) {
    int ws = want.caps[g], we = want.caps[g + 1], gs = got.caps[g], ge = got.caps[g + 1];
    if (ws == gs && we == ge) continue;
    bool wantUnset = (ws == -1 && we == -1) || (ws == lineLen && we == lineLen);
    if (!(gs == -1 && ge == -1 && ws == lineLen && we == lineLen)) endOfLine = false;
    if (!(gs == 0 && ge == 0 && wantUnset)) zero = false;
  }
  if (endOfLine) return "unset group: -1 here, end of line in the trace (non-ASCII line)";
  if (zero) return "unset group: 0-0 here (as TM4E reads one), unset or end of line in the trace";
  return "other group bounds";
}

std::string show(const Answer& a) {
  if (a.index < 0) return "none";
  std::string s = "#" + std::to_string(a.index);
  for (size_t g = 0; g < a.caps.size(); g += 2) s += " " + std::to_string(a.caps[g]) + "-" + std::to_string(a.caps[g + 1]);
  return s;
}

std::string json(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o += '\\', o += char(c);
    else if (c < 0x20) { char b[8]; std::snprintf(b, sizeof b, "\\u%04x", c); o += b; }
    else o += char(c);
  }
  return o + "\"";
}

// Disagreements by kind, with the first example of each and what the engine says uncached.
struct Kinds {
  struct Kind { size_t count = 0; std::string example; };
  std::map<std::string, Kind> kinds;
  size_t total = 0;
  // Per scanner: UTF-8, UTF-16, UTF-8 in Ruby syntax.
  std::map<uint32_t, std::unique_ptr<Uncached>[3]> uncached;

  void add(const Trace& t, const Event& e, const std::u16string& text, const Answer& want, const Answer& got) {
    total++;
    const auto& sources = t.scanners[e.a];
    auto& sets = uncached[e.a];
    if (!sets[0]) {
      sets[0] = std::make_unique<Uncached>(sources, false, ONIG_SYNTAX_ONIGURUMA);
      sets[1] = std::make_unique<Uncached>(sources, true, ONIG_SYNTAX_ONIGURUMA);
      sets[2] = std::make_unique<Uncached>(sources, false, ONIG_SYNTAX_RUBY);
    }
    Answer u8 = sets[0]->find(text, e.pos), u16 = sets[1]->find(text, e.pos), ruby = sets[2]->find(text, e.pos);
    auto says = [&](const Answer& a) { return a == want ? "the trace" : a == got ? "the replay" : "neither"; };
    std::string refused;
    if (want.index >= 0 && want.index != got.index && !sets[0]->res[size_t(want.index)]) {
      std::string err;
      compile(toUtf8(sources[size_t(want.index)], nullptr, nullptr), ONIG_ENCODING_UTF8, &err);
      refused = " (the trace's pattern does not compile in the scanner's syntax: " + err + ")";
    }
    std::string k = kindOf(want, got, int(text.size())) + refused + "; uncached UTF-8 agrees with " + says(u8) + ", UTF-16 with " + says(u16) +
                    ", UTF-8 in Ruby syntax with " + says(ruby);
    Kind& kind = kinds[k];
    if (kind.count++ == 0) {
      std::string line = toUtf8(text, nullptr, nullptr);
      if (line.size() > 160) line = line.substr(0, 160) + "...";
      std::string pattern = got.index >= 0 ? toUtf8(sources[size_t(got.index)], nullptr, nullptr) : want.index >= 0 ? toUtf8(sources[size_t(want.index)], nullptr, nullptr) : "";
      if (pattern.size() > 160) pattern = pattern.substr(0, 160) + "...";
      kind.example = "{\"scanner\":" + std::to_string(e.a) + ",\"pos\":" + std::to_string(e.pos) + ",\"line\":" + json(line) +
                     ",\"pattern\":" + json(pattern) + ",\"trace\":" + json(show(want)) + ",\"replay\":" + json(show(got)) +
                     ",\"utf8\":" + json(show(u8)) + ",\"utf16\":" + json(show(u16)) + ",\"utf8_ruby_syntax\":" + json(show(ruby)) + "}";
    }
  }
  std::string toJson() const {
    std::string o = "[";
    for (const auto& [k, v] : kinds) {
      if (o.size() > 1) o += ",";
      o += "{\"kind\":" + json(k) + ",\"count\":" + std::to_string(v.count) + ",\"example\":" + v.example + "}";
    }
    return o + "]";
  }
};

// What the first replay of a strategy checks: every answer against the trace (each disagreement
// classified) and, given the loop's answers, against those (or it records them when empty).
struct Check {
  Kinds kinds;
  std::vector<Answer>* loop = nullptr;
  size_t vsLoop = 0;
};

// One replay of the whole trace. The timed runs only sum the answers, so that none is optimised
// away; given a check, every answer is checked.
uint64_t replay(const Trace& t, std::vector<std::unique_ptr<Scanner>>& scanners, std::vector<Subject>& subjects,
                const std::vector<uint32_t>& textOf, Strategy how, Check* check) {
  uint64_t sum = 0;
  const bool recording = check && check->loop && check->loop->empty();
  size_t call = 0;
  for (const Event& e : t.events) {
    if (e.kind == STRING) {
      subjects[e.a].assign(t.texts[e.b]);
    } else if (e.kind == DISPOSE) {
      subjects[e.a].uid = UINT32_MAX;
    } else {
      Scanner& sc = *scanners[e.a];
      const Subject& s = subjects[e.b];
      int best = sc.find(s, e.pos, how);
      if (best >= 0) sum += uint64_t(best) + uint64_t(s.to16(sc.won->end[0]));
      if (check) {
        Answer got = sc.answer(s, best), want = recorded(t, e);
        countingSearches = false;  // a disagreement is searched again, uncached
        if (!(got == want)) check->kinds.add(t, e, t.texts[textOf[e.b]], want, got);
        countingSearches = true;
        if (recording) check->loop->push_back(got);
        else if (check->loop && !(got == (*check->loop)[call])) check->vsLoop++;
      }
      call++;
    }
  }
  return sum;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) die("usage: tokenizer-replay TRACE_DIR WARMUP REPS [--explain FILE] [--strategies LIST] LANG...");
  std::string dir = argv[1];
  int warmup = std::atoi(argv[2]), reps = std::atoi(argv[3]);
  int arg = 4;
  std::string explain;
  std::vector<Strategy> strategies{Strategy::LOOP};
  bool several = false;  // --strategies given: lines name their strategy
  while (arg < argc && std::strncmp(argv[arg], "--", 2) == 0) {
    std::string opt = argv[arg];
    if (arg + 1 >= argc) die(opt + " needs a value");
    std::string val = argv[arg + 1];
    arg += 2;
    if (opt == "--explain") {
      explain = val;
    } else if (opt == "--strategies") {
      several = true;
      strategies.clear();
      std::istringstream ls(val);
      for (std::string name; std::getline(ls, name, ',');) {
        auto* it = std::find_if(std::begin(strategyNames), std::end(strategyNames), [&](const char* n) { return name == n; });
        if (it == std::end(strategyNames)) die("unknown strategy " + name + " (loop, position, regex, hybrid)");
        strategies.push_back(Strategy(it - std::begin(strategyNames)));
      }
      if (strategies.empty()) die("--strategies needs at least one");
    } else {
      die("unknown option " + opt);
    }
  }
  const bool sets = std::any_of(strategies.begin(), strategies.end(), [](Strategy h) { return h != Strategy::LOOP; });
  const auto loopAt = std::find(strategies.begin(), strategies.end(), Strategy::LOOP) - strategies.begin();
  const bool withLoop = size_t(loopAt) < strategies.size();
  OnigEncoding encs[] = {ONIG_ENCODING_UTF8, ONIG_ENCODING_UTF16_LE};
  onig_initialize(encs, 2);
  for (; arg < argc; arg++) {
    std::string lang = argv[arg];
    Trace t = readTrace(dir + "/" + lang + ".trace.gz");
    std::vector<uint32_t> textOf;  // onig string id -> text id
    for (const Event& e : t.events)
      if (e.kind == STRING) textOf.push_back(e.b);

    if (!explain.empty()) {
      // Calls in trace order, to find the ones another replayer disagreed on.
      std::vector<const Event*> calls;
      for (const Event& e : t.events)
        if (e.kind == CALL) calls.push_back(&e);
      std::ifstream in(explain);
      Kinds kinds;
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string l;
        size_t call;
        Answer got;
        if (!(ls >> l >> call >> got.index) || l != lang) continue;
        for (int v; ls >> v;) got.caps.push_back(v);
        if (call >= calls.size()) die("call out of range in " + explain);
        const Event& e = *calls[call];
        kinds.add(t, e, t.texts[textOf[e.b]], recorded(t, e), got);
      }
      std::printf("{\"lang\":\"%s\",\"explained\":%zu,\"kinds\":%s}\n", lang.c_str(), kinds.total, kinds.toJson().c_str());
      continue;
    }

    std::vector<std::unique_ptr<Scanner>> scanners;
    size_t refused = 0;
    for (const auto& s : t.scanners) {
      scanners.push_back(std::make_unique<Scanner>(s, sets));
      refused += size_t(std::count(scanners.back()->broken.begin(), scanners.back()->broken.end(), true));
    }
    std::vector<Subject> subjects(textOf.size());

    double patternsPerCall = 0;
    for (const Event& e : t.events)
      if (e.kind == CALL) patternsPerCall += double(t.scanners[e.a].size());
    patternsPerCall /= double(std::max<size_t>(t.calls, 1));

    // The loop first, so that the others are compared with its answers.
    const size_t n = strategies.size();
    std::vector<size_t> order;
    if (withLoop) order.push_back(size_t(loopAt));
    for (size_t k = 0; k < n; k++)
      if (!withLoop || k != size_t(loopAt)) order.push_back(k);
    std::vector<Answer> loopAnswers;
    std::vector<Check> checks(n);
    std::vector<uint64_t> sums(n);
    // Searches the engine was asked for per call, in the first replay of each strategy.
    std::vector<double> searches(n);
    for (size_t k : order) {
      if (withLoop && n > 1) checks[k].loop = &loopAnswers;
      engineSearches = 0;
      countingSearches = true;
      sums[k] = replay(t, scanners, subjects, textOf, strategies[k], &checks[k]);
      countingSearches = false;
      searches[k] = double(engineSearches) / double(std::max<size_t>(t.calls, 1));
    }
    loopAnswers = {};
    for (int i = 1; i < warmup; i++)
      for (size_t k = 0; k < n; k++) replay(t, scanners, subjects, textOf, strategies[k], nullptr);
    std::vector<std::vector<double>> runs(n), ratios(n);
    for (int i = 0; i < reps; i++) {
      for (size_t k = 0; k < n; k++) {
        auto t0 = std::chrono::steady_clock::now();
        uint64_t s = replay(t, scanners, subjects, textOf, strategies[k], nullptr);
        runs[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (s != sums[k]) die(lang + ": answers changed between runs");
      }
      if (withLoop)
        for (size_t k = 0; k < n; k++) ratios[k].push_back(runs[k].back() / runs[size_t(loopAt)].back());
    }
    for (size_t k = 0; k < n; k++) {
      std::string rs;
      for (double r : runs[k]) rs += (rs.empty() ? "" : ",") + std::to_string(r);
      std::string extra;
      if (several) {
        extra = std::string("\"strategy\":\"") + strategyNames[int(strategies[k])] + "\",\"patterns_per_call\":" +
                std::to_string(patternsPerCall) + ",\"searches_per_call\":" + std::to_string(searches[k]) + ",";
        if (withLoop) {
          extra += "\"ratio_to_loop\":" + std::to_string(median(ratios[k])) + ",";
          if (n > 1) extra += "\"differ_from_loop\":" + std::to_string(checks[k].vsLoop) + ",";
        }
      }
      std::printf("{\"peer\":\"C\",%s\"lang\":\"%s\",\"calls\":%zu,\"median_ms\":%.3f,\"runs\":[%s],\"refused\":%zu,\"mismatches\":%zu,\"kinds\":%s}\n",
                  extra.c_str(), lang.c_str(), t.calls, median(runs[k]), rs.c_str(), refused, checks[k].kinds.total,
                  checks[k].kinds.toJson().c_str());
    }
    std::fflush(stdout);
  }
  onig_end();
  return 0;
}
