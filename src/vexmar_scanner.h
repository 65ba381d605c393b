// Private scanner algorithm of the vexmar JNI library, JNI-free: the first match of several
// patterns from a position of one UTF-8 text, with each pattern's last result cached for the next
// call on the same text, the patterns that must be searched on every call in one regex set, and a
// chooser between that and one set of all patterns. OnigScanner's natives (vexmar.cpp) and the
// tokenizer benchmark (bench/tokenizer/replay.cpp) run it; the scanner's memory is theirs.
#ifndef VEXMAR_SCANNER_H
#define VEXMAR_SCANNER_H

#include <oniguruma.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "vexmar_strategy.h"

namespace vexmar {

// One pattern of a scanner and what its last search found: the byte offset it searched from (-1:
// none yet) and where its match began (-1: no match), in its own region.
struct ScannerEntry {
  OnigRegex regex;
  bool searchAgain;  // the pattern holds \G, whose match depends on where the search starts
  bool keepsStart;   // the pattern may hold \K, after which its match begins elsewhere than found
  bool inSet;        // searched again in the scanner's regex set
  int from;
  int start;
  int at;  // where the engine found that match: its start, unless \K moved the start on
  OnigRegion* region;
};

// The patterns of a scanner, compiled for UTF-8, and the results of the last call, for the text
// `subjectGeneration` of the subject `subjectId` (a subject reset to new text counts its texts). One thread at a time uses the results, the regex sets and the chooser (`busy`,
// atomic builtins only); a call that finds them in use searches every pattern without them.
//
// Patterns that must be searched on every call (\G), when there are several, are searched
// together in one regex set: the set tries each position once for all of them, where the loop
// would scan the text once for each. The set's position-led order is the scanner's own as long as
// a match begins where the engine finds it, which \K would change; so when no pattern holds \K,
// all of them make a second set, which answers a call in one search from the position on, without
// the cache. The chooser times both ways and keeps to the faster.
struct Scanner {
  size_t count;
  ScannerEntry* entries;
  uint64_t subjectId;
  uint64_t subjectGeneration;
  bool busy;
  OnigRegSet* set;  // holds the engine objects of the entries, which own them
  int* setPatterns;  // the pattern index of each of the set's regexes
  int firstInSet;    // the lowest of them
  OnigRegSet* allSet;  // every pattern, in order; null when one may hold \K
  vexmar::StrategyChooser chooser;  // way 0: the cached loop and `set`; way 1: `allSet`
};

// Frees a scanner's regex set but not its engine objects, which are the entries' to free: the set
// is emptied first, since freeing a set frees what it holds.
inline void FreeRegexSet(OnigRegSet* set) {
  for (int n = onig_regset_number_of_regex(set); n > 0; n--) onig_regset_replace(set, n - 1, nullptr);
  onig_regset_free(set);
}

// Sets what a pattern may hold, as OnigScanner marks it: \G, whose match depends on where the
// search starts, and \K. The patterns searched again on every call share a regex set unless they
// may hold \K (see Scanner).
inline void SetPatternKind(ScannerEntry& entry, bool holdsG, bool holdsK) {
  entry.searchAgain = holdsG;
  entry.keepsStart = holdsK;
  entry.inSet = holdsG && !holdsK;
}

// Forgets the cached results when a call is for another subject, or another text of the subject,
// than the last one.
inline void UseSubject(Scanner& scanner, uint64_t subjectId, uint64_t generation = 0) {
  if (scanner.subjectId == subjectId && scanner.subjectGeneration == generation) return;
  for (size_t i = 0; i < scanner.count; i++) scanner.entries[i].from = -1;
  scanner.subjectId = subjectId;
  scanner.subjectGeneration = generation;
}

// A regex set of the scanner's patterns that `member` selects, in order, into *set; null when the
// engine refuses one of them (it takes no pattern that finds the longest match). False when memory
// runs out.
template <typename Member>
inline bool MakeRegexSet(const Scanner& scanner, Member member, OnigRegSet** set) {
  *set = nullptr;
  OnigRegSet* made = nullptr;
  int r = onig_regset_new(&made, 0, nullptr);
  if (r != ONIG_NORMAL) return r != ONIGERR_MEMORY;
  for (size_t i = 0; i < scanner.count; i++) {
    if (!member(scanner.entries[i])) continue;
    r = onig_regset_add(made, scanner.entries[i].regex);
    if (r != ONIG_NORMAL) {
      FreeRegexSet(made);
      return r != ONIGERR_MEMORY;
    }
  }
  *set = made;
  return true;
}

// Makes the scanner's regex sets: the patterns searched again on every call when there are
// several (where the engine refuses one, each is searched alone), and all patterns when none
// holds \K. A pattern compiled with ONIG_OPTION_FIND_NOT_EMPTY stays out of both: the engine's set
// search clears the region of every such pattern when one matches, the winner's too. False when
// memory runs out.
inline bool MakeRegexSets(Scanner& scanner) {
  size_t grouped = 0;
  bool anyOutOfSets = false;
  for (size_t i = 0; i < scanner.count; i++) {
    ScannerEntry& entry = scanner.entries[i];
    bool notEmpty = (onig_get_options(entry.regex) & ONIG_OPTION_FIND_NOT_EMPTY) != 0;
    if (notEmpty) entry.inSet = false;
    grouped += entry.inSet ? 1 : 0;
    anyOutOfSets = anyOutOfSets || entry.keepsStart || notEmpty;
  }
  if (grouped >= 2 && !MakeRegexSet(scanner, [](const ScannerEntry& entry) { return entry.inSet; }, &scanner.set)) {
    return false;
  }
  if (scanner.set != nullptr) {
    scanner.setPatterns = static_cast<int*>(std::malloc(grouped * sizeof(int)));
    if (scanner.setPatterns == nullptr) return false;
    int n = 0;
    for (size_t i = 0; i < scanner.count; i++) {
      if (scanner.entries[i].inSet) scanner.setPatterns[n++] = static_cast<int>(i);
    }
    scanner.firstInSet = scanner.setPatterns[0];
  } else {
    for (size_t i = 0; i < scanner.count; i++) scanner.entries[i].inSet = false;
  }
  if (scanner.count < 2 || anyOutOfSets) return true;
  return MakeRegexSet(scanner, [](const ScannerEntry&) { return true; }, &scanner.allSet);
}

// The index in `set` of the regex whose match begins first from byte offset `from` of `text` (ties:
// the lowest index), whose groups are then in *region; -1 when none matches, or the engine's error
// code.
inline int SearchRegexSet(OnigRegSet* set, const OnigUChar* begin, const OnigUChar* end, int from, OnigRegion** region) {
  int at = 0;
  int r = onig_regset_search(set, begin, end, begin + from, end, ONIG_REGSET_POSITION_LEAD, ONIG_OPTION_NONE, &at);
  if (r >= 0) *region = onig_regset_get_region(set, r);
  return r == ONIG_MISMATCH ? -1 : r;
}

// Searches every pattern from byte offset `from` of `text` and answers with the one whose match
// begins first (ties: the lowest index), which is left in *bestRegion; -1 when none matches, or
// the engine's error code. A pattern whose cached search started at or before `from` and found
// nothing, or a match that the engine found at or after `from`, has that answer still, unless it
// holds \G. A pattern whose search fails (a retry limit) is searched again once the others are,
// over the starts where it could still win only, as a regex set tries it: its error is the answer
// only where it comes before every match, so that each way of answering gives the same answer.
inline int ScanPatterns(Scanner& scanner, bool useCache, const OnigUChar* begin, const OnigUChar* end, int from,
                        OnigRegion* scratch, OnigRegion* spare, OnigRegion** bestRegion) {
  const bool useSet = useCache && scanner.set != nullptr;
  int best = -1;
  int bestStart = 0;
  // Whether pattern i's match, beginning at `start` (-1: none) in `region`, is the best so far;
  // the scan can stop at a match where it started.
  auto keep = [&](size_t i, int start, OnigRegion* region) {
    if (start < 0 || (best >= 0 && (start > bestStart || (start == bestStart && static_cast<int>(i) > best)))) {
      return false;
    }
    best = static_cast<int>(i);
    bestStart = start;
    *bestRegion = region;
    // Without the cache the next search must not overwrite the best region.
    if (!useCache) std::swap(scratch, spare);
    return start == from;
  };
  // Pattern i's answer: the start of its match, -1 for none, or below -1 the engine's error code.
  auto search = [&](size_t i, OnigRegion* region) {
    ScannerEntry& entry = scanner.entries[i];
    if (useCache && !entry.searchAgain && entry.from >= 0 && entry.from <= from &&
        (entry.start < 0 || entry.at >= from)) {
      return entry.start;
    }
    if (useCache) entry.from = -1;
    int r = onig_search(entry.regex, begin, end, begin + from, end, region, ONIG_OPTION_NONE);
    if (r < 0 && r != ONIG_MISMATCH) return r;
    int start = r >= 0 ? region->beg[0] : -1;
    if (useCache) {
      entry.from = from;
      entry.start = start;
      entry.at = r;
    }
    return start;
  };
  std::unique_ptr<bool[]> failed;
  int firstError = 0;
  // Pattern i searched: 1 when its match ends the scan, 0 to go on, or ONIGERR_MEMORY.
  auto searchOrNote = [&](size_t i) {
    OnigRegion* region = useCache ? scanner.entries[i].region : scratch;
    int start = search(i, region);
    if (start < -1) {
      if (!failed) failed.reset(new (std::nothrow) bool[scanner.count]());
      if (!failed) return ONIGERR_MEMORY;
      failed[i] = true;
      if (firstError == 0) firstError = start;
      return 0;
    }
    return keep(i, start, region) ? 1 : 0;
  };
  bool done = false;
  for (size_t i = 0; i < scanner.count && !done; i++) {
    if (useSet && scanner.entries[i].inSet) continue;
    int r = searchOrNote(i);
    if (r < 0) return r;
    done = r == 1;
  }
  if (useSet && !(best >= 0 && bestStart == from && best < scanner.firstInSet)) {
    OnigRegion* region = nullptr;
    int r = SearchRegexSet(scanner.set, begin, end, from, &region);
    if (r >= 0) keep(static_cast<size_t>(scanner.setPatterns[r]), region->beg[0], region);
    // The set stops at its first error: its patterns are settled one by one.
    for (int k = 0; r < -1 && k < onig_regset_number_of_regex(scanner.set); k++) {
      int q = searchOrNote(static_cast<size_t>(scanner.setPatterns[k]));
      if (q < 0) return q;
    }
  }
  if (!failed) return best;
  if (best < 0) return firstError;
  for (size_t i = 0; i < scanner.count; i++) {
    if (!failed[i]) continue;
    const OnigUChar* range = begin + bestStart;
    if (static_cast<int>(i) > best) {
      // A tie goes to the lower index: only starts before the best's can win.
      if (bestStart == from) continue;
      range = onigenc_get_prev_char_head(ONIG_ENCODING_UTF8, begin + from, begin + bestStart);
    }
    OnigRegion* region = useCache ? scanner.entries[i].region : scratch;
    if (useCache) scanner.entries[i].from = -1;
    int r = onig_search(scanner.entries[i].regex, begin, end, begin + from, range, region, ONIG_OPTION_NONE);
    if (r < -1) return r;
    if (r >= 0) keep(i, region->beg[0], region);
  }
  return best;
}

// The answer of one of the ways the chooser picks from, timed when it asks.
inline int FindFirst(Scanner& scanner, const OnigUChar* begin, const OnigUChar* end, int from,
                     OnigRegion** bestRegion) {
  if (scanner.allSet == nullptr) return ScanPatterns(scanner, true, begin, end, from, nullptr, nullptr, bestRegion);
  bool timed = false;
  int way = scanner.chooser.next(&timed);
  auto began = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
  int best = way == 1 ? SearchRegexSet(scanner.allSet, begin, end, from, bestRegion)
                      : ScanPatterns(scanner, true, begin, end, from, nullptr, nullptr, bestRegion);
  // The set stops at its first error, on its way to a match or not: the loop settles it, whose
  // searches of a pattern try no start that the set did not.
  if (best < -1 && way == 1) best = ScanPatterns(scanner, true, begin, end, from, nullptr, nullptr, bestRegion);
  if (timed) {
    auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
    scanner.chooser.record(way, static_cast<int64_t>(took.count()));
  }
  return best;
}

}  // namespace vexmar

#endif  // VEXMAR_SCANNER_H
