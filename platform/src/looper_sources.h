// How the sensor stand-in attaches event sources to a looper. Everything is
// guarded by one process-wide mutex: the stand-in favours simple over fast.
#ifndef VELMORA_SRC_LOOPER_SOURCES_H_
#define VELMORA_SRC_LOOPER_SOURCES_H_

#include <functional>
#include <mutex>

#include "velmora/looper.h"

namespace velmora_internal {

std::mutex& PlatformMutex();

struct LooperSource {
  int ident = 0;
  VLooper_callbackFunc callback = nullptr;
  void* data = nullptr;
  // Set by AttachSource; cleared when the looper's thread ends.
  VLooper* looper = nullptr;
  // Called with PlatformMutex() held: whether the source has work now.
  std::function<bool()> has_work;
};

// All three require PlatformMutex() held.
void AttachSource(VLooper* looper, LooperSource* source);
void DetachSource(LooperSource* source);
// Wakes the poll of the source's looper so that it looks at its sources again.
void NotifySource(LooperSource* source);

}  // namespace velmora_internal

#endif  // VELMORA_SRC_LOOPER_SOURCES_H_
