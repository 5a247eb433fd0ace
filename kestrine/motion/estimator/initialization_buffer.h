// The samples the filter gathers for its attitude initialisation, bounded.
// While the filter waits (for a magnetometer sample that never comes, or for
// the device to hold still) only the newest records are kept, the oldest
// dropped first, so memory stays flat however long the wait. The number of
// records received and the time of the first one since the last clear are
// kept apart from what is stored, so readiness (counts and timeout) reads as
// if nothing had been dropped.
//
// Invariant: size() <= capacity(); received() >= size(); size() == 0 exactly
// when received() == 0.
#ifndef MOTION_ESTIMATOR_INITIALIZATION_BUFFER_H_
#define MOTION_ESTIMATOR_INITIALIZATION_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <deque>

#include "motion/common/logging.h"

namespace motion {
namespace estimator {

// Records a buffer keeps: a timeout_ns window (int64 ns, from the
// configuration) at the fastest rate_hz expected, and at least min_count
// (the configured minimum), within [kMinInitializationRecords,
// kMaxInitializationRecords].
constexpr size_t kMinInitializationRecords = 512;
constexpr size_t kMaxInitializationRecords = 12000;  // 60 s at 200 Hz
size_t InitializationBufferCapacity(int64_t timeout_ns, double rate_hz, int64_t min_count);

// Record: any sample with an int64 timestamp_ns.
template <typename Record>
class InitializationBuffer {
 public:
  using const_iterator = typename std::deque<Record>::const_iterator;

  // name: the sensor, for the warning line.
  InitializationBuffer(const char* name, size_t capacity)
      : name_(name), capacity_(capacity < 1 ? 1 : capacity) {}

  void push_back(const Record& record) {
    if (received_ == 0) first_timestamp_ns_ = record.timestamp_ns;
    ++received_;
    if (records_.size() == capacity_) {
      records_.pop_front();
      if (dropped_++ == 0) {
        SM_LOG(WARNING) << "The " << name_ << " initialization buffer is full with " << capacity_
                        << " samples; dropping the oldest while the filter waits to initialize.";
      }
    }
    records_.push_back(record);
  }

  void clear() {
    records_.clear();
    received_ = 0;
    first_timestamp_ns_ = 0;
  }

  bool empty() const { return records_.empty(); }
  size_t size() const { return records_.size(); }
  size_t capacity() const { return capacity_; }
  const Record& front() const { return records_.front(); }
  const Record& back() const { return records_.back(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }

  // Records pushed since the last clear, dropped ones included.
  int64_t received() const { return received_; }
  // Time of the first record pushed since the last clear (also when it was
  // dropped); meaningful only while received() > 0.
  int64_t first_timestamp_ns() const { return first_timestamp_ns_; }
  // Records dropped over the buffer's whole life.
  uint64_t dropped() const { return dropped_; }

 private:
  const char* name_;
  size_t capacity_;
  std::deque<Record> records_;
  int64_t received_ = 0;
  int64_t first_timestamp_ns_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_INITIALIZATION_BUFFER_H_
