// The cost of the engine encoding of Java text (src/vexmar_utf16.h, where a lone surrogate is one
// character) against the engine's own UTF-16, both little-endian: the benchmark's find-all
// patterns over the corpus as UTF-16, the engine in C, the two encodings in turn in one run.
// Usage: encoding_bench CORPUS.txt [ROUNDS]
#include <oniguruma.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vexmar_utf16.h"

namespace {

// Each pair is a label for the output and a pattern that main compiles twice, once per encoding,
// then times with FindAll over the same UTF-16 bytes. The patterns must stay ASCII, because
// Pattern widens them byte by byte without decoding UTF-8.
const char* const kPatterns[][2] = {
    {"e-mail", "[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+"},
    {"URI", "[\\w]+://[^/\\s?#]+[^\\s?#]+(?:\\?[^\\s#]*)?(?:#[^\\s]*)?"},
    {"IPv4", "(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)"},
    {"literal word", "harbour"},
    {"case-insensitive word", "(?i)the"},
    {"20-word alternation",
     "\\b(?:river|lantern|meadow|granite|orchard|compass|thunder|velvet|mirror|candle|silver|winter|garden|engine"
     "|signal|bridge|forest|market|letter|window)\\b"},
    {"back-reference", "\\b(\\w+)\\s+\\1\\b"},
};

// Milliseconds from the monotonic clock, so a change of the wall clock during a run can't distort
// a difference between two readings.
double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// UTF-8 (well-formed) to UTF-16LE bytes, with zero units after the text.
std::vector<OnigUChar> Utf16(const std::string& utf8) {
  std::vector<OnigUChar> out;
  auto put = [&](unsigned unit) {
    out.push_back(static_cast<OnigUChar>(unit & 0xFF));
    out.push_back(static_cast<OnigUChar>(unit >> 8));
  };
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned cp;
    // The lead byte alone gives the sequence length, which holds only for well-formed input; 0xE2,
    // for instance, is below 0xF0 and so starts three bytes.
    size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < length && i + k < utf8.size(); k++) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += length;
    // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600, whose top bits
    // give 0xD83D and low ten bits 0xDE00.
    if (cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  // These 16 bytes are padding, not text: main subtracts the same 16 to find the end and to count
  // units, so the two numbers must change together.
  out.resize(out.size() + 16, 0);
  return out;
}

std::vector<OnigUChar> Pattern(const char* ascii) {
  std::vector<OnigUChar> out;
  for (const char* c = ascii; *c != '\0'; c++) {
    out.push_back(static_cast<OnigUChar>(*c));
    out.push_back(0);
  }
  return out;
}

// Matches of a find-all over text[0, end), as the library steps.
long FindAll(OnigRegex regex, const OnigUChar* text, const OnigUChar* end, OnigRegion* region) {
  long count = 0;
  const OnigUChar* at = text;
  // The bound is inclusive so that an empty match at the very end is still counted.
  while (at <= end) {
    int r = onig_search(regex, text, end, at, end, region, ONIG_OPTION_NONE);
    if (r < 0) break;
    count++;
    const OnigUChar* matchEnd = text + region->end[0];
    // An empty match would be found again at the same place forever, so the search then moves on
    // one unit, or 2 bytes; after one at the end this passes the end and stops the loop.
    at = matchEnd > text + r ? matchEnd : text + r + 2;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: encoding_bench CORPUS.txt [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<OnigUChar> text = Utf16(corpus);
  const OnigUChar* end = text.data() + text.size() - 16;
  // Index 0 is the engine's encoding and index 1 the header's; regexes, counts, times and the
  // printed columns all follow this order.
  OnigEncoding encodings[] = {ONIG_ENCODING_UTF16_LE, vexmar::Utf16Encoding<true>::Get()};
  onig_initialize(encodings, 2);
  std::printf("%zu chars; ms per find-all, median of %d rounds, the two in turn\n", (text.size() - 16) / 2, rounds);
  std::printf("%-24s %12s %12s %8s\n", "pattern", "engine's", "this", "ratio");
  for (const auto& p : kPatterns) {
    std::vector<OnigUChar> pattern = Pattern(p[1]);
    OnigRegex regexes[2];
    for (int e = 0; e < 2; e++) {
      OnigErrorInfo info;
      if (onig_new(&regexes[e], pattern.data(), pattern.data() + pattern.size(), ONIG_OPTION_NONE, encodings[e],
                   ONIG_SYNTAX_RUBY, &info) != ONIG_NORMAL) {
        std::fprintf(stderr, "%s does not compile\n", p[0]);
        return 1;
      }
    }
    OnigRegion* region = onig_region_new();
    std::vector<double> times[2];
    long counts[2] = {0, 0};
    for (int round = 0; round < rounds; round++) {
      for (int k = 0; k < 2; k++) {
        int e = (round + k) % 2;  // each goes first in every other round
        double start = NowMs();
        counts[e] = FindAll(regexes[e], text.data(), end, region);
        times[e].push_back(NowMs() - start);
      }
    }
    // A ratio means something only if both encodings did the same work, so differing match counts
    // end the run.
    if (counts[0] != counts[1]) {
      std::fprintf(stderr, "%s: %ld matches against %ld\n", p[0], counts[1], counts[0]);
      return 1;
    }
    double medians[2];
    for (int e = 0; e < 2; e++) {
      std::sort(times[e].begin(), times[e].end());
      // With 5 rounds this takes index 2, the middle; with an even number, the upper of the two
      // middle times.
      medians[e] = times[e][times[e].size() / 2];
    }
    // A ratio above 1 means the header's encoding was slower than the engine's.
    std::printf("%-24s %12.1f %12.1f %8.3f\n", p[0], medians[0], medians[1], medians[1] / medians[0]);
    onig_region_free(region, 1);
    onig_free(regexes[0]);
    onig_free(regexes[1]);
  }
  onig_end();
  return 0;
}
