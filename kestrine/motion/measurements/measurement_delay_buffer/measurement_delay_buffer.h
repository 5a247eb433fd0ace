// Optional reordering stage in front of the estimator: platform sensors
// deliver samples in arrival order, not time order. The buffer holds them for
// a fixed delay, sorted by time (magnetometer, then accelerometer, then
// gyroscope at equal times), and releases the oldest as newer ones arrive.
#ifndef MOTION_MEASUREMENTS_MEASUREMENT_DELAY_BUFFER_MEASUREMENT_DELAY_BUFFER_H_
#define MOTION_MEASUREMENTS_MEASUREMENT_DELAY_BUFFER_MEASUREMENT_DELAY_BUFFER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "motion/common/measurement_data.h"

namespace motion {
namespace api {
namespace internal {

class MeasurementDelayBuffer {
 public:
  using OutputCallback = std::function<void(const common::Sensor3Axis&)>;

  // Reaching this many held samples releases the oldest at once.
  static constexpr size_t kMaxHeldSamples = 32;

  // delay_ns: the holding span in ns (the session creates the buffer only
  // for a positive value).
  explicit MeasurementDelayBuffer(int64_t delay_ns);

  // Drops every held sample and forgets the last timestamps.
  void Reset();

  // An empty function is refused (guard line) and the current one kept.
  void SetOutputCallback(OutputCallback output);

  // False when the sample is rejected: unsupported type, negative timestamp,
  // or not later than the last accepted sample of its type. An accepted sample
  // may release the oldest held one.
  bool AddMeasurement(const common::Sensor3Axis& sample);

  // Gyroscope, accelerometer and magnetometer; others get an error line.
  static bool IsSupportedType(int32_t sensor_type);

  // Order among equal timestamps: true when a sample of type a goes before a
  // held sample of type b.
  static bool ComesFirst(int32_t a, int32_t b);

  size_t held_count() const { return samples_.size(); }

 private:
  bool ValidateMeasurement(const common::Sensor3Axis& sample);
  void ReleaseOldest();
  // Slot of a supported type in last_timestamps_: gyroscope, accelerometer,
  // magnetometer.
  static int SlotOf(int32_t sensor_type);

  const int64_t delay_ns_;
  std::array<int64_t, 3> last_timestamps_{};  // -1: none accepted yet
  // Invariant: sorted by timestamp, then magnetometer, accelerometer, gyroscope.
  std::deque<common::Sensor3Axis> samples_;
  OutputCallback output_;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_MEASUREMENTS_MEASUREMENT_DELAY_BUFFER_MEASUREMENT_DELAY_BUFFER_H_
