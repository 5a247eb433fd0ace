/*
 * Sorts incoming samples into a queue and passes on the oldest when the queue spans the delay or
 * is full. AddMeasurement validates against the last timestamp of the same type, inserts, then
 * releases at most one sample through the callback. No timer empties the queue, so the last
 * samples stay held until more arrive or Reset drops them.
 */
#include "motion/measurements/measurement_delay_buffer/measurement_delay_buffer.h"

#include <algorithm>
#include <utility>

#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"

namespace motion {
namespace api {
namespace internal {

using common::Sensor3Axis;

// Reset is needed here: the timestamp array starts as zeros, and a zero would make a first sample
// at time 0 look like a repeat.
MeasurementDelayBuffer::MeasurementDelayBuffer(int64_t delay_ns) : delay_ns_(delay_ns) { Reset(); }

void MeasurementDelayBuffer::Reset() {
  samples_.clear();
  last_timestamps_.fill(-1);
}

void MeasurementDelayBuffer::SetOutputCallback(OutputCallback output) {
  if (!output) {
    SM_LOG_FATAL_ERROR_GUARD();
    return;
  }
  output_ = std::move(output);
}

int MeasurementDelayBuffer::SlotOf(int32_t sensor_type) {
  switch (sensor_type) {
    case common::kSensorTypeGyroscope:
      return 0;
    case common::kSensorTypeAccelerometer:
      return 1;
    case common::kSensorTypeMagnetometer:
      return 2;
    default:
      return -1;
  }
}

bool MeasurementDelayBuffer::IsSupportedType(int32_t sensor_type) {
  if (SlotOf(sensor_type) >= 0) return true;
  SM_LOG(ERROR) << "Measurement type:" << sensor_type << " is not supported.";
  return false;
}

bool MeasurementDelayBuffer::ComesFirst(int32_t a, int32_t b) {
  if (!IsSupportedType(a) || !IsSupportedType(b)) SM_LOG_FATAL_ERROR_GUARD();
  return a == b ||
         (b == common::kSensorTypeAccelerometer && a == common::kSensorTypeMagnetometer) ||
         b == common::kSensorTypeGyroscope;
}

// Also records the timestamp on success, so it must run once per sample: a second call with the
// same sample would refuse it.
bool MeasurementDelayBuffer::ValidateMeasurement(const Sensor3Axis& sample) {
  if (!IsSupportedType(sample.sensor_type)) return false;
  if (sample.timestamp_ns < 0) {
    SM_LOG(ERROR) << "Rejected negative timestamp: " << sample.timestamp_ns
                  << " for meas type:" << sample.sensor_type;
    return false;
  }
  int64_t& last = last_timestamps_[SlotOf(sample.sensor_type)];
  if (last == -1 || last < sample.timestamp_ns) {
    last = sample.timestamp_ns;
    return true;
  }
  SM_LOG(WARNING) << "Rejected backwards timestamped measurement for meas type:"
                  << sample.sensor_type << " . Input timestamp: " << sample.timestamp_ns
                  << " must be greater than the last timestamp: " << last;
  return false;
}

bool MeasurementDelayBuffer::AddMeasurement(const Sensor3Axis& sample) {
  if (!ValidateMeasurement(sample)) return false;
  if (!samples_.empty() && samples_.back().timestamp_ns >= sample.timestamp_ns) {
    // The held samples are ordered so that "goes after the new sample" is
    // false, then true: the first true is the insertion point.
    const auto position =
        std::partition_point(samples_.begin(), samples_.end(), [&sample](const Sensor3Axis& held) {
          // With a gyroscope sample at 10 and an accelerometer sample at 20 held, a new
          // magnetometer sample at 20 passes the first and stops at the second, landing between
          // them.
          return !(held.timestamp_ns > sample.timestamp_ns ||
                   (held.timestamp_ns == sample.timestamp_ns &&
                    ComesFirst(sample.sensor_type, held.sensor_type)));
        });
    samples_.insert(position, sample);
  } else {
    samples_.push_back(sample);
  }
  // Both timestamps are non-negative, so the difference cannot overflow.
  if (samples_.size() == kMaxHeldSamples ||
      samples_.back().timestamp_ns - samples_.front().timestamp_ns >= delay_ns_) {
    // One release per added sample keeps the count below 32 between calls, so the equality test
    // above cannot be jumped over.
    ReleaseOldest();
  }
  return true;
}

void MeasurementDelayBuffer::ReleaseOldest() {
  if (samples_.empty()) return;
  // Copied and removed before the callback runs, so the queue is already consistent if the
  // callback adds a sample.
  const Sensor3Axis oldest = samples_.front();
  samples_.pop_front();
  if (output_) output_(oldest);
}

}  // namespace internal
}  // namespace api
}  // namespace motion
