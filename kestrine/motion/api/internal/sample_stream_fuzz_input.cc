/*
 * Turns raw bytes into a session configuration and a stream of timed sensor events, then drives a
 * SessionImpl with them. RunSampleStream first decodes the whole input into events that hold time
 * steps rather than times, then replays the list against one running clock. RunMetadataThenStream
 * spends its input on metadata instead and follows it with a computed stream that is the same for
 * each input. In both, poses come back through CheckPose, which is set before the first sample is
 * sent.
 */
#include "motion/api/internal/sample_stream_fuzz_input.h"

#include <cmath>
#include <vector>

#include "fuzz_bytes.h"
#include "motion/api/internal/session_impl.h"
#include "motion/api/internal/three_axis_sensor_event.h"
#include "motion/estimator/configuration_decoder.h"
#include "motion/estimator/default_config.h"

namespace motion {
namespace api {
namespace internal {
namespace {

constexpr int32_t kAccelerometer = 1;
constexpr int32_t kGyroscope = 2;
constexpr int32_t kMagnetometer = 3;
// Tested only between passes over the event list, so a pass is never cut short: 1 event is sent
// 200 times, 150 events make two passes and 300 sends, 400 events make one pass. With kMaxEvents
// at 400 no run sends more than 400.
constexpr int kEventsToSend = 200;
constexpr size_t kMaxEvents = 400;

// For example, choice 6 (binary 110) has dynamics 2, which gives model type 3 with calibration
// mode 1, and its bit 2 adds the delay buffer. With dynamics 3 no filter configuration is set at
// all.
estimator::InertialEstimatorConfiguration Configuration(uint8_t choice) {
  estimator::InertialEstimatorConfiguration configuration = {};
  const int dynamics = choice & 3;
  if (dynamics != 3) {
    configuration.has_filter_configuration = true;
    estimator::InertialNavigationFilterConfiguration& filter = configuration.filter_configuration;
    filter = estimator::kDefaultConfigProto();
    filter.attitude_correction_mode = 2;
    filter.dynamics_model_type = static_cast<uint32_t>(dynamics == 0 ? 2 : dynamics == 1 ? 1 : 3);
    // Few samples to initialise, so that short streams reach the filter.
    auto& init = filter.filter_parameters.attitude_estimate_initialization_parameters;
    init.has_min_imu_pairs = true;
    init.min_imu_pairs = 20;
    init.has_min_mag_samples = true;
    init.min_mag_samples = 5;
    init.initialization_timeout_ns = 1'000'000'000;
    if (dynamics != 1) {
      configuration.has_in_situ_calibration = true;
      configuration.in_situ_calibration.has_magnetometer_calibration_mode = true;
      configuration.in_situ_calibration.magnetometer_calibration_mode = dynamics == 0 ? 3 : 1;
    }
  }
  if ((choice & 4) != 0) {
    configuration.has_delay_buffer = true;
    configuration.delay_buffer.enabled = true;
    configuration.delay_buffer.delay_ns = 20'000'000;
  }
  return configuration;
}

void CheckPose(const SessionImpl::Pose& pose) {
  // A trap stops the process in optimised builds too, where an assert may be compiled out.
  if (!pose.attitude().coeffs().allFinite()) __builtin_trap();
}

float Reading(FuzzBytes* in, int32_t type, int axis) {
  switch (type) {
    case kAccelerometer:
      return axis == 2 ? in->Float({9.81f, 9.6f, -9.81f, 0.0f, 30.0f})
                       : in->Float({0.1f, -0.2f, 0.0f, 4.0f});
    case kGyroscope: return in->Float({0.01f, -0.02f, 0.0f, 3.0f, -8.0f});
    case kMagnetometer:
      return axis == 2 ? in->Float({-40.0f, 35.0f, 0.0f, 300.0f})
                       : in->Float({20.0f, -5.0f, 0.0f, 150.0f});
    default: return in->Float({0.0f, 1.0f});
  }
}

// The caller masks kind to 0-7, so default stands for 7 alone. Only kind 6 consumes input, eight
// bytes of it.
int64_t Step(FuzzBytes* in, int kind) {
  switch (kind) {
    case 0: return 5'000'000;
    case 1: return 0;
    case 2: return 1;
    case 3: return -5'000'000;
    case 4: return int64_t{1} << 47;
    case 5: return -(int64_t{1} << 47);
    case 6: return static_cast<int64_t>(in->U64());
    default: return 1'000'000'000;
  }
}

struct StreamEvent {
  bool bias = false;
  int64_t step_ns = 0;
  ThreeAxisSensorEvent event;
};

void Send(SessionImpl* session, const StreamEvent& e) {
  if (e.bias) {
    session->Add3AxisBias(e.event);
  } else {
    session->Add3AxisMeasurement(e.event);
  }
}

// Timestamps wrap as unsigned numbers would: the stream may run past either
// end of the range, which the session must survive too.
int64_t Advance(int64_t timestamp_ns, int64_t step_ns) {
  // Adding as unsigned keeps the wrap defined; signed overflow would be undefined behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(timestamp_ns) + static_cast<uint64_t>(step_ns));
}

}  // namespace

void RunSampleStream(const uint8_t* data, size_t size) {
  FuzzBytes in(data, size);
  const estimator::InertialEstimatorConfiguration configuration = Configuration(in.Byte());
  std::vector<StreamEvent> events;
  while (!in.empty() && events.size() < kMaxEvents) {
    const uint8_t op = in.Byte();
    StreamEvent e;
    // The order of reads from here on is the input format: type, step, then three values. Swapping
    // any two changes what stored inputs mean. An op of 13 (binary 001101) is an accelerometer
    // bias with step kind 1, so its time equals that of the event before.
    e.event.sensor_type = (op & 3) != 0 ? (op & 3) : static_cast<int32_t>(in.U32());
    e.bias = (op & 4) != 0;
    e.event.without_bias = !e.bias;
    e.step_ns = Step(&in, (op >> 3) & 7);
    for (int k = 0; k < 3; ++k) {
      const float value = Reading(&in, e.event.sensor_type, k);
      (e.bias ? e.event.bias : e.event.value)[k] = value;
    }
    events.push_back(e);
  }
  // With no events the sending loop below would never raise sent and would not end.
  if (events.empty()) return;

  SessionImpl session(configuration);
  session.SetPoseCallback(CheckPose);
  int64_t timestamp_ns = 1'000'000'000;
  for (int sent = 0; sent < kEventsToSend;) {
    // Each event is copied, so the stored one keeps only its step and a later pass continues from
    // the clock's current time.
    for (StreamEvent e : events) {
      timestamp_ns = Advance(timestamp_ns, e.step_ns);
      e.event.timestamp_ns = timestamp_ns;
      Send(&session, e);
      ++sent;
    }
  }
}

void RunMetadataThenStream(const uint8_t* data, size_t size) {
  estimator::InertialTraceMetadata metadata = {};
  if (!estimator::DecodeInertialTraceMetadata(data, size, &metadata)) return;
  SessionImpl session(Configuration(0));
  session.SetPoseCallback(CheckPose);
  session.ConfigureMetadata(metadata);
  // Taking turns at 5 ms per event gives each sensor one sample every 15 ms.
  const int32_t kTypes[] = {kAccelerometer, kGyroscope, kMagnetometer};
  for (int i = 0; i < 400; ++i) {
    const double t = i * 0.005;
    const float turn = static_cast<float>(0.3 * std::sin(t));
    ThreeAxisSensorEvent event;
    event.timestamp_ns = 1'000'000'000 + static_cast<int64_t>(i) * 5'000'000;
    event.sensor_type = kTypes[i % 3];
    switch (event.sensor_type) {
      case kAccelerometer:
        event.value[0] = 0.05f * turn;
        event.value[1] = 0.1f;
        event.value[2] = 9.8f;
        break;
      case kGyroscope:
        // The derivative of 0.3 * sin(t), the angle held in turn.
        event.value[2] = 0.3f * static_cast<float>(std::cos(t));
        break;
      default:
        event.value[0] = 22.0f * std::cos(turn);
        event.value[1] = 22.0f * std::sin(turn);
        event.value[2] = -38.0f;
        break;
    }
    session.Add3AxisMeasurement(event);
    // Fires at i = 0, 97, 194, 291 and 388, alternating gyroscope and magnetometer. Each differs
    // from the last bias of its type by more than the session's threshold, so none is held back as
    // unchanged.
    if (i % 97 == 0) {
      ThreeAxisSensorEvent bias = event;
      bias.sensor_type = i % 2 == 0 ? kGyroscope : kMagnetometer;
      bias.without_bias = false;
      bias.bias[0] = 0.001f * static_cast<float>(i);
      bias.bias[1] = -0.5f;
      bias.bias[2] = 0.25f;
      session.Add3AxisBias(bias);
    }
  }
}

}  // namespace internal
}  // namespace api
}  // namespace motion
