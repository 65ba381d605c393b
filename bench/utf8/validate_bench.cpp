// Throughput of the UTF-8 validators of src/vexmar_text.h, each over the same bytes in one run:
// the scalar validator (the library's validator before the lookup-table ones), the SSSE3 and AVX2
// lookup-table validators where the CPU has them, and IsValidUtf8 as callers get it.
//   validate_bench CORPUS_FILE [ROUNDS]
// Texts: the benchmark corpus's UTF-8 bytes (bench/utf8/run.sh writes them), pure ASCII of the same
// size, and CJK-heavy text (three-byte characters with a space or a punctuation mark now and then,
// and a four-byte one in every few hundred); and the corpus cut in pieces of 8 to 100 bytes, as
// short byte subjects are, each validated alone (in whole characters). Each round times every
// validator once on every text, round-robin; the figure is the median over the rounds in GB/s
// (10^9 bytes per second).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vexmar_bytes.h"
#include "vexmar_text.h"

namespace {

struct Validator {
  const char* name;
  bool (*validate)(const OnigUChar*, size_t);
};

// The lengths of the pieces of `bytes` that the short-subject text is validated in.
std::vector<size_t> Pieces(const std::vector<OnigUChar>& bytes) {
  std::mt19937 random(20240602);
  std::vector<size_t> lengths;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t length = std::min<size_t>(8 + random() % 93, bytes.size() - at);
    while (at + length < bytes.size() && (bytes[at + length] & 0xC0) == 0x80) length++;
    lengths.push_back(length);
    at += length;
  }
  return lengths;
}

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Append(std::vector<OnigUChar>& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<OnigUChar>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<OnigUChar>(0xC0 | (c >> 6)));
    out.push_back(static_cast<OnigUChar>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<OnigUChar>(0xE0 | (c >> 12)));
    out.push_back(static_cast<OnigUChar>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<OnigUChar>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<OnigUChar>(0xF0 | (c >> 18)));
    out.push_back(static_cast<OnigUChar>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<OnigUChar>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<OnigUChar>(0x80 | (c & 0x3F)));
  }
}

std::vector<OnigUChar> Cjk(size_t size) {
  std::mt19937 random(20240601);
  std::vector<OnigUChar> out;
  while (out.size() < size) {
    uint32_t roll = random() % 1000;
    uint32_t c = roll < 80   ? static_cast<uint32_t>(" ,.\n"[roll % 4])
                 : roll < 83 ? 0x20000 + random() % 0xA000
                             : 0x4E00 + random() % 0x5200;
    Append(out, c);
  }
  return out;
}

// What a byte subject's search now pays before the engine runs: the private copy, checked as it is
// made (CheckedBytes, inline up to 1 KB), against the same copy made whole and checked after.
bool CheckedCopy(const OnigUChar* bytes, size_t count) {
  vexmar::CheckedBytes copy;
  return copy.fill(count, [bytes](OnigUChar* to, size_t from, size_t n) { std::memcpy(to, bytes + from, n); }) ==
         vexmar::CheckedBytes::kOk;
}

bool CopyThenCheck(const OnigUChar* bytes, size_t count) {
  std::unique_ptr<OnigUChar, vexmar::MallocDeleter> copy(static_cast<OnigUChar*>(std::malloc(count + 1)));
  std::memcpy(copy.get(), bytes, count);
  return vexmar::IsValidUtf8(copy.get(), count);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: validate_bench CORPUS_FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<OnigUChar> corpus((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (corpus.empty()) {
    std::fprintf(stderr, "no bytes in %s\n", argv[1]);
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 21;
  struct Text {
    const char* name;
    std::vector<OnigUChar> bytes;
  };
  const size_t kPieces = 3;  // the index of the text validated in pieces
  std::vector<Text> texts = {
      {"corpus", corpus}, {"ASCII", {}}, {"CJK", Cjk(corpus.size())}, {"corpus in 8-100 byte pieces", corpus}};
  const std::vector<size_t> pieces = Pieces(corpus);
  // Letters with a space every seventh byte.
  for (size_t i = 0; i < corpus.size(); i++) texts[1].bytes.push_back(static_cast<OnigUChar>(i % 7 == 0 ? ' ' : 'a' + i % 26));

  std::vector<Validator> validators = {{"scalar (before)", vexmar::IsValidUtf8Scalar}};
#if defined(VEXMAR_UTF8_NEON)
  validators.push_back({"NEON lookup", vexmar::utf8lookup::IsValidNeon});
#elif defined(VEXMAR_UTF8_LOOKUP)
  if (__builtin_cpu_supports("ssse3")) validators.push_back({"SSSE3 lookup", vexmar::utf8lookup::IsValidSsse3});
  if (__builtin_cpu_supports("avx2")) validators.push_back({"AVX2 lookup", vexmar::utf8lookup::IsValidAvx2});
#endif
  validators.push_back({"IsValidUtf8 (after)", vexmar::IsValidUtf8});
  validators.push_back({"copy, then IsValidUtf8", CopyThenCheck});
  validators.push_back({"CheckedBytes: copy checked in 16 KB pieces", CheckedCopy});

  std::vector<std::vector<std::vector<double>>> rates(texts.size(), std::vector<std::vector<double>>(validators.size()));
  for (int round = 0; round < rounds + 2; round++) {
    for (size_t t = 0; t < texts.size(); t++) {
      // Each round starts with another validator, so none always finds the text warm from the one before.
      for (size_t n = 0; n < validators.size(); n++) {
        size_t v = (n + static_cast<size_t>(round)) % validators.size();
        double start = Seconds();
        bool valid = true;
        if (t == kPieces) {
          const OnigUChar* p = texts[t].bytes.data();
          for (size_t length : pieces) {
            valid = validators[v].validate(p, length) && valid;
            p += length;
          }
        } else {
          valid = validators[v].validate(texts[t].bytes.data(), texts[t].bytes.size());
        }
        double elapsed = Seconds() - start;
        if (!valid) {
          std::fprintf(stderr, "%s rejects the %s text\n", validators[v].name, texts[t].name);
          return 1;
        }
        if (round >= 2) rates[t][v].push_back(static_cast<double>(texts[t].bytes.size()) / elapsed * 1e-9);
      }
    }
  }
  std::printf("median GB/s over %d rounds (ratio to the scalar validator)\n\n| validator |", rounds);
  for (const Text& t : texts) std::printf(" %s (%.1f MB) |", t.name, static_cast<double>(t.bytes.size()) * 1e-6);
  std::printf("\n|---|");
  for (size_t t = 0; t < texts.size(); t++) std::printf("---:|");
  std::printf("\n");
  for (size_t v = 0; v < validators.size(); v++) {
    std::printf("| %s |", validators[v].name);
    for (size_t t = 0; t < texts.size(); t++) {
      double median = Median(rates[t][v]);
      std::printf(" %.2f (%.2f) |", median, median / Median(rates[t][0]));
    }
    std::printf("\n");
  }
  return 0;
}
