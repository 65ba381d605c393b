// Private use guards of the vexmar JNI library, free of JNI: a native that uses an engine object
// publishes its pointer in a slot of its thread's record (a hazard pointer), and a release waits
// until no slot holds the pointer before the object is freed. A use costs two plain stores and a
// compiler barrier: the release pays for the ordering with a process-wide barrier (membarrier on
// Linux, FlushProcessWriteBuffers on Windows); where neither is available each use takes a full
// fence instead.
#ifndef VEXMAR_GUARD_H
#define VEXMAR_GUARD_H

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <thread>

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
  // Uses one native call can hold at once: pattern, twin, region, syntax, with room to spare.
  static constexpr int kSlots = 6;

  struct alignas(64) Record {
    std::atomic<const void*> slots[kSlots];
    std::atomic<bool> claimed;
    Record* next;
  };

  // Once, at load: chooses the barrier and the key that returns a record when its thread ends.
  static bool initialize() {
    heavyBarrier().store(RegisterProcessBarrier(), std::memory_order_relaxed);
    if (pthread_key_create(&key(), ReturnRecord) != 0) return false;
    keyMade() = true;
    return true;
  }

  // At unload: forgets the key, so that no thread's exit calls into unloaded code. The records
  // stay: should the VM map this copy of the library again, threads still point at theirs.
  static void shutdown() {
    if (keyMade()) pthread_key_delete(key());
    keyMade() = false;
  }

  // A free slot of the calling thread's record, or null when no record can be had (out of memory).
  static std::atomic<const void*>* freeSlot() {
    Record* r = current();
    if (r == nullptr) {
      r = Register();
      if (r == nullptr) return nullptr;
    }
    for (std::atomic<const void*>& slot : r->slots) {
      if (slot.load(std::memory_order_relaxed) == nullptr) return &slot;
    }
    return nullptr;
  }

  // Orders the slot's store before the reader's next load of the handle.
  static void afterPublish() {
    if (heavyBarrier().load(std::memory_order_relaxed)) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
  }

  // Waits until no thread but the caller uses `p`; the handle that led to it must already read 0.
  static void waitUntilUnused(const void* p) {
    if (heavyBarrier().load(std::memory_order_relaxed)) {
      ProcessBarrier();
    } else {
      std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    Record* mine = current();
    for (Record* r = records().load(std::memory_order_acquire); r != nullptr; r = r->next) {
      if (r == mine) continue;
      for (std::atomic<const void*>& slot : r->slots) {
        while (slot.load(std::memory_order_acquire) == p) std::this_thread::yield();
      }
    }
  }

 private:
  static Record*& current() {
    static thread_local Record* record = nullptr;
    return record;
  }
  static std::atomic<Record*>& records() {
    static std::atomic<Record*> head{nullptr};
    return head;
  }
  static std::atomic<bool>& heavyBarrier() {
    static std::atomic<bool> available{false};
    return available;
  }
  static pthread_key_t& key() {
    static pthread_key_t k;
    return k;
  }
  static bool& keyMade() {
    static bool made = false;
    return made;
  }

  // A record for the calling thread: one left by a thread that ended, or a new one.
  static Record* Register() {
    if (!keyMade()) return nullptr;
    Record* r = records().load(std::memory_order_acquire);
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
      for (std::atomic<const void*>& slot : r->slots) slot.store(nullptr, std::memory_order_relaxed);
      r->claimed.store(true, std::memory_order_relaxed);
      r->next = records().load(std::memory_order_relaxed);
      while (!records().compare_exchange_weak(r->next, r, std::memory_order_acq_rel)) {
      }
    }
    if (pthread_setspecific(key(), r) != 0) {
      r->claimed.store(false, std::memory_order_release);
      return nullptr;
    }
    current() = r;
    return r;
  }

  // Thread exit: the thread is in no native, so its slots are empty; the record is free again.
  static void ReturnRecord(void* record) {
    static_cast<Record*>(record)->claimed.store(false, std::memory_order_release);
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
