// Tests of the scanner's chooser between its two ways of answering (src/vexmar_strategy.h), run by
// CTest without a JVM: after a first run of the first way, it times both ways in alternating
// blocks, keeps to the faster for a run, doubles the run while the same way wins and starts over
// when the other does.
#include <cstdio>
#include <cstring>
#include <string>

#include "check.h"
#include "vexmar_strategy.h"

using vexmar::StrategyChooser;

namespace {

// Makes `calls` calls, each taking nanos[way], and describes them run by run: "t0*8" for 8 timed
// calls the first way, "u1*1024" for 1024 untimed calls the second.
std::string Drive(StrategyChooser& chooser, uint32_t calls, const int64_t nanos[2]) {
  std::string out, last;
  uint32_t repeat = 0;
  auto flush = [&] {
    if (repeat > 0) out += (out.empty() ? "" : " ") + last + "*" + std::to_string(repeat);
  };
  for (uint32_t i = 0; i < calls; i++) {
    bool timed = false;
    int way = chooser.next(&timed);
    if (timed) chooser.record(way, nanos[way]);
    std::string kind = (timed ? "t" : "u") + std::to_string(way);
    if (kind != last) {
      flush();
      last = kind;
      repeat = 0;
    }
    repeat++;
  }
  flush();
  return out;
}

// What a sample, then a run of `run` calls `winner`'s way, look like.
std::string SampleThenRun(uint32_t run, int winner) {
  std::string out;
  for (uint32_t block = 0; block < StrategyChooser::kSampleCalls / StrategyChooser::kBlockCalls; block++) {
    out += "t" + std::to_string(block % 2) + "*" + std::to_string(StrategyChooser::kBlockCalls) + " ";
  }
  return out + "u" + std::to_string(winner) + "*" + std::to_string(run);
}

void TestChooser() {
  const int64_t setFaster[2] = {200, 100};
  const int64_t loopFaster[2] = {100, 200};
  const int64_t even[2] = {100, 100};
  StrategyChooser chooser;
  std::memset(&chooser, 0, sizeof chooser);  // as a scanner is allocated

  // The first way alone answers the first run; then the faster answers runs twice as long each
  // time it wins again, up to the longest.
  std::string first = Drive(chooser, StrategyChooser::kFirstRun, setFaster);
  Check(first == "u0*" + std::to_string(StrategyChooser::kFirstRun), "the first run: " + first);
  uint32_t run = StrategyChooser::kFirstRun;
  for (int sample = 0; sample < 7; sample++) {
    std::string got = Drive(chooser, StrategyChooser::kSampleCalls + run, setFaster);
    Check(got == SampleThenRun(run, 1), "sample " + std::to_string(sample) + ": " + got);
    run = run < StrategyChooser::kLongestRun ? 2 * run : StrategyChooser::kLongestRun;
  }
  Check(run == StrategyChooser::kLongestRun, "the runs reach the longest");

  // When the other way wins, its run starts from the first length again; a tie keeps to the first way.
  std::string got = Drive(chooser, StrategyChooser::kSampleCalls + StrategyChooser::kFirstRun, loopFaster);
  Check(got == SampleThenRun(StrategyChooser::kFirstRun, 0), "the other way wins: " + got);
  got = Drive(chooser, StrategyChooser::kSampleCalls + 2 * StrategyChooser::kFirstRun, even);
  Check(got == SampleThenRun(2 * StrategyChooser::kFirstRun, 0), "a tie: " + got);
  got = Drive(chooser, StrategyChooser::kSampleCalls + StrategyChooser::kFirstRun, setFaster);
  Check(got == SampleThenRun(StrategyChooser::kFirstRun, 1), "back to the second way: " + got);
}

}  // namespace

int main() {
  TestChooser();
  return Report("strategy tests");
}
