// A library linked like libvexmar (static libstdc++ and libgcc, the glibc-floor shim) that uses
// what the shim replaces: the unwinder's object lookup, through a C++ exception thrown and caught
// inside it, plus the shim's pthread functions and random sources.
#include <pthread.h>
#include <stdexcept>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
[[gnu::noinline]] int Thrower(int depth) {
  if (depth == 0) throw std::runtime_error("probe");
  return Thrower(depth - 1) + 1;
}

void* Run(void* arg) {
  int* result = static_cast<int*>(arg);
  try {
    *result = Thrower(3);
  } catch (const std::runtime_error& e) {
    *result = std::strcmp(e.what(), "probe") == 0 ? 0 : 2;
  }
  return nullptr;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int vexmar_glibc_floor_probe() {
  int caught = 1;
  Run(&caught);
  if (caught != 0) return 10 + caught;
  int threaded = 1;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Run, &threaded) != 0) return 20;
  if (pthread_join(thread, nullptr) != 0) return 21;
  if (threaded != 0) return 30 + threaded;
  unsigned char bytes[32] = {0};
  if (getentropy(bytes, sizeof bytes) != 0) return 40;
  unsigned char big[257];
  if (getentropy(big, sizeof big) == 0) return 41;
  uint32_t a = arc4random(), b = arc4random(), c = arc4random();
  if (a == b && b == c) return 42;
  return 0;
}
