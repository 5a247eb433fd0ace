#include "motion/estimator/measurement_synchronizer.h"

#include "motion/common/logging.h"
#include "motion/common/sensor_types.h"
#include "motion/estimator/default_config.h"

namespace motion {
namespace estimator {
namespace {

using common::Sensor3Axis;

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
  return static_cast<float>(num) / static_cast<float>(den);
}

void Release(std::deque<Sensor3Axis>* queue, const MeasurementSynchronizer::SampleSink& sink) {
  const Sensor3Axis sample = queue->front();
  queue->pop_front();
  if (sink) sink(sample);
}

}  // namespace

MeasurementSynchronizer::MeasurementSynchronizer() {
  const SynchronizerConfiguration* default_proto = &DefaultSynchronizerConfiguration();
  SM_CHECK(default_proto != nullptr);
  ConfigureFromProto(*default_proto);
}

MeasurementSynchronizer::MeasurementSynchronizer(const SynchronizerConfiguration& config) {
  ConfigureFromProto(config);
}

void MeasurementSynchronizer::ConfigureFromProto(const SynchronizerConfiguration& section) {
  measurement_interpolation_time_fn_ = DefaultInterpolationTime;
  for (auto& entry : input_queues_) entry.second.clear();
  for (auto& entry : interpolation_times_) entry.second.clear();
  pairs_.clear();
  for (auto& entry : output_queues_) entry.second.clear();

  const SynchronizerConfiguration config = EffectiveSynchronizerConfiguration(section);
  switch (config.timebase_sensor) {
    case 1:
      sensor_to_interpolate_to_ = common::kSensorTypeGyroscope;
      break;
    case 2:
      sensor_to_interpolate_to_ = common::kSensorTypeAccelerometer;
      break;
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
      interpolation_methods_[type] = kInterpolationLinear;
    }
  }
}

void MeasurementSynchronizer::SetInterpolationMethod(int32_t sensor_type, uint32_t method) {
  if (method > static_cast<uint32_t>(kInterpolationLinear)) {
    SM_LOG(ERROR) << "Unsupported interpolation method " << method;
    return;
  }
  interpolation_methods_[sensor_type] = kInterpolationLinear;
}

int32_t MeasurementSynchronizer::InterpolationMethod(int32_t sensor_type) const {
  const auto it = interpolation_methods_.find(sensor_type);
  return it == interpolation_methods_.end() ? 0 : it->second;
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
  SampleQueue& queue = input_queues_[type];
  if (!queue.empty() && queue.back().timestamp_ns >= sample.timestamp_ns) {
    SM_LOG(WARNING) << "Measurement timestamp " << sample.timestamp_ns
                    << " for measurement type: " << type
                    << " was not strictly greater than existing queued timestamps: "
                    << queue.back().timestamp_ns
                    << " . Current number of elements in the queue is: " << queue.size();
    return;
  }
  queue.push_back(sample);
  if (imu) {
    PairImuStreams();
  } else {
    InterpolateType(type);
  }
}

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
  SampleQueue& base = input_queues_[sensor_to_interpolate_to_];
  SampleQueue& other = input_queues_[accel_timebase ? common::kSensorTypeGyroscope
                                                    : common::kSensorTypeAccelerometer];
  while (true) {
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
    while (!base.empty() && base.front().timestamp_ns < other.front().timestamp_ns) {
      base.pop_front();
    }
    if (base.empty()) return;
    const int64_t t = base.front().timestamp_ns;
    Sensor3Axis produced;
    if (InterpolateAt(&other, t, &produced) != Interpolation::kProduced) return;
    if (accel_timebase) {
      pairs_.emplace_back(base.front(), produced);
    } else {
      pairs_.emplace_back(produced, base.front());
    }
    for (int32_t type : kInterpolatedTypes) {
      interpolation_times_[type].assign(1, t);
      InterpolateType(type);
    }
    base.pop_front();
  }
}

void MeasurementSynchronizer::InterpolateType(int32_t sensor_type) {
  SampleQueue& queue = input_queues_[sensor_type];
  std::deque<int64_t>& times = interpolation_times_[sensor_type];
  if (timestamp_origin_ == kOriginTimeFunction) {
    times.assign(1, measurement_interpolation_time_fn_());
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
    output_queues_[sensor_type].push_back(produced);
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
    const std::pair<Sensor3Axis, Sensor3Axis> pair = pairs_.front();
    pairs_.pop_front();
    if (pair_sink && pair_sink(pair.first, pair.second)) any = true;
  }
  return any;
}

void MeasurementSynchronizer::ClearQueue(int32_t sensor_type) {
  const auto input = input_queues_.find(sensor_type);
  if (input != input_queues_.end()) input->second.clear();
  const auto times = interpolation_times_.find(sensor_type);
  if (times != interpolation_times_.end()) times->second.clear();
}

}  // namespace estimator
}  // namespace motion
