// Private use guards of the vexmar JNI library, free of JNI. A native that uses engine objects
// marks its thread active (with the epoch it began in) before it reads their handles, and inactive
// when it is done; a release first clears the handle, so that no later use can find the object,
// and frees the object once every thread that was active before has been inactive since. A use
// costs two plain stores and a compiler barrier: the releases pay for the ordering with a
// process-wide barrier (membarrier on Linux, FlushProcessWriteBuffers on Windows); where neither is
// available each use takes a full fence instead. The barrier interrupts every CPU the process runs
// on, a few microseconds, so small objects are released in batches: one barrier covers up to
// kBatchCount of them or kBatchBytes. A release never waits for a use: what cannot be freed yet is
// freed by a later release or by the last use that held it up.
#ifndef VEXMAR_GUARD_H
#define VEXMAR_GUARD_H

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace vexmar {

class UseGuards {
 public:
  // Frees one object whose release was deferred; `flag` is passed through.
  using Deleter = void (*)(void* object, int flag);

  // Once, at load: chooses the barrier and the key that returns a record when its thread ends.
  static bool initialize() {
    State& s = state();
    s.heavyBarrier.store(RegisterProcessBarrier(), std::memory_order_relaxed);
    if (pthread_key_create(&s.key, ReturnRecord) != 0) return false;
    s.keyMade = true;
    return true;
  }

  // At unload, when no native runs: frees what waits, and forgets the key, so that no thread's exit
  // calls into unloaded code. The records stay: should the VM map this copy of the library again,
  // threads still point at theirs.
  static void shutdown() {
    State& s = state();
    {
      std::lock_guard<std::mutex> lock(s.retiredMutex);
      for (Retired** list : {&s.unfenced, &s.retired}) {
        while (Retired* r = *list) {
          *list = r->next;
          r->deleter(r->object, r->flag);
          std::free(r);
        }
      }
      s.unfencedCount = 0;
      s.unfencedBytes = 0;
      s.retiredCount.store(0, std::memory_order_relaxed);
    }
    if (s.keyMade) pthread_key_delete(s.key);
    s.keyMade = false;
  }

  struct alignas(64) Record {
    // 0 while the thread uses nothing; else the epoch in which its outermost use began.
    std::atomic<uintptr_t> activeSince{0};
    std::atomic<bool> claimed{false};
    uint32_t depth = 0;  // the owning thread's alone
    Record* next = nullptr;
  };

  // Marks the calling thread active and returns its record for exit(); null when it has no record
  // and none can be made (out of memory). Nested uses on one thread count up.
  static Record* enter() {
    Record* r = current();
    if (r == nullptr) {
      r = Register();
      if (r == nullptr) return nullptr;
    }
    if (r->depth++ == 0) {
      // Acquire: a use that sees a release's new epoch also sees the handle it cleared.
      uintptr_t epoch = state().epoch.load(std::memory_order_acquire);
      r->activeSince.store(epoch != 0 ? epoch : 1, std::memory_order_relaxed);
      if (state().heavyBarrier.load(std::memory_order_relaxed)) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
      } else {
        std::atomic_thread_fence(std::memory_order_seq_cst);
      }
    }
    return r;
  }

  // Ends what enter() began; the outermost exit frees what waited for this thread, if anything.
  static void exit(Record* r) {
    if (--r->depth != 0) return;
    r->activeSince.store(0, std::memory_order_release);
    if (state().retiredCount.load(std::memory_order_relaxed) != 0) Reclaim(false);
  }

  // Frees `object` (whose handle already reads 0 everywhere), of about `bytes`, once no thread that
  // might have read the handle is still active: with the next batch's barrier, or now when it is
  // large or the platform has no barrier to share.
  static void retire(void* object, Deleter deleter, int flag, size_t bytes) {
    State& s = state();
    // Word-sized, so that every platform has the atomics without a library; the comparisons below
    // allow the count to wrap around.
    uintptr_t epoch = s.epoch.fetch_add(1, std::memory_order_acq_rel);
    Retired* r = static_cast<Retired*>(std::malloc(sizeof(Retired)));
    if (r == nullptr) {
      // No memory to wait with: wait here instead, since the object must not be freed early.
      Barrier();
      while (ActiveBefore(epoch + 1)) Pause();
      deleter(object, flag);
      return;
    }
    *r = Retired{object, deleter, flag, epoch + 1, nullptr};
    bool full;
    {
      std::lock_guard<std::mutex> lock(s.retiredMutex);
      r->next = s.unfenced;
      s.unfenced = r;
      s.unfencedCount++;
      s.unfencedBytes += bytes;
      full = !s.heavyBarrier.load(std::memory_order_relaxed) || s.unfencedCount >= kBatchCount ||
             s.unfencedBytes >= kBatchBytes;
    }
    if (full) ReleaseBatch();
  }

 private:

  struct Retired {
    void* object;
    Deleter deleter;
    int flag;
    uintptr_t epoch;  // freed once no thread has been active since before this epoch
    Retired* next;
  };

  static constexpr int kBatchCount = 64;
  static constexpr size_t kBatchBytes = 256 * 1024;

  struct State {
    std::atomic<Record*> records{nullptr};
    std::atomic<uintptr_t> epoch{1};
    std::atomic<bool> heavyBarrier{false};
    std::mutex retiredMutex;
    // Released, not yet ordered by a barrier: no use's state can be read for them yet.
    Retired* unfenced = nullptr;
    int unfencedCount = 0;
    size_t unfencedBytes = 0;
    // Past a barrier, waiting for the uses that were active before them.
    Retired* retired = nullptr;
    std::atomic<int> retiredCount{0};
    pthread_key_t key{};
    bool keyMade = false;
  };

  static State& state() {
    static State s;
    return s;
  }

  static void Barrier() {
    if (state().heavyBarrier.load(std::memory_order_relaxed)) {
      ProcessBarrier();
    } else {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  }

  // Orders the batch's releases before every use's state with one barrier, then frees what no use
  // holds up. The batch is taken before the barrier: a release after it waits for the next one.
  static void ReleaseBatch() {
    State& s = state();
    Retired* batch;
    {
      std::lock_guard<std::mutex> lock(s.retiredMutex);
      batch = s.unfenced;
      s.unfenced = nullptr;
      s.unfencedCount = 0;
      s.unfencedBytes = 0;
    }
    if (batch != nullptr) {
      Barrier();
      std::lock_guard<std::mutex> lock(s.retiredMutex);
      int count = 0;
      Retired* last = batch;
      for (; last->next != nullptr; last = last->next) count++;
      last->next = s.retired;
      s.retired = batch;
      s.retiredCount.fetch_add(count + 1, std::memory_order_relaxed);
    }
    Reclaim(true);
  }

  // Initial-exec where the platform has it: a library loaded at run time still finds room for a
  // pointer in glibc's static TLS block, and each use then reads it without a call. musl's dlopen
  // refuses initial-exec TLS.
  static Record*& current() {
#if defined(__linux__) && defined(__GLIBC__)
    static thread_local Record* record __attribute__((tls_model("initial-exec"))) = nullptr;
#else
    static thread_local Record* record = nullptr;
#endif
    return record;
  }

  // True when a thread other than the caller has been active since before `epoch`.
  static bool ActiveBefore(uintptr_t epoch) {
    Record* mine = current();
    for (Record* r = state().records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
      if (r == mine) continue;
      uintptr_t since = r->activeSince.load(std::memory_order_acquire);
      if (since != 0 && static_cast<intptr_t>(epoch - since) > 0) return true;
    }
    return false;
  }

  // Frees every deferred object that no thread can use any more. `wait` takes the lock even when
  // another thread holds it; a use's exit only tries.
  static void Reclaim(bool wait) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.retiredMutex, std::defer_lock);
    if (wait) {
      lock.lock();
    } else if (!lock.try_lock()) {
      return;
    }
    Retired** link = &s.retired;
    while (Retired* r = *link) {
      if (ActiveBefore(r->epoch)) {
        link = &r->next;
        continue;
      }
      *link = r->next;
      s.retiredCount.fetch_sub(1, std::memory_order_relaxed);
      r->deleter(r->object, r->flag);
      std::free(r);
    }
  }

  // A record for the calling thread: one left by a thread that ended, or a new one.
  static Record* Register() {
    State& s = state();
    if (!s.keyMade) return nullptr;
    Record* r = s.records.load(std::memory_order_acquire);
    for (; r != nullptr; r = r->next) {
      bool expected = false;
      if (!r->claimed.load(std::memory_order_relaxed) &&
          r->claimed.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
        break;
      }
    }
    if (r == nullptr) {
      void* memory = ::operator new(sizeof(Record), std::align_val_t{alignof(Record)}, std::nothrow);
      if (memory == nullptr) return nullptr;
      r = new (memory) Record();
      r->claimed.store(true, std::memory_order_relaxed);
      Record* head = s.records.load(std::memory_order_relaxed);
      do {
        r->next = head;
      } while (!s.records.compare_exchange_weak(head, r, std::memory_order_acq_rel));
    }
    if (pthread_setspecific(s.key, r) != 0) {
      r->claimed.store(false, std::memory_order_release);
      return nullptr;
    }
    current() = r;
    return r;
  }

  // Thread exit: the thread is in no native, so its record is inactive and free again.
  static void ReturnRecord(void* record) {
    static_cast<Record*>(record)->claimed.store(false, std::memory_order_release);
  }

  static void Pause() {
#if defined(_WIN32)
    SwitchToThread();
#else
    sched_yield();
#endif
  }

  static bool RegisterProcessBarrier() {
#if defined(_WIN32)
    return true;
#elif defined(__linux__) && defined(__NR_membarrier)
    return syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0 &&
           syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0) == 0;
#else
    return false;
#endif
  }

  static void ProcessBarrier() {
#if defined(_WIN32)
    FlushProcessWriteBuffers();
#elif defined(__linux__) && defined(__NR_membarrier)
    syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0);
#endif
  }
};

}  // namespace vexmar

#endif  // VEXMAR_GUARD_H
