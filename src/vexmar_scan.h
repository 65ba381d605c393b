// Private scanning loops of the vexmar JNI library, JNI-free: the progress rule after a match, and
// the two loops over the matches of one text that follow it (every match; the pieces of a split).
#ifndef VEXMAR_SCAN_H
#define VEXMAR_SCAN_H

#include <oniguruma.h>

#include "vexmar_text.h"

namespace vexmar {

// The progress rule after a match the engine found searching at byte offset `found`, group 0
// being [begin, end): the next search starts where the match ended. A match that made no progress
// (empty, or ending where it was found, whatever its begin says: \K in a look-behind can put the
// begin before that) is followed one step further on, `step(from)` bytes, so that the next search
// does not find it again; *stepped tells so. -1 when that step would begin at or beyond `limit`.
template <typename Step>
int NextSearchStart(int found, int begin, int end, int limit, Step step, bool* stepped) {
  *stepped = end == begin || end <= found;
  if (!*stepped) return end;
  int from = end > found ? end : found;
  if (from >= limit) return -1;
  return from + static_cast<int>(step(from));
}

// Finds every match in [start, end) of `text`, calling onMatch(region) for each, the next search
// starting as NextSearchStart says, one character on (CharLength) after a match without progress,
// so that no position is tried twice and no match is reported twice. `limits.search` calls the
// engine. Returns ONIG_NORMAL or the engine's error code.
template <typename Limits, typename OnMatch>
int ScanMatches(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, const OnigUChar* start,
                OnigRegion* region, OnigOptionType option, bool utf8, const Limits& limits, OnMatch onMatch) {
  const int length = static_cast<int>(end - text);
  auto step = [&](int at) { return CharLength(text + at, end, utf8); };
  const OnigUChar* s = start;
  for (;;) {
    int r = limits.search(regex, text, end, s, end, region, option);
    if (r == ONIG_MISMATCH) return ONIG_NORMAL;
    if (r < 0) return r;
    if (!onMatch(region)) return ONIG_NORMAL;
    bool stepped;
    int next = NextSearchStart(r, region->beg[0], region->end[0], length, step, &stepped);
    if (next < 0) return ONIG_NORMAL;
    s = text + next;
  }
}

// The split loop of onig_split and onig_split_cuts, over the engine text [c, e): each match cuts
// off the piece before it. Once a match has made no progress (NextSearchStart's rule), every later
// search starts one code unit beyond the end of the previous match (`step(at)` bytes), after
// progressing matches too, and none is made when that step reaches the end. `onPiece(from, to)`
// takes a piece and `keepGoing()`, asked after each cut that leaves cuts to make, may stop the
// loop; either returning false ends the split without its last piece. At most `limit` cuts when it
// is positive. Returns the engine's last answer: ONIG_MISMATCH, an error code, or a match start
// when the limit ended the loop.
template <typename Step, typename OnPiece, typename KeepGoing>
int SplitMatches(OnigRegex regex, const OnigUChar* c, const OnigUChar* e, OnigRegion* region, OnigOptionType option,
                 int limit, Step step, OnPiece onPiece, KeepGoing keepGoing) {
  const int length = static_cast<int>(e - c);
  auto stepAt = [&](int at) { return step(c + at); };
  const OnigUChar* p = c;
  bool advance = false;
  int remaining = limit;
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
    bool stepped;
    int next = NextSearchStart(last, region->beg[0], region->end[0], length, stepAt, &stepped);
    if (remaining > 0 && --remaining == 0) break;
    if (!keepGoing()) return last;
    if (stepped) {
      if (next < 0 || next >= length) break;
      advance = true;
    }
  }
  if (p < e && !onPiece(p, e)) return last;
  return last;
}

}  // namespace vexmar

#endif  // VEXMAR_SCAN_H
