// A first-in first-out queue of bounded capacity for the estimator's sample
// and update queues. Storage grows by doubling up to the capacity and is
// never given back, so once a stream has run for a while queueing and
// releasing allocate nothing; at capacity the oldest record makes room.
//
// Invariants: size() <= storage size <= capacity(); capacity() >= 1; the
// records in order are storage[(head + i) % storage size] for i < size().
#ifndef MOTION_COMMON_RING_BUFFER_H_
#define MOTION_COMMON_RING_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "motion/common/logging.h"

namespace motion {
namespace common {

template <typename T>
class RingBuffer {
 public:
  static constexpr size_t kInitialStorage = 8;

  // capacity >= 1 (checked).
  explicit RingBuffer(size_t capacity) : capacity_(capacity) { SM_CHECK(capacity >= 1); }

  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == capacity_; }

  // i < size(): the i-th oldest record.
  const T& operator[](size_t i) const { return storage_[Slot(i)]; }
  T& operator[](size_t i) { return storage_[Slot(i)]; }
  const T& front() const { return (*this)[0]; }
  T& front() { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  T& back() { return (*this)[size_ - 1]; }

  // Appends value; when full the oldest record is dropped first and the
  // result is false.
  bool push_back(const T& value) {
    const bool had_room = MakeRoom();
    storage_[Slot(size_)] = value;
    ++size_;
    return had_room;
  }

  // Prepends value; when full the newest record is dropped first and the
  // result is false.
  bool push_front(const T& value) {
    bool had_room = true;
    if (full()) {
      --size_;
      had_room = false;
    } else {
      Grow();
    }
    head_ = head_ == 0 ? storage_.size() - 1 : head_ - 1;
    storage_[head_] = value;
    ++size_;
    return had_room;
  }

  // Not empty.
  void pop_front() {
    head_ = head_ + 1 == storage_.size() ? 0 : head_ + 1;
    --size_;
  }

  void clear() {
    head_ = 0;
    size_ = 0;
  }

 private:
  size_t Slot(size_t i) const {
    const size_t slot = head_ + i;
    return slot >= storage_.size() ? slot - storage_.size() : slot;
  }

  // Room for one more record: grows the storage while below capacity,
  // drops the oldest record at capacity (false).
  bool MakeRoom() {
    if (full()) {
      pop_front();
      return false;
    }
    Grow();
    return true;
  }

  // Ensures storage for size() + 1 records, keeping their order.
  void Grow() {
    if (size_ < storage_.size()) return;
    const size_t grown = std::min(capacity_, std::max(kInitialStorage, 2 * storage_.size()));
    std::vector<T> larger(grown);
    for (size_t i = 0; i < size_; ++i) larger[i] = std::move(storage_[Slot(i)]);
    storage_.swap(larger);
    head_ = 0;
  }

  size_t capacity_;
  std::vector<T> storage_;
  size_t head_ = 0;
  size_t size_ = 0;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_RING_BUFFER_H_
