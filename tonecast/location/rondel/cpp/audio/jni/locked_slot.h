// One process-wide owning slot whose object is only ever used under the
// slot's mutex, so that a call on one thread never sees the object replaced
// or deleted by another thread halfway through.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_LOCKED_SLOT_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_LOCKED_SLOT_H_

#include <memory>
#include <mutex>
#include <utility>

namespace audio_jni {

template <typename T>
class LockedSlot {
 public:
  // Runs use(T*) under the lock and returns its result; the pointer is null
  // while the slot is empty.
  template <typename Use>
  auto With(Use&& use) {
    std::lock_guard<std::mutex> lock(mutex_);
    return use(object_.get());
  }

  // Stores object, then deletes the one the slot held.
  void Replace(std::unique_ptr<T> object) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<T> previous = std::move(object_);
    object_ = std::move(object);
  }

  void Release() { Replace(nullptr); }

 private:
  std::mutex mutex_;
  std::unique_ptr<T> object_;  // Guarded by mutex_.
};

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_LOCKED_SLOT_H_
