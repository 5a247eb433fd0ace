// Turns per-sensor sample streams into what the filter consumes:
// accelerometer-gyroscope pairs at the times of the timebase sensor (the other
// one linearly interpolated), and magnetometer, WiFi, velocity and position
// samples interpolated to a reference time. Everything ready is released in a
// fixed order by ProcessQueues.
//
// Every queue is a ring of one capacity: while one sensor stalls, the other
// streams' samples cannot be used beyond the newest ones anyway, so the
// oldest are dropped (a warning the first time, then only counted).
#ifndef MOTION_ESTIMATOR_MEASUREMENT_SYNCHRONIZER_H_
#define MOTION_ESTIMATOR_MEASUREMENT_SYNCHRONIZER_H_

#include <cstdint>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "motion/common/measurement_data.h"
#include "motion/common/ring_buffer.h"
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

  // Fastest sample rate the queues are sized for, Hz, and the shortest span
  // of one stream they keep while another is silent, s.
  static constexpr double kMaxSampleRateHz = 500.0;
  static constexpr double kMinQueueSpanS = 1.0;
  // Spans are clamped here so that no configured timeout can size a queue
  // beyond a few megabytes, s.
  static constexpr double kMaxQueueSpanS = 60.0;

  // Capacity of each queue keeping span_s (clamped to [kMinQueueSpanS,
  // kMaxQueueSpanS]; NaN reads as the minimum) of the fastest stream.
  static size_t QueueCapacity(double span_s);

  // Configured from the synchronizer's own defaults, queues of
  // QueueCapacity(kMinQueueSpanS).
  MeasurementSynchronizer();
  explicit MeasurementSynchronizer(const SynchronizerConfiguration& config,
                                   size_t queue_capacity = QueueCapacity(kMinQueueSpanS));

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
  size_t queue_capacity() const { return queue_capacity_; }
  // Samples waiting in the input queue of sensor_type (0 for unknown types).
  size_t queued_samples(int32_t sensor_type) const;
  // Samples, pairs and outputs dropped because their queue was full.
  int64_t dropped_count() const { return dropped_count_; }

 private:
  using SampleQueue = common::RingBuffer<common::Sensor3Axis>;
  using ImuPair = std::pair<common::Sensor3Axis, common::Sensor3Axis>;  // accel, gyro
  static constexpr int kTypeSlots = 9;  // sensor types 0..8
  enum class Interpolation { kProduced, kWait, kError };

  void PairImuStreams();
  void InterpolateType(int32_t sensor_type);
  // The value of queue's stream at t (steps shared by pairing and the other
  // types); drops samples that no later time can use.
  Interpolation InterpolateAt(SampleQueue* queue, int64_t t, common::Sensor3Axis* out);
  int32_t InterpolationMethod(int32_t sensor_type) const;
  void SetInterpolationMethod(int32_t sensor_type, uint32_t method);
  // Appends to a queue, reporting a full one.
  template <typename Record>
  void Append(common::RingBuffer<Record>* queue, const Record& record, int32_t sensor_type);

  // Invariants: every input queue holds strictly increasing timestamps; the
  // per-type vectors hold kTypeSlots entries, indexed by sensor type; each
  // reference-time list holds at most one time.
  size_t queue_capacity_;
  common::RingBuffer<ImuPair> pairs_;
  std::vector<SampleQueue> output_queues_;
  int32_t sensor_to_interpolate_to_ = 0;  // 0 until a valid timebase is configured
  std::vector<SampleQueue> input_queues_;
  std::vector<common::RingBuffer<int64_t>> interpolation_times_;
  std::vector<int32_t> interpolation_methods_;  // 0: none recorded
  // 0 until a valid origin is configured; then behaves as kOriginImuPairs.
  int32_t timestamp_origin_ = 0;
  TimeFunction measurement_interpolation_time_fn_;
  int64_t dropped_count_ = 0;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_MEASUREMENT_SYNCHRONIZER_H_
