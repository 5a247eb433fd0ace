// Replays the fixed phone recording through the session path and compares
// every pose with the poses recorded in testdata/session_replay_poses.txt.
// On x86 the comparison is bit for bit (a digest over every pose and every
// 25th pose in full); 32-bit ARM computes Eigen's divisions with NEON, which
// rounds differently, so there the sampled poses are compared within a
// relative tolerance instead.
//
// Regenerate the fixture only for a change that is meant to change results:
//   KESTRINE_WRITE_REPLAY_FIXTURE=<path> kestrine_session_test
//       --gtest_filter='SessionReplayTest.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "motion/api/internal/replay_sequence.h"
#include "motion/api/internal/session_impl.h"
#include "motion/estimator/default_config.h"

namespace motion {
namespace api {
namespace internal {
namespace {

constexpr size_t kSampleEvery = 25;
// Relative tolerance of the sampled values on 32-bit ARM (absolute below 1).
// The recording was made on x86, where Eigen is vectorised with SSE and the
// libm is x86's; the device differs from the first pose by a few float ULPs,
// and the full-dynamics case integrates position open-loop, so the gap grows
// to about 4e-5 over the 14 s. The other cases stay below 1e-5.
constexpr double kArmTolerance = 1e-4;

struct ReplayCase {
  const char* name;
  uint32_t dynamics_model_type;
  uint32_t magnetometer_calibration_mode;  // 0: no in-situ calibration
};

constexpr ReplayCase kCases[] = {
    {"attitude_dynamics_mag_calibration", 2, 3},
    {"full_dynamics", 1, 0},
    {"zero_velocity_dynamics", 3, 1},
};

estimator::InertialEstimatorConfiguration ReplayConfiguration(const ReplayCase& c) {
  estimator::InertialEstimatorConfiguration configuration = {};
  configuration.has_filter_configuration = true;
  estimator::InertialNavigationFilterConfiguration& filter = configuration.filter_configuration;
  filter = estimator::kDefaultConfigProto();
  filter.attitude_correction_mode = 2;
  filter.dynamics_model_type = c.dynamics_model_type;
  auto& init = filter.filter_parameters.attitude_estimate_initialization_parameters;
  init.has_min_imu_pairs = true;
  init.min_imu_pairs = 20;
  init.has_min_mag_samples = true;
  init.min_mag_samples = 5;
  init.initialization_timeout_ns = 1'000'000'000;
  if (c.magnetometer_calibration_mode != 0) {
    configuration.has_in_situ_calibration = true;
    configuration.in_situ_calibration.has_magnetometer_calibration_mode = true;
    configuration.in_situ_calibration.magnetometer_calibration_mode =
        c.magnetometer_calibration_mode;
  }
  return configuration;
}

// Timestamp, nominal state and the diagonal of the covariance factor.
using PoseValues = std::vector<double>;

PoseValues Values(const SessionImpl::Pose& pose) {
  PoseValues values;
  values.push_back(static_cast<double>(pose.timestamp_ns()));
  for (int i = 0; i < pose.nominal_state().size(); ++i) values.push_back(pose.nominal_state()[i]);
  for (int i = 0; i < pose.covariance_factor().rows(); ++i) {
    values.push_back(static_cast<double>(pose.covariance_factor()(i, i)));
  }
  return values;
}

std::vector<PoseValues> Replay(const ReplayCase& c) {
  SessionImpl session(ReplayConfiguration(c));
  std::vector<PoseValues> poses;
  session.SetPoseCallback([&poses](SessionImpl::Pose pose) { poses.push_back(Values(pose)); });
  for (const ThreeAxisSensorEvent& event : replay::ReplaySequence()) {
    session.Add3AxisMeasurement(event);
  }
  return poses;
}

// FNV-1a over the bit patterns of every value.
uint64_t Digest(const std::vector<PoseValues>& poses) {
  uint64_t h = 1469598103934665603ull;
  for (const PoseValues& pose : poses) {
    for (double v : pose) {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof(bits));
      for (int b = 0; b < 8; ++b) {
        h ^= (bits >> (8 * b)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  }
  return h;
}

struct RecordedCase {
  size_t count = 0;
  uint64_t digest = 0;
  std::map<size_t, PoseValues> samples;
};

std::string FixturePath() {
  return std::string(KESTRINE_SOURCE_TESTDATA_DIR) + "/session_replay_poses.txt";
}

std::map<std::string, RecordedCase> ReadFixture() {
  std::map<std::string, RecordedCase> cases;
  std::ifstream in(FixturePath());
  std::string line;
  RecordedCase* current = nullptr;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "case") {
      std::string name;
      fields >> name;
      current = &cases[name];
    } else if (current == nullptr) {
      continue;
    } else if (key == "poses") {
      fields >> current->count;
    } else if (key == "digest") {
      std::string hex;
      fields >> hex;
      current->digest = std::strtoull(hex.c_str(), nullptr, 16);
    } else if (key == "pose") {
      size_t index;
      fields >> index;
      PoseValues values;
      std::string value;
      while (fields >> value) values.push_back(std::strtod(value.c_str(), nullptr));
      current->samples[index] = values;
    }
  }
  return cases;
}

void WriteFixture(const char* path) {
  std::FILE* out = std::fopen(path, "w");
  ASSERT_NE(out, nullptr) << path;
  std::fprintf(out,
               "# Poses of the session replay sequence (replay_sequence.h), one section per\n"
               "# configuration: pose count, FNV-1a digest of every value's bits, and every\n"
               "# %zuth pose (time, nominal state, factor diagonal) as hexadecimal floats.\n",
               kSampleEvery);
  for (const ReplayCase& c : kCases) {
    const std::vector<PoseValues> poses = Replay(c);
    std::fprintf(out, "case %s\nposes %zu\ndigest %016" PRIx64 "\n", c.name, poses.size(),
                 Digest(poses));
    for (size_t i = 0; i < poses.size(); i += kSampleEvery) {
      std::fprintf(out, "pose %zu", i);
      for (double v : poses[i]) std::fprintf(out, " %a", v);
      std::fprintf(out, "\n");
    }
  }
  std::fclose(out);
}

TEST(SessionReplayTest, PosesMatchTheRecordedOnes) {
  if (const char* path = std::getenv("KESTRINE_WRITE_REPLAY_FIXTURE")) {
    WriteFixture(path);
    GTEST_SKIP() << "wrote " << path;
  }
  const std::map<std::string, RecordedCase> recorded = ReadFixture();
  for (const ReplayCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto it = recorded.find(c.name);
    ASSERT_NE(it, recorded.end()) << "no recorded poses in " << FixturePath();
    const RecordedCase& expected = it->second;
    const std::vector<PoseValues> poses = Replay(c);
    ASSERT_EQ(poses.size(), expected.count);
    ASSERT_FALSE(expected.samples.empty());
    for (const auto& [index, values] : expected.samples) {
      ASSERT_LT(index, poses.size());
      ASSERT_EQ(poses[index].size(), values.size());
      for (size_t k = 0; k < values.size(); ++k) {
#if defined(__arm__)
        const double scale = std::max(1.0, std::fabs(values[k]));
        EXPECT_NEAR(poses[index][k], values[k], kArmTolerance * scale)
            << "pose " << index << " value " << k;
#else
        EXPECT_EQ(poses[index][k], values[k]) << "pose " << index << " value " << k;
#endif
      }
    }
#if !defined(__arm__)
    EXPECT_EQ(Digest(poses), expected.digest) << "some pose differs in its bits";
#endif
  }
}

}  // namespace
}  // namespace internal
}  // namespace api
}  // namespace motion
