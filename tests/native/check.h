// What the native tests share: a check that counts and reports failures, and the exit status.
#ifndef VEXMAR_TEST_CHECK_H
#define VEXMAR_TEST_CHECK_H

#include <cstdio>
#include <string>

inline int failures = 0;

inline void Check(bool ok, const std::string& what) {
  if (!ok) {
    failures++;
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  }
}

// main's return value: 1 after any failure.
inline int Report(const char* tests) {
  if (failures != 0) {
    std::fprintf(stderr, "%d failures\n", failures);
    return 1;
  }
  std::printf("%s passed\n", tests);
  return 0;
}

#endif  // VEXMAR_TEST_CHECK_H
