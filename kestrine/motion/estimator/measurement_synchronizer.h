// Turns per-sensor sample streams into what the filter consumes:
// accelerometer-gyroscope pairs at the times of the timebase sensor (the other
// one linearly interpolated), and magnetometer, WiFi, velocity and position
// samples interpolated to a reference time. Everything ready is released in a
// fixed order by ProcessQueues.
#ifndef MOTION_ESTIMATOR_MEASUREMENT_SYNCHRONIZER_H_
#define MOTION_ESTIMATOR_MEASUREMENT_SYNCHRONIZER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "motion/common/measurement_data.h"
#include "motion/estimator/configuration.h"

namespace motion {
namespace estimator {

class MeasurementSynchronizer {
 public:
  // Takes (accelerometer sample, gyroscope sample); true when a pose resulted.
  using ImuPairSink =
      std::function<bool(const common::Sensor3Axis& accel, const common::Sensor3Axis& gyro)>;
  using SampleSink = std::function<void(const common::Sensor3Axis&)>;
  using TimeFunction = std::function<int64_t()>;

  // Values of the timestamp origin.
  static constexpr int32_t kOriginImuPairs = 1;     // reference times are the pairs' times
  static constexpr int32_t kOriginTimeFunction = 2; // reference time is the time function's value

  // Interpolation method values; only linear is implemented.
  static constexpr int32_t kInterpolationLinear = 1;

  // Configured from the synchronizer's own defaults.
  MeasurementSynchronizer();
  explicit MeasurementSynchronizer(const SynchronizerConfiguration& config);

  // Empties every queue, resets the time function and applies the section's
  // non-zero fields over the defaults. Invalid values are logged and leave the
  // earlier setting.
  void ConfigureFromProto(const SynchronizerConfiguration& config);

  // 0 or 1: pair times; 2: the time function. False, with an error, otherwise.
  bool SetTimestampOrigin(uint32_t value);

  // True when sensor_type (1 or 2) became the timebase.
  bool CheckTimebaseSensorType(int32_t sensor_type);

  // Queues a sample (dropped with a warning unless later than the last queued
  // one of its type) and synchronizes what it completes.
  void AddMeasurement(const common::Sensor3Axis& sample);

  // Releases velocity, position, WiFi and magnetometer samples merged by time
  // (velocity, then position, then the earlier of magnetometer and WiFi with
  // the magnetometer first on equal times), then every pair, oldest first. An
  // empty sink drops what it would receive. True when a pair sink returned true.
  bool ProcessQueues(const ImuPairSink& pair_sink, const SampleSink& magnetometer_sink,
                     const SampleSink& wifi_sink, const SampleSink& velocity_sink,
                     const SampleSink& position_sink);

  // Empties the input queue and reference times of one type; ready output stays.
  void ClearQueue(int32_t sensor_type);

  // The reference time for origin 2; an empty function restores the default,
  // which returns -1.
  void SetMeasurementInterpolationTimeFunction(TimeFunction fn);

  int32_t timebase_sensor_type() const { return sensor_to_interpolate_to_; }
  int32_t timestamp_origin() const { return timestamp_origin_; }

 private:
  using SampleQueue = std::deque<common::Sensor3Axis>;
  enum class Interpolation { kProduced, kWait, kError };

  void PairImuStreams();
  void InterpolateType(int32_t sensor_type);
  // The value of queue's stream at t (steps shared by pairing and the other
  // types); drops samples that no later time can use.
  Interpolation InterpolateAt(SampleQueue* queue, int64_t t, common::Sensor3Axis* out);
  int32_t InterpolationMethod(int32_t sensor_type) const;
  void SetInterpolationMethod(int32_t sensor_type, uint32_t method);

  // Invariant: every input queue holds strictly increasing timestamps.
  std::deque<std::pair<common::Sensor3Axis, common::Sensor3Axis>> pairs_;  // accel, gyro
  std::map<int32_t, SampleQueue> output_queues_;
  int32_t sensor_to_interpolate_to_ = 0;  // 0 until a valid timebase is configured
  std::map<int32_t, SampleQueue> input_queues_;
  std::map<int32_t, std::deque<int64_t>> interpolation_times_;
  std::map<int32_t, int32_t> interpolation_methods_;
  // 0 until a valid origin is configured; then behaves as kOriginImuPairs.
  int32_t timestamp_origin_ = 0;
  TimeFunction measurement_interpolation_time_fn_;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_MEASUREMENT_SYNCHRONIZER_H_
