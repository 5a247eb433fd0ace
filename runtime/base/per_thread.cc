/*
 * Gives each thread a block of slot values reached through a single pthread key. NewSlot hands out
 * indexes shared by all threads, Get and Set find the calling thread's block through
 * BlockOfThisThread, and the block is created on the first Set. When a thread with a block exits,
 * pthread calls KeyDest, which runs the slot destructors, releases the ownership entry and frees
 * the block. g_slot_lock guards both slot registration and key creation.
 */
#include "base/per_thread.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "absl/base/const_init.h"
#include "absl/base/internal/low_level_alloc.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/internal/spinlock.h"
#include "base/logging.h"

namespace {

constexpr int kOwnershipEntries = 4096;
constexpr int kMaxDestructorPasses = 4;

// Invariant: slots [0, g_slots_used) are handed out; g_destructors[i] is the
// destructor of slot i (or null).
absl::base_internal::SpinLock g_slot_lock(absl::kConstInit,
                                          absl::base_internal::SCHEDULE_KERNEL_ONLY);
PerThread::SlotDestructor g_destructors[PerThread::kPerThreadSlots];
int g_slots_used = 0;

// Each live block owns one entry; an entry is changed only while its busy
// flag is held.
struct OwnershipEntry {
  std::atomic<bool> busy;
  std::atomic<void**> owner;
};
OwnershipEntry g_ownership[kOwnershipEntries];

pthread_key_t per_thread_key;
std::atomic<bool> g_key_created{false};

void ClaimOwnershipEntry(void** block) {
  for (OwnershipEntry& entry : g_ownership) {
    bool expected = false;
    // The busy flag works as a try-lock: an entry held by another thread is passed over, not
    // waited for.
    if (!entry.busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) continue;
    if (entry.owner.load(std::memory_order_acquire) == nullptr) {
      entry.owner.store(block, std::memory_order_release);
      entry.busy.store(false, std::memory_order_release);
      return;
    }
    entry.busy.store(false, std::memory_order_release);
  }
}

// With create false, a thread that has never set a value gets null, so Get does not allocate.
void** BlockOfThisThread(bool create) {
  PerThread::EnsureKey();
  void** block = static_cast<void**>(pthread_getspecific(per_thread_key));
  if (block == nullptr && create) {
    block = static_cast<void**>(
        absl::base_internal::LowLevelAlloc::Alloc(sizeof(void*) * PerThread::kPerThreadSlots));
    // Zeroing is required: Get reports null for unset slots, and KeyDest passes any non-null value
    // to the slot's destructor.
    memset(block, 0, sizeof(void*) * PerThread::kPerThreadSlots);
    ClaimOwnershipEntry(block);
    pthread_setspecific(per_thread_key, block);
  }
  return block;
}

}  // namespace

void PerThread::EnsureKey() {
  // Pairs with the release store below, so a thread that reads true also sees the finished
  // per_thread_key. The second test, under the lock, keeps two racing threads from creating two
  // keys.
  if (g_key_created.load(std::memory_order_acquire)) return;
  absl::base_internal::SpinLockHolder lock(&g_slot_lock);
  if (g_key_created.load(std::memory_order_relaxed)) return;
  if (!(pthread_key_create(&per_thread_key, [](void* v) {
          PerThread::KeyDest(reinterpret_cast<void**>(v));
        }) == 0)) {
    absl::raw_logging_internal::RawLog(
        absl::LogSeverity::kFatal, "base/per_thread.cc", 163, "Check %s failed: %s",
        "pthread_key_create(&per_thread_key, [](void* v) { "
        "PerThread::KeyDest(reinterpret_cast<void **>(v)); }) == 0",
        "");
  }
  g_key_created.store(true, std::memory_order_release);
}

// Slots are never given back. The last index handed out is 511; after that the count stays at 512
// and each call returns -1.
int PerThread::NewSlot(SlotDestructor destructor) {
  absl::base_internal::SpinLockHolder lock(&g_slot_lock);
  if (g_slots_used == kPerThreadSlots) return -1;
  g_destructors[g_slots_used] = destructor;
  return g_slots_used++;
}

void* PerThread::Get(int slot) {
  // A failed NewSlot result of -1 is fatal here, as is 512. An index in range that was never
  // handed out passes.
  CHECK_GE(slot, 0);
  CHECK_LT(slot, kPerThreadSlots);
  void** block = BlockOfThisThread(false);
  return block != nullptr ? block[slot] : nullptr;
}

void PerThread::Set(int slot, void* value) {
  CHECK_GE(slot, 0);
  CHECK_LT(slot, kPerThreadSlots);
  BlockOfThisThread(true)[slot] = value;
}

void PerThread::KeyDest(void** block) {
  if (block == nullptr) return;
  SlotDestructor destructors[kPerThreadSlots];
  {
    absl::base_internal::SpinLockHolder lock(&g_slot_lock);
    // Works on a copy so that destructors run without the lock; one that calls NewSlot would
    // otherwise spin on a lock its own thread holds.
    memcpy(destructors, g_destructors, sizeof(destructors));
  }
  // Destructors may still reach the block (and set new values).
  pthread_setspecific(per_thread_key, block);
  bool called = true;
  for (int pass = 0; called && pass < kMaxDestructorPasses; ++pass) {
    called = false;
    for (int slot = 0; slot < kPerThreadSlots; ++slot) {
      void* value = block[slot];
      if (value != nullptr && destructors[slot] != nullptr) {
        // Cleared before the call, so a value the destructor stores in this slot survives for the
        // next pass. If slot 3's destructor sets slot 5, that value is handled in this pass; if it
        // sets slot 1, in the next. Values left after the fourth pass are dropped without a
        // destructor call.
        block[slot] = nullptr;
        destructors[slot](value);
        called = true;
      }
    }
  }
  // A non-null value would make pthread call KeyDest again with a block that is about to be freed.
  pthread_setspecific(per_thread_key, nullptr);
  // Must come before Free: once freed, the same address could become another thread's block, and
  // this loop would then clear that thread's entry.
  for (OwnershipEntry& entry : g_ownership) {
    if (entry.owner.load(std::memory_order_acquire) != block) continue;
    entry.busy.store(true, std::memory_order_seq_cst);
    entry.owner.store(nullptr, std::memory_order_seq_cst);
    entry.busy.store(false, std::memory_order_seq_cst);
  }
  absl::base_internal::LowLevelAlloc::Free(block);
}
