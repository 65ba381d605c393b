// Throughput of the library's UTF-16 to UTF-8 transcoding (Utf8Text::assign of src/vexmar_text.h)
// over the benchmark corpus, as findAll(String) and new OnigString transcode it: with the offset
// checkpoints and without. Pure ASCII and CJK-heavy text of the same length beside it.
//   transcode_bench CORPUS_FILE [ROUNDS]
// The figure is the median over the rounds, in GB/s of UTF-16 input (2 bytes a char) and in
// Gchar/s. Build it against two versions of the header to compare them (bench/utf8/run.sh).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vexmar_text.h"

namespace {

double Seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// UTF-16 of well-formed UTF-8.
std::u16string FromUtf8(const std::string& bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n && i + k < bytes.size(); k++) c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: transcode_bench CORPUS_FILE [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  std::u16string corpus = FromUtf8(bytes);
  std::u16string ascii(corpus.size(), u'a');
  for (size_t i = 0; i < ascii.size(); i++) ascii[i] = static_cast<char16_t>('a' + i % 26);
  std::u16string cjk;
  std::mt19937 random(11);
  while (cjk.size() < corpus.size()) {
    cjk += static_cast<char16_t>(random() % 8 == 0 ? u' ' : 0x4E00 + random() % 0x5000);
  }
  struct Text {
    const char* name;
    const std::u16string* units;
    bool checkpoints;
    std::vector<double> seconds;
  };
  std::vector<Text> texts = {{"corpus, checkpoints", &corpus, true, {}},
                             {"corpus, no checkpoints", &corpus, false, {}},
                             {"ASCII, checkpoints", &ascii, true, {}},
                             {"CJK, checkpoints", &cjk, true, {}}};
  size_t sink = 0;
  for (int round = 0; round < rounds; round++) {
    for (Text& t : texts) {
      double start = Seconds();
      vexmar::Utf8Text utf8;
      if (utf8.assign(reinterpret_cast<const jchar*>(t.units->data()), t.units->size(), 0, t.checkpoints) !=
          vexmar::Utf8Text::kOk) {
        std::fprintf(stderr, "%s: not transcoded\n", t.name);
        return 1;
      }
      sink += utf8.size();
      t.seconds.push_back(Seconds() - start);
    }
  }
  std::printf("%-24s %10s %10s\n", "text", "GB/s", "Gchar/s");
  for (Text& t : texts) {
    std::sort(t.seconds.begin(), t.seconds.end());
    double median = t.seconds[t.seconds.size() / 2];
    double chars = static_cast<double>(t.units->size());
    std::printf("%-24s %10.2f %10.2f\n", t.name, 2 * chars / median / 1e9, chars / median / 1e9);
  }
  return sink == 0 ? 1 : 0;
}
