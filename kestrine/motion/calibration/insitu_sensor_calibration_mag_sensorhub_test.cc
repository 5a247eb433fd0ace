/*
 * Drives the in-situ magnetometer calibrator with a simulated turning device and checks what it
 * publishes. Drive steps the device and feeds its readings in; each record the calibrator
 * publishes is kept in published_ and handed to a calibration manager, whose deliveries end up in
 * delivered_. The tests compare both lists with the known bias and vary the turning rate, the
 * active stages and the ways samples are spoilt.
 */
#include "motion/calibration/insitu_sensor_calibration_mag_sensorhub.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "motion/calibration/calibration_manager.h"
#include "motion/calibration/rotating_device_test_util.h"
#include "velmora/testing/log_capture.h"

namespace motion {
namespace calibration {
namespace {

using common::Sensor3Axis;
using common::ThreeAxisCalibrationData;
using insitu_testing::RotatingDevice;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Offset in uT that each simulated device here is built with, and so the value the calibrator has
// to find.
const Eigen::Vector3d kBias(12.0, -7.0, 20.0);
constexpr char kMagnetizationText[] =
    "Magnetization strongly suspected! Setting calibration quality to a worse (higher) value";
constexpr char kImplausibleText[] =
    "Sample value not finite or out of range.  Ignoring this sample.";
constexpr char kLongFieldText[] =
    "Strong magnetic field for a long time. Setting calibration quality to a worse (higher) value";

struct Published {
  ThreeAxisCalibrationData record;
  CalibrationTypeFlags flags;
};

MagSensorHubStages Stages(bool mag_gyro, bool sphere_fit = false) {
  MagSensorHubStages stages;
  stages.mag_gyro = mag_gyro;
  stages.magnetization = true;
  stages.sphere_fit = sphere_fit;
  return stages;
}

// The calibrator wired to a calibration manager the way the estimator wires
// them; records what the calibrator publishes and what the manager's
// subscribers receive.
class Harness {
 public:
  // The callbacks capture this, so a Harness must stay where it was built and not be copied or
  // moved.
  explicit Harness(const MagSensorHubStages& stages) : hub_(stages) {
    manager_.SetMagnetometerRestriction(true);
    EXPECT_TRUE(hub_.RegisterCalibrationNotificationSubscriber(
        [this](const ThreeAxisCalibrationData& record, CalibrationTypeFlags flags) {
          published_.push_back({record, flags});
          manager_.SetCalibration(record, flags);
        }));
    EXPECT_TRUE(manager_.RegisterCalibrationNotificationSubscriber(
        3, [this](const ThreeAxisCalibrationData& record) { delivered_.push_back(record); }));
  }

  // Magnetometer at 50 Hz, gyroscope (when asked) at 100 Hz. distort may
  // change each magnetometer sample before it is added; after sees it once
  // it has been added.
  void Drive(RotatingDevice* device, double seconds, bool gyroscope,
             const std::function<void(Sensor3Axis*)>& distort = nullptr,
             const std::function<void(const Sensor3Axis&)>& after = nullptr) {
    // Rounding keeps a product just below a whole number from losing a step. A first call with 3.5
    // s makes 350 steps and, on every second one, 175 magnetometer samples.
    const int steps = static_cast<int>(std::lround(seconds * 100.0));
    for (int k = 0; k < steps; ++k) {
      device->Step(0.01);
      // The gyroscope sample goes in first, so the one for this step is already there when the
      // magnetometer sample needs a partner.
      if (gyroscope) hub_.AddSample(device->Gyroscope());
      // tick_ outlives the call, so the magnetometer keeps its even spacing from one Drive to the
      // next.
      if ((++tick_ & 1) == 0) {
        Sensor3Axis m = device->Magnetometer();
        if (distort) distort(&m);
        hub_.AddSample(m);
        if (after) after(m);
      }
    }
  }

  SensorCalMagSensorHub& hub() { return hub_; }
  const CalibrationManager& manager() const { return manager_; }
  const std::vector<Published>& published() const { return published_; }
  const std::vector<ThreeAxisCalibrationData>& delivered() const { return delivered_; }

