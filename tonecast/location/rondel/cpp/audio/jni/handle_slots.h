// Owning slots addressed by a handle from Java: a table that grows on store
// and never shrinks, plus a separate default slot for handle -1. Java may
// call from several threads (two audio paths are an ordinary design), so
// every access to the table goes through one mutex. The objects themselves
// are not guarded: one handle is used by one thread at a time.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_HANDLE_SLOTS_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_HANDLE_SLOTS_H_

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace audio_jni {

template <typename T>
class HandleSlots {
 public:
  static constexpr int kDefaultHandle = -1;

  // Grows the table to hold handle, stores object there and only then
  // deletes the object the slot held. Aborts on a negative handle other
  // than -1; the caller bounds how far a handle may grow the table.
  void Store(int handle, std::unique_ptr<T> object) {
    std::unique_ptr<T> previous;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (handle >= 0 && static_cast<size_t>(handle) >= table_.size()) {
        table_.resize(static_cast<size_t>(handle) + 1);
      }
      std::unique_ptr<T>& slot = Slot(handle);
      previous = std::move(slot);
      slot = std::move(object);
    }
  }

  // The slot's object, or null when the slot is empty. A handle at or
  // beyond the table's size, or negative other than -1, aborts the process.
  T* Get(int handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Slot(handle).get();
  }

  // Empties the slot; the table keeps its size. Same handle rule as Get.
  void Release(int handle) {
    std::unique_ptr<T> released;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released = std::move(Slot(handle));
    }
  }

  size_t table_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_.size();
  }

 private:
  // Requires mutex_. Java never passes a stray handle; one ends the process
  // without a message rather than touch memory outside the table.
  std::unique_ptr<T>& Slot(int handle) {
    if (handle == kDefaultHandle) return default_slot_;
    if (handle < 0 || static_cast<size_t>(handle) >= table_.size()) std::abort();
    return table_[static_cast<size_t>(handle)];
  }

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<T>> table_;  // Guarded by mutex_.
  std::unique_ptr<T> default_slot_;        // Guarded by mutex_.
};

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_HANDLE_SLOTS_H_
