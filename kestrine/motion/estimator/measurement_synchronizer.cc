/*
 * Samples enter through AddMeasurement into one input queue per sensor type. An accelerometer or
 * gyroscope sample triggers pairing, and the time of each new pair is handed to the other types as
 * their reference time; a sample of another type is tried at once against the reference time
 * already stored. Results collect in the pair queue and the output queues until ProcessQueues
 * hands them to the sinks. Configuration empties all of these queues, so it has to come before the
 * samples it should apply to.
 */
#include "motion/estimator/measurement_synchronizer.h"

#include <algorithm>
#include <cmath>

#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"
#include "motion/estimator/default_config.h"

namespace motion {
namespace estimator {
namespace {

using common::Sensor3Axis;

// With origin 2 and no time function set, -1 lies before any sample with a non-negative timestamp,
// so InterpolateType produces nothing for such samples.
int64_t DefaultInterpolationTime() { return -1; }

// The types interpolated to reference times, in the order they are served.
constexpr int32_t kInterpolatedTypes[] = {
    common::kSensorTypeMagnetometer, common::kSensorTypeWifi, common::kSensorTypeVelocity,
    common::kSensorTypePosition};

bool IsInterpolatedType(int32_t type) {
  for (int32_t t : kInterpolatedTypes) {
    if (t == type) return true;
  }
  return false;
}

// (t - ta) / (tb - ta) for ta < tb and ta <= t <= tb. The differences are
// taken in unsigned arithmetic: they are non-negative, and far-apart
// timestamps from the caller must not overflow.
float InterpolationRatio(int64_t t, int64_t ta, int64_t tb) {
  const uint64_t num = static_cast<uint64_t>(t) - static_cast<uint64_t>(ta);
  const uint64_t den = static_cast<uint64_t>(tb) - static_cast<uint64_t>(ta);
  // The divisor is non-zero because queued timestamps strictly increase. For ta = 100, tb = 300
  // and t = 150 the ratio is 50 / 200 = 0.25.
  return static_cast<float>(num) / static_cast<float>(den);
}

// Room beyond the span for samples that arrive in bursts.
constexpr size_t kQueueSlack = 16;

// The sample is copied out and removed before the sink runs, so a sink that calls back into the
// synchronizer finds it already gone.
void Release(common::RingBuffer<Sensor3Axis>* queue,
             const MeasurementSynchronizer::SampleSink& sink) {
  const Sensor3Axis sample = queue->front();
  queue->pop_front();
  if (sink) sink(sample);
}

}  // namespace

// NaN needs its own branch because std::clamp would pass it through, and converting it to size_t
// is undefined. A span of 1 s gives 500 + 16 = 516 entries, and 60 s or more gives 30016.
size_t MeasurementSynchronizer::QueueCapacity(double span_s) {
  const double span = std::isnan(span_s) ? kMinQueueSpanS
                                         : std::clamp(span_s, kMinQueueSpanS, kMaxQueueSpanS);
  return static_cast<size_t>(std::ceil(kMaxSampleRateHz * span)) + kQueueSlack;
}

MeasurementSynchronizer::MeasurementSynchronizer()
    : MeasurementSynchronizer(DefaultSynchronizerConfiguration()) {
  const SynchronizerConfiguration* default_proto = &DefaultSynchronizerConfiguration();
  SM_CHECK(default_proto != nullptr);
}

// At least two entries are kept because interpolation needs a sample on each side of the reference
// time. queue_capacity_ is declared first in the class, so it is set before the queues that are
// sized from it.
MeasurementSynchronizer::MeasurementSynchronizer(const SynchronizerConfiguration& config,
                                                 size_t queue_capacity)
    : queue_capacity_(std::max<size_t>(queue_capacity, 2)),
      pairs_(queue_capacity_),
      output_queues_(kTypeSlots, SampleQueue(queue_capacity_)),
      input_queues_(kTypeSlots, SampleQueue(queue_capacity_)),
      interpolation_times_(kTypeSlots, common::RingBuffer<int64_t>(1)),
      interpolation_methods_(kTypeSlots, 0) {
  ConfigureFromProto(config);
}

// The drop count survives reconfiguration, as do the timebase, origin and methods wherever the new
// value is invalid. A time function must be set again afterwards.
void MeasurementSynchronizer::ConfigureFromProto(const SynchronizerConfiguration& section) {
  measurement_interpolation_time_fn_ = DefaultInterpolationTime;
  for (SampleQueue& queue : input_queues_) queue.clear();
  for (auto& times : interpolation_times_) times.clear();
  pairs_.clear();
  for (SampleQueue& queue : output_queues_) queue.clear();

  const SynchronizerConfiguration config = EffectiveSynchronizerConfiguration(section);
  switch (config.timebase_sensor) {
    case 1:
      sensor_to_interpolate_to_ = common::kSensorTypeGyroscope;
      break;
    case 2:
      sensor_to_interpolate_to_ = common::kSensorTypeAccelerometer;
      break;
    // The earlier timebase stays. On a new object that is 0, which PairImuStreams refuses with an
    // error.
    default:
      SM_LOG(ERROR) << "Invalid sensor type for timebase.";
      break;
  }
  SetTimestampOrigin(config.timestamp_origin);
  SetInterpolationMethod(common::kSensorTypeAccelerometer,
                         config.accelerometer_interpolation_method);
  SetInterpolationMethod(common::kSensorTypeMagnetometer, config.magnetometer_interpolation_method);
  if (config.other_interpolation_method > kInterpolationLinear) {
    SM_LOG(ERROR) << "Unsupported interpolation method " << config.other_interpolation_method;
  } else {
    for (int32_t type : {common::kSensorTypeWifi, common::kSensorTypeVelocity,
                         common::kSensorTypePosition}) {
      interpolation_methods_[static_cast<size_t>(type)] = kInterpolationLinear;
    }
  }
}

// Both 0 and 1 record linear. A larger value keeps the earlier entry, which is 0 on a new object
// and stops interpolation for that type. The type indexes the vector unchecked, so callers must
// pass one within 0 to 8.
void MeasurementSynchronizer::SetInterpolationMethod(int32_t sensor_type, uint32_t method) {
  if (method > static_cast<uint32_t>(kInterpolationLinear)) {
    SM_LOG(ERROR) << "Unsupported interpolation method " << method;
    return;
  }
  interpolation_methods_[static_cast<size_t>(sensor_type)] = kInterpolationLinear;
}

int32_t MeasurementSynchronizer::InterpolationMethod(int32_t sensor_type) const {
  return interpolation_methods_[static_cast<size_t>(sensor_type)];
}

size_t MeasurementSynchronizer::queued_samples(int32_t sensor_type) const {
  if (sensor_type < 0 || sensor_type >= kTypeSlots) return 0;
  return input_queues_[static_cast<size_t>(sensor_type)].size();
}

// push_back returns false when the oldest entry had to go. The count is shared by all queues and
// is not reset, so only the first drop in the object's life is logged. For pairs, sensor_type is
// the timebase sensor.
template <typename Record>
void MeasurementSynchronizer::Append(common::RingBuffer<Record>* queue, const Record& record,
                                     int32_t sensor_type) {
  if (queue->push_back(record)) return;
  if (dropped_count_ == 0) {
    SM_LOG(WARNING) << "Measurement synchronizer queue for sensor type " << sensor_type
                    << " is full at " << queue->capacity()
                    << " entries; dropping the oldest. Further drops are only counted.";
  }
  ++dropped_count_;
}

bool MeasurementSynchronizer::SetTimestampOrigin(uint32_t value) {
  switch (value) {
    case 0:
    case 1:
      timestamp_origin_ = kOriginImuPairs;
      return true;
    case 2:
      timestamp_origin_ = kOriginTimeFunction;
      return true;
    default:
      SM_LOG(ERROR) << "Unsupported timestamp origin " << value;
      return false;
  }
}

// Samples and pairs already queued stay when the timebase changes.
bool MeasurementSynchronizer::CheckTimebaseSensorType(int32_t sensor_type) {
  if (sensor_type == common::kSensorTypeAccelerometer ||
      sensor_type == common::kSensorTypeGyroscope) {
    sensor_to_interpolate_to_ = sensor_type;
    return true;
  }
  SM_LOG(ERROR) << "Invalid sensor_type " << sensor_type
                << ", only accelerometer and gyroscope are currently supported";
  return false;
}

void MeasurementSynchronizer::SetMeasurementInterpolationTimeFunction(TimeFunction fn) {
  // InterpolateType calls the function without testing it, and calling an empty std::function
  // throws, so an empty one is replaced here.
  measurement_interpolation_time_fn_ = fn ? std::move(fn) : TimeFunction(DefaultInterpolationTime);
}

void MeasurementSynchronizer::AddMeasurement(const Sensor3Axis& sample) {
  const int32_t type = sample.sensor_type;
  const bool imu = type == common::kSensorTypeAccelerometer || type == common::kSensorTypeGyroscope;
  if (!imu && !IsInterpolatedType(type)) {
    // Never released, so not kept either.
    SM_LOG(ERROR) << "Unrecognized type " << type;
    return;
  }
  SampleQueue& queue = input_queues_[static_cast<size_t>(type)];
  // Strictly increasing times keep the divisor in InterpolationRatio above zero. Only the newest
  // queued sample is compared, so an empty queue accepts any time.
  if (!queue.empty() && queue.back().timestamp_ns >= sample.timestamp_ns) {
    SM_LOG(WARNING) << "Measurement timestamp " << sample.timestamp_ns
                    << " for measurement type: " << type
                    << " was not strictly greater than existing queued timestamps: "
                    << queue.back().timestamp_ns
                    << " . Current number of elements in the queue is: " << queue.size();
    return;
  }
  Append(&queue, sample, type);
  if (imu) {
    PairImuStreams();
  } else {
    InterpolateType(type);
  }
}

// Drops front samples until the first two bracket t. With times 10, 20, 30 and t = 25, 10 is
// dropped and the result lies halfway between 20 and 30; both stay queued. If t is past the newest
// sample, that one is kept as the left edge for later. Callers must make sure t is not before the
// front, or the loop would discard all but the last sample.
MeasurementSynchronizer::Interpolation MeasurementSynchronizer::InterpolateAt(
    SampleQueue* queue, int64_t t, Sensor3Axis* out) {
  SampleQueue& q = *queue;
  while (q.size() >= 2 && !(q[0].timestamp_ns <= t && t <= q[1].timestamp_ns)) q.pop_front();
  if (q.empty()) return Interpolation::kWait;
  if (q[0].timestamp_ns != t &&
      (q.size() < 2 || t < q[0].timestamp_ns || q[1].timestamp_ns < t)) {
    return Interpolation::kWait;
  }
  if (q[0].timestamp_ns == t) {
    *out = q[0];
  } else if (q.size() >= 2 && q[1].timestamp_ns == t) {
    *out = q[1];
  } else if (q.size() < 2) {
    SM_LOG(ERROR) << "Unexpected queue state while attempting interpolation!";
    return Interpolation::kError;
  } else {
    const Sensor3Axis& a = q[0];
    const Sensor3Axis& b = q[1];
    const float ratio = InterpolationRatio(t, a.timestamp_ns, b.timestamp_ns);
    *out = a;
    // Everything except the three values and the time comes from the earlier sample. Values 2 and
    // 6 at ratio 0.25 give 3.
    for (int i = 0; i < 3; ++i) out->value[i] = a.value[i] + (b.value[i] - a.value[i]) * ratio;
  }
  out->timestamp_ns = t;
  return Interpolation::kProduced;
}

void MeasurementSynchronizer::PairImuStreams() {
  if (sensor_to_interpolate_to_ != common::kSensorTypeAccelerometer &&
      sensor_to_interpolate_to_ != common::kSensorTypeGyroscope) {
    SM_LOG(ERROR) << "sensor_to_interpolate_to_ " << sensor_to_interpolate_to_ << " unrecognized.";
    return;
  }
  const bool accel_timebase = sensor_to_interpolate_to_ == common::kSensorTypeAccelerometer;
  SampleQueue& base = input_queues_[static_cast<size_t>(sensor_to_interpolate_to_)];
  SampleQueue& other = input_queues_[accel_timebase ? common::kSensorTypeGyroscope
                                                    : common::kSensorTypeAccelerometer];
  while (true) {
    // The accelerometer's method governs pairing even when the gyroscope is the stream being
    // interpolated.
    const int32_t method = InterpolationMethod(common::kSensorTypeAccelerometer);
    if (method != kInterpolationLinear) {
      SM_LOG(ERROR) << "Selected interpolation method " << method << " is not yet implemented.";
      return;
    }
    if (base.empty() || other.empty() ||
        base.back().timestamp_ns < other.front().timestamp_ns ||
        other.back().timestamp_ns < base.front().timestamp_ns) {
      return;
    }
    // The other stream only grows later, so timebase samples before its front can never be
    // bracketed. With base 10, 20, 30 and other 15, 25, time 10 is dropped, 20 is paired at ratio
    // 0.5, and 30 waits for a later sample.
    while (!base.empty() && base.front().timestamp_ns < other.front().timestamp_ns) {
      base.pop_front();
    }
    if (base.empty()) return;
    const int64_t t = base.front().timestamp_ns;
    Sensor3Axis produced;
    if (InterpolateAt(&other, t, &produced) != Interpolation::kProduced) return;
    Append(&pairs_, accel_timebase ? ImuPair(base.front(), produced) : ImuPair(produced, base.front()),
           sensor_to_interpolate_to_);
    // Each type holds a single reference time, so a new pair replaces one that no sample has met
    // yet. With origin 2, InterpolateType overwrites it with the time function's value.
    for (int32_t type : kInterpolatedTypes) {
      common::RingBuffer<int64_t>& times = interpolation_times_[static_cast<size_t>(type)];
      times.clear();
      times.push_back(t);
      InterpolateType(type);
    }
    base.pop_front();
  }
}

void MeasurementSynchronizer::InterpolateType(int32_t sensor_type) {
  SampleQueue& queue = input_queues_[static_cast<size_t>(sensor_type)];
  common::RingBuffer<int64_t>& times = interpolation_times_[static_cast<size_t>(sensor_type)];
  if (timestamp_origin_ == kOriginTimeFunction) {
    times.clear();
    times.push_back(measurement_interpolation_time_fn_());
  }
  while (true) {
    const int32_t method = InterpolationMethod(sensor_type);
    if (method != kInterpolationLinear) {
      SM_LOG(ERROR) << "Selected interpolation method " << method << " is not yet implemented.";
      return;
    }
    if (times.empty() || queue.empty() || times.back() < queue.front().timestamp_ns ||
        queue.back().timestamp_ns < times.front()) {
      return;
    }
    while (!times.empty() && times.front() < queue.front().timestamp_ns) times.pop_front();
    if (times.empty()) return;
    const int64_t t = times.front();
    Sensor3Axis produced;
    if (InterpolateAt(&queue, t, &produced) != Interpolation::kProduced) return;
    produced.sensor_type = sensor_type;
    Append(&output_queues_[static_cast<size_t>(sensor_type)], produced, sensor_type);
    // Each output uses up the front sample, so a slow stream is not multiplied to the pair rate.
    // With samples at 10 and 30, reference time 15 gives an output and removes 10; reference time
    // 20 then gives nothing because the front is 30.
    queue.pop_front();
    times.pop_front();
  }
}

bool MeasurementSynchronizer::ProcessQueues(const ImuPairSink& pair_sink,
                                            const SampleSink& magnetometer_sink,
                                            const SampleSink& wifi_sink,
                                            const SampleSink& velocity_sink,
                                            const SampleSink& position_sink) {
  SampleQueue& velocity = output_queues_[common::kSensorTypeVelocity];
  SampleQueue& position = output_queues_[common::kSensorTypePosition];
  SampleQueue& wifi = output_queues_[common::kSensorTypeWifi];
  SampleQueue& magnetometer = output_queues_[common::kSensorTypeMagnetometer];
  // Velocity and position are drained completely before the other two are compared, whatever their
  // timestamps.
  while (!velocity.empty() || !position.empty() || !wifi.empty() || !magnetometer.empty()) {
    if (!velocity.empty()) {
      Release(&velocity, velocity_sink);
    } else if (!position.empty()) {
      Release(&position, position_sink);
    } else if (!wifi.empty() && !magnetometer.empty()) {
      if (magnetometer.front().timestamp_ns <= wifi.front().timestamp_ns) {
        Release(&magnetometer, magnetometer_sink);
      } else {
        Release(&wifi, wifi_sink);
      }
    } else if (!magnetometer.empty()) {
      Release(&magnetometer, magnetometer_sink);
    } else {
      Release(&wifi, wifi_sink);
    }
  }
  bool any = false;
  while (!pairs_.empty()) {
    // The pairs follow all interpolated samples. Each is copied and removed before its sink runs,
    // and a true result does not stop the rest from being delivered.
    const ImuPair pair = pairs_.front();
    pairs_.pop_front();
    if (pair_sink && pair_sink(pair.first, pair.second)) any = true;
  }
  return any;
}

// Dropping the reference time as well keeps samples added later from being matched to a time set
// before the clear. Unknown types are ignored.
void MeasurementSynchronizer::ClearQueue(int32_t sensor_type) {
  if (sensor_type < 0 || sensor_type >= kTypeSlots) return;
  input_queues_[static_cast<size_t>(sensor_type)].clear();
  interpolation_times_[static_cast<size_t>(sensor_type)].clear();
}

}  // namespace estimator
}  // namespace motion