 private:
  SensorCalMagSensorHub hub_;
  CalibrationManager manager_;
  std::vector<Published> published_;
  std::vector<ThreeAxisCalibrationData> delivered_;
  long tick_ = 0;
};

float BiasError(const ThreeAxisCalibrationData& record) {
  return (record.bias() - kBias.cast<float>()).norm();
}

std::vector<std::string> Texts(const ScopedLogCapture& capture) {
  std::vector<std::string> texts;
  for (const LogEntry& e : capture.entries()) texts.push_back(e.text);
  return texts;
}

TEST(MagSensorHubTest, StartsUncalibratedAsInternalSource) {
  SensorCalMagSensorHub hub(Stages(true));
  EXPECT_EQ(hub.calibration().sensor_type(), 3);
  EXPECT_EQ(hub.calibration().quality(), kMagCalNoQuality);
  EXPECT_EQ(hub.calibration_source(), common::kCalSourceInternal);
  // -274 lies below absolute zero and -1 is a negative time, so neither passes for a real
  // temperature reading.
  EXPECT_EQ(hub.temperature().temperature_c, -274.0f);
  EXPECT_EQ(hub.temperature().timestamp_ns, -1);
}

TEST(MagSensorHubTest, TumblingDeviceBiasReachesTheManagersSubscribers) {
  Harness h(Stages(false));
  RotatingDevice device(insitu_testing::TestSoftIron(), kBias, 0.2, 1);
  h.Drive(&device, 13.0, false);

  ASSERT_FALSE(h.published().empty());
  // Only high-quality estimates: once one is in place the medium-quality
  // calibrator's results are dropped.
  for (const Published& p : h.published()) {
    EXPECT_EQ(p.flags, kCalibrationTypeBias);
    EXPECT_EQ(p.record.quality(), kMagCalHighQuality);
    EXPECT_EQ(p.record.source(), common::kCalSourceInternal);
    // The Kasa fit solves for a centre and one radius only, so under a soft-iron matrix it is
    // allowed 1.5 uT of error, against 0.5 in the Kasa tests with an identity matrix.
    EXPECT_LT(BiasError(p.record), 1.5f) << p.record.bias().transpose();
  }
  // A batch closes only on a sample past its window, so the first estimate has to come shortly
  // after 3 s; 100 ms is five samples at 50 Hz.
  const Published& first = h.published().front();
  EXPECT_GT(first.record.bias_timestamp_ns(), 3000000000);
  EXPECT_LT(first.record.bias_timestamp_ns(), 3100000000);

  ASSERT_EQ(h.delivered().size(), h.published().size());
  const ThreeAxisCalibrationData& stored = h.delivered().back();
  EXPECT_EQ(stored.source(), common::kCalSourceInternal);
  EXPECT_EQ(stored.bias(), h.published().back().record.bias());
  EXPECT_EQ(stored.bias_timestamp_ns(), h.published().back().record.bias_timestamp_ns());
  // The stored calibration puts raw readings back near the field strength.
  for (int k = 0; k < 20; ++k) {
    // The calibrator never sees these readings, so the stored record is judged on 20 orientations,
    // spread over 2 s, that it was not fitted to.
    device.Step(0.1);
    const float norm = h.manager().GetCalibration(3).Apply(device.Magnetometer().value).norm();
    EXPECT_NEAR(norm, device.BodyField().norm(), 2.5f);
  }
}

TEST(MagSensorHubTest, MediumEstimateIsTakenWhileNoHighQualityOneIsInPlace) {
  Harness h(Stages(false));
  RotatingDevice device(Eigen::Matrix3d::Identity(), kBias, 0.05, 1);
  device.set_rate_scale(0.6);  // too slow for the short batches
  h.Drive(&device, 13.0, false);
  ASSERT_FALSE(h.published().empty());
  for (const Published& p : h.published()) {
    // Medium quality in every record shows that the strict calibrator produced none during the 13
    // s.
    EXPECT_EQ(p.record.quality(), kMagCalMediumQuality);
    EXPECT_LT(BiasError(p.record), 0.5f);
  }
}

// A device first calibrated, then near a magnet (600 uT added) for a while.
TEST(MagSensorHubTest, StrongFieldDowngradesTheCalibration) {
  struct Case {
    double strong_seconds;
    std::vector<std::string> warnings;
  };
  // Half a second of strong field must pass unnoticed, 1.5 s brings one downgrade, and 11 s brings
  // two, with the long-field line logged before the other.
  const Case cases[] = {
      {0.5, {}},
      {1.5, {kMagnetizationText}},
      {11.0, {kLongFieldText, kMagnetizationText}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strong_seconds);
    Harness h(Stages(false));
    RotatingDevice device(Eigen::Matrix3d::Identity(), kBias, 0.05, 1);
    // 3.5 s is enough for one batch of the strict calibrator but too short for a second, so the
    // baseline is exactly one record and later indices count from it.
    h.Drive(&device, 3.5, false);
    ASSERT_EQ(h.published().size(), 1u);
    const Eigen::Vector3f calibrated_bias = h.published().back().record.bias();

    ScopedLogCapture capture;
    h.Drive(&device, c.strong_seconds, false, [](Sensor3Axis* m) { m->value.x() += 600.0f; });
    device.set_rate_scale(0.0);
    h.Drive(&device, 0.2, false);
    EXPECT_EQ(Texts(capture), c.warnings);
    for (const LogEntry& e : capture.entries()) EXPECT_EQ(e.priority, VELMORA_LOG_WARN);

    const size_t events = c.warnings.size();
    ASSERT_EQ(h.published().size(), 1 + events);
    for (size_t i = 1; i < h.published().size(); ++i) {
      const Published& p = h.published()[i];
      EXPECT_EQ(p.flags, kCalibrationTypeMagnetization);
      EXPECT_EQ(p.record.quality(), kMagCalNoQuality);
      // The manager changes no part for this flag but still tells its
      // subscribers.
      EXPECT_EQ(h.delivered()[i].bias(), calibrated_bias);
    }
    // After the shortest exposure nothing was downgraded, so the high-quality estimate is still in
    // place and a medium one would be dropped.
    if (events == 0) continue;

    // The calibrators start over, and a medium-quality estimate counts again.
    device.set_rate_scale(0.6);
    h.Drive(&device, 13.0, false);
    ASSERT_GT(h.published().size(), 1 + events);
    // Index 1 + events is the first record after the downgrades, for instance published()[3] in
    // the 11 s case.
    const Published& next = h.published()[1 + events];
    EXPECT_EQ(next.record.quality(), kMagCalMediumQuality);
    EXPECT_EQ(next.flags, kCalibrationTypeBias);
    EXPECT_LT(BiasError(next.record), 0.5f);
  }
}

// Turning too slowly for either Kasa calibrator, the device still reveals
// its bias to the gyroscope-assisted calibrator.
TEST(MagSensorHubTest, GyroscopeStageFindsTheBiasOfASlowlyTurningDevice) {
  // The run without the stage is the control: it shows that neither Kasa calibrator succeeds at
  // this rate, so the record in the second run must come from the gyroscope stage.
  for (bool mag_gyro : {false, true}) {
    SCOPED_TRACE(mag_gyro);
    Harness h(Stages(mag_gyro));
    RotatingDevice device(Eigen::Matrix3d::Identity(), kBias, 0.05, 1);
    device.set_rate_scale(0.3);
    h.Drive(&device, 75.0, true);
    if (!mag_gyro) {
      EXPECT_TRUE(h.published().empty());
      continue;
    }
    ASSERT_EQ(h.published().size(), 1u);
    const Published& p = h.published().front();
    EXPECT_EQ(p.flags, kCalibrationTypeBias);
    EXPECT_EQ(p.record.quality(), kMagCalMediumQuality);
    EXPECT_LT(BiasError(p.record), 0.3f) << p.record.bias().transpose();
    ASSERT_EQ(h.delivered().size(), 1u);
    EXPECT_EQ(h.delivered().front().source(), common::kCalSourceInternal);
  }
}

TEST(MagSensorHubTest, GyroscopeSamplesReachNoCalibratorWithoutTheStage) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (bool mag_gyro : {false, true}) {
    SCOPED_TRACE(mag_gyro);
    SensorCalMagSensorHub hub(Stages(mag_gyro));
    ScopedLogCapture capture;
    // The first sample is queued, the second repeats its time of 1000, and the third has a new
    // time but a NaN, so each refusal has just one cause.
    hub.AddSample(RotatingDevice::Sample(2, Eigen::Vector3d(0.1, 0.2, 0.3), 1000));
    hub.AddSample(RotatingDevice::Sample(2, Eigen::Vector3d(0.1, 0.2, 0.3), 1000));  // repeated
    hub.AddSample(RotatingDevice::Sample(2, Eigen::Vector3d(nan, 0.2, 0.3), 2000));
    if (!mag_gyro) {
      EXPECT_TRUE(capture.entries().empty());
    } else {
      EXPECT_THAT(Texts(capture),
                  ElementsAre(HasSubstr("was not strictly greater than existing queued"),
                              kImplausibleText));
    }
  }
}

// Samples Java may hand in, mixed into the stream of a turning device: none
// of them may spoil an estimate or stop the calibrators.
TEST(MagSensorHubTest, BadSamplesDoNotCorruptTheCalibration) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    // Called for the magnetometer and the gyroscope sample alike; a case meant for one of them
    // checks sensor_type and leaves the other as it is.
    std::function<void(Sensor3Axis*)> spoil;
    const char* error;  // expected error line, if any
  };
  const Case cases[] = {
      {"negative time", [](Sensor3Axis* s) { s->timestamp_ns = -1; },
       "Negative valued timestamp.  Ignoring this sample."},
      {"NaN", [nan](Sensor3Axis* s) { s->value.y() = nan; },
       kImplausibleText},
      {"infinity", [inf](Sensor3Axis* s) { s->value.z() = -inf; },
       kImplausibleText},
      {"out of order", [](Sensor3Axis* s) { s->timestamp_ns -= 700000000; }, nullptr},
      {"huge magnetometer",
       [](Sensor3Axis* s) {
         // Components of tens of uT become about 1e31, still finite in a float although their
         // squares would overflow, so a finiteness check alone would let this sample through.
         if (s->sensor_type == 3) s->value *= 1e30f;
       },
       kImplausibleText},
      {"huge gyroscope",
       [](Sensor3Axis* s) {
         if (s->sensor_type == 2) s->value *= 1e30f;
       },
       kImplausibleText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (double rate : {1.0, 0.3}) {  // Kasa estimates; gyroscope-assisted estimates
      SCOPED_TRACE(rate);
      Harness h(Stages(true));
      RotatingDevice device(Eigen::Matrix3d::Identity(), kBias, 0.05, 1);
      device.set_rate_scale(rate);
      ScopedLogCapture capture;
      int count = 0;
      // Spoilt samples 1 ms after every 7th magnetometer sample.
      const auto add_bad = [&](const Sensor3Axis& m) {
        // The 10 s run gets 71 rounds of spoilt samples among 500 magnetometer samples, the 75 s
        // run 535 among 3750.
        if (++count % 7 != 0) return;
        Sensor3Axis bad = m;
        bad.timestamp_ns += 1000000;
        Sensor3Axis bad_gyro = RotatingDevice::Sample(2, device.Rate(), bad.timestamp_ns);
        // Only what the case spoils is added.
        for (Sensor3Axis* s : {&bad, &bad_gyro}) {
          const Sensor3Axis sound = *s;
          c.spoil(s);
          // A NaN equals nothing, so the negated comparison counts it as a change, which a plain
          // test for equality would have to treat separately.
          if (s->timestamp_ns != sound.timestamp_ns || !(s->value == sound.value)) {
            h.hub().AddSample(*s);
          }
        }
      };
      // add_bad is passed as after, not as distort, so spoilt samples come on top of a complete
      // sound stream and replace none of it.
      h.Drive(&device, rate == 1.0 ? 10.0 : 75.0, true, nullptr, add_bad);
      ASSERT_FALSE(h.published().empty());
      for (const Published& p : h.published()) {
        EXPECT_TRUE(p.record.bias().allFinite());
        EXPECT_LT(BiasError(p.record), rate == 1.0 ? 0.5f : 0.3f) << p.record.bias().transpose();
      }
      // Lines of lower priority are tolerated here; each error line must carry the expected text,
      // and at least one must appear.
      if (c.error != nullptr) {
        int errors = 0;
        for (const LogEntry& e : capture.entries()) {
          if (e.priority == VELMORA_LOG_ERROR) {
            EXPECT_EQ(e.text, c.error);
            ++errors;
          }
        }
        EXPECT_GT(errors, 0);
      }
    }
  }
}

TEST(MagSensorHubTest, SphereFitStageAddsTheSoftIronMatrix) {
  Harness h(Stages(false, /*sphere_fit=*/true));
  RotatingDevice device(insitu_testing::TestSoftIron(), kBias, 0.05, 1);
  h.Drive(&device, 13.0, false);
  // Without this flag the loop could skip every record and the test would pass with no fit.
  bool fitted = false;
  for (const Published& p : h.published()) {
    if (p.flags != (kCalibrationTypeBias | kCalibrationTypeScaleFactors |
                    kCalibrationTypeCrossAxis)) {
      continue;
    }
    fitted = true;
    EXPECT_EQ(p.record.quality(), kMagCalHighQuality);
    const Eigen::Matrix3f& m = p.record.scale_matrix();
    // The fitted matrix is lower triangular, so these entries must be exactly zero, not merely
    // small.
    EXPECT_EQ(m(0, 1), 0.0f);
    EXPECT_EQ(m(0, 2), 0.0f);
    EXPECT_EQ(m(1, 2), 0.0f);
    EXPECT_LT((m - insitu_testing::TestSoftIron().cast<float>()).cwiseAbs().maxCoeff(), 0.03f)
        << m;
  }
  EXPECT_TRUE(fitted);
  // Scale and cross-axis terms reach the manager's record.
  EXPECT_NE(h.manager().GetCalibration(3).scale_matrix(), Eigen::Matrix3f::Identity());
}

}  // namespace
}  // namespace calibration
}  // namespace motion
