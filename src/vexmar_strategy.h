// Choosing between two ways of answering that give the same answers, by how long each takes.
// JNI-free, so that the benchmarks' C replayer runs the library's own rule.
#ifndef VEXMAR_STRATEGY_H
#define VEXMAR_STRATEGY_H

#include <cstdint>

namespace vexmar {

// Which of two ways a scanner answers its calls with. Which is faster depends on the patterns and
// on the text (how far the next match lies, how many searches a cache spares), so only timing
// them on the calls themselves tells. The first way answers the first run of calls alone: timing
// the other costs more than it can gain on the many scanners that answer few calls. Then both are
// timed in alternating blocks of calls, and the faster answers the next run, twice as long each
// time it wins again, before both are timed anew.
//
// Zero-filled memory is the starting state (a scanner is allocated so); one thread at a time.
struct StrategyChooser {
  static constexpr uint32_t kBlockCalls = 8;
  static constexpr uint32_t kSampleCalls = 64;  // a sample: kBlockCalls one way, then the other, ...
  static constexpr uint32_t kFirstRun = 1024;
  static constexpr uint32_t kLongestRun = 16384;

  uint32_t runDone;  // calls of the current run answered
  uint32_t run;      // its length; 0 for the first run, of kFirstRun calls
  uint32_t sampled;
  int winner;
  int64_t sampleNanos[2];

  // The way (0 or 1) for the next call; when *timed, its time must be given to record().
  int next(bool* timed) {
    if (runDone < (run == 0 ? kFirstRun : run)) {
      runDone++;
      *timed = false;
      return winner;
    }
    *timed = true;
    return static_cast<int>((sampled / kBlockCalls) & 1);
  }

  void record(int way, int64_t nanos) {
    sampleNanos[way] += nanos;
    if (++sampled < kSampleCalls) return;
    int faster = sampleNanos[1] < sampleNanos[0] ? 1 : 0;
    run = faster == winner && run > 0 ? (run < kLongestRun ? 2 * run : kLongestRun) : kFirstRun;
    winner = faster;
    runDone = 0;
    sampled = 0;
    sampleNanos[0] = sampleNanos[1] = 0;
  }
};

}  // namespace vexmar

#endif  // VEXMAR_STRATEGY_H
