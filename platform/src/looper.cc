/*
 * Gives each thread at most one looper and lets that thread wait in VLooper_pollOnce until a
 * source has work, another thread wakes it, or time runs out. Loopers, their source lists and the
 * sources share one process-wide mutex, which is released only while waiting and while a callback
 * runs. Other code attaches sources and calls NotifySource after giving them work; the poll then
 * scans its sources again.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <vector>

#include "looper_sources.h"
#include "velmora/looper.h"

struct VLooper {
  std::condition_variable cv;
  std::vector<velmora_internal::LooperSource*> sources;
  bool wake_requested = false;
  unsigned long notifications = 0;
};

namespace velmora_internal {

std::mutex& PlatformMutex() {
  // Allocated once and never destroyed, so threads that outlive static destruction can still lock
  // it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

void AttachSource(VLooper* looper, LooperSource* source) {
  source->looper = looper;
  looper->sources.push_back(source);
}

void DetachSource(LooperSource* source) {
  VLooper* looper = source->looper;
  if (looper == nullptr) return;
  auto& s = looper->sources;
  s.erase(std::remove(s.begin(), s.end(), source), s.end());
  source->looper = nullptr;
  ++looper->notifications;
}

void NotifySource(LooperSource* source) {
  if (source->looper == nullptr) return;
  ++source->looper->notifications;
  source->looper->cv.notify_all();
}

}  // namespace velmora_internal

namespace {

// A looper ends with its thread; sources still attached then stay quiet.
struct ThreadLooper {
  VLooper* looper = nullptr;
  ~ThreadLooper() {
    if (looper == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(velmora_internal::PlatformMutex());
      // Sources can outlive the looper. With the pointer cleared, later NotifySource and
      // DetachSource calls return early and do not touch freed memory.
      for (auto* source : looper->sources) source->looper = nullptr;
    }
    delete looper;
  }
};
thread_local ThreadLooper t_thread_looper;

}  // namespace

extern "C" {

VLooper* VLooper_prepare(int opts) {
  (void)opts;
  if (t_thread_looper.looper == nullptr) t_thread_looper.looper = new VLooper;
  return t_thread_looper.looper;
}

VLooper* VLooper_forThread(void) { return t_thread_looper.looper; }

void VLooper_wake(VLooper* looper) {
  if (looper == nullptr) return;
  std::lock_guard<std::mutex> lock(velmora_internal::PlatformMutex());
  // The flag outlasts the call: a wake sent before the poll starts still ends that poll, and
  // several wakes before one poll count as one.
  looper->wake_requested = true;
  looper->cv.notify_all();
}

int VLooper_pollOnce(int timeoutMillis, int* outFd, int* outEvents, void** outData) {
  VLooper* looper = t_thread_looper.looper;
  if (looper == nullptr) return VLOOPER_POLL_ERROR;
  using Clock = std::chrono::steady_clock;
  // Fixed once, so notifications that lead to no result do not extend the wait. A negative timeout
  // never uses it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMillis);

  std::unique_lock<std::mutex> lock(velmora_internal::PlatformMutex());
  for (;;) {
    if (looper->wake_requested) {
      looper->wake_requested = false;
      return VLOOPER_POLL_WAKE;
    }
    // Collected before any callback runs, because callbacks may attach or detach sources and so
    // change the list being walked.
    std::vector<velmora_internal::LooperSource*> ready;
    for (auto* source : looper->sources) {
      if (source->has_work && source->has_work()) ready.push_back(source);
    }
    if (!ready.empty()) {
      bool ran_callback = false;
      for (auto* source : ready) {
        // The source may have been detached by an earlier callback of this round.
        auto& all = looper->sources;
        if (std::find(all.begin(), all.end(), source) == all.end()) continue;
        // Without a callback the caller gets the source's ident and must take the work itself;
        // until then, further polls report the same source again.
        if (source->callback == nullptr) {
          if (outFd) *outFd = -1;
          if (outEvents) *outEvents = VLOOPER_EVENT_INPUT;
          if (outData) *outData = source->data;
          return source->ident;
        }
        VLooper_callbackFunc callback = source->callback;
        void* data = source->data;
        // Callbacks call back into functions that take this mutex, such as
        // VSensorEventQueue_getEvents, and would deadlock if it were still held.
        lock.unlock();
        int keep = callback(-1, VLOOPER_EVENT_INPUT, data);
        lock.lock();
        // The callback may have destroyed its own source, so the pointer is looked up by value
        // before it is used. Clearing has_work as well keeps the source from being reported by
        // ident later.
        if (keep == 0 && std::find(all.begin(), all.end(), source) != all.end()) {
          source->callback = nullptr;
          source->has_work = nullptr;
        }
        ran_callback = true;
      }
      if (ran_callback) return VLOOPER_POLL_CALLBACK;
    }
    // The lock has been held since the last scan, so no notification can slip in between that scan
    // and this reading.
    const unsigned long seen = looper->notifications;
    auto woken = [&] { return looper->wake_requested || looper->notifications != seen; };
    if (timeoutMillis < 0) {
      looper->cv.wait(lock, woken);
    } else if (!looper->cv.wait_until(lock, deadline, woken)) {
      return VLOOPER_POLL_TIMEOUT;
    }
  }
}

}  // extern "C"
