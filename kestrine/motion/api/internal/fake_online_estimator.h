// A scripted estimator for the session tests: records what reaches it into a
// record the test keeps, and reports a new pose for every gyroscope sample.
#ifndef MOTION_API_INTERNAL_FAKE_ONLINE_ESTIMATOR_H_
#define MOTION_API_INTERNAL_FAKE_ONLINE_ESTIMATOR_H_

#include <memory>
#include <utility>
#include <vector>

#include "motion/estimator/online_estimator.h"

namespace motion {
namespace api {
namespace internal {

// What the fake has seen, held outside it so that a test can still read it after handing the
// estimator over. The lists grow in call order and are never cleared by the fake.
struct FakeEstimatorRecord {
  std::vector<common::Sensor3Axis> samples;
  std::vector<common::ThreeAxisCalibrationData> calibrations;
  // Parallel to calibrations: entry i holds the flags passed with calibration i.
  std::vector<calibration::CalibrationTypeFlags> calibration_flags;
  int metadata_calls = 0;
  // Only the latest registered callback is kept here and in rate, while subscribers accumulates.
  // The fake invokes none of them; a test calls them from the record to play the estimator's part.
  estimator::OnlineEstimatorInterface::ReinitCallback reinit;
  estimator::OnlineEstimatorInterface::RateCallback rate;
  std::vector<estimator::OnlineEstimatorInterface::CalibrationCallback> subscribers;
};

// Shares ownership of the record with the test and writes to it without a null check, so the
// record must exist. Reset and Initialize do nothing, and recorded data survives both.
class FakeOnlineEstimator : public estimator::OnlineEstimatorInterface {
 public:
  explicit FakeOnlineEstimator(std::shared_ptr<FakeEstimatorRecord> record)
      : record_(std::move(record)) {}

  void Reset() override {}
  void Initialize(const estimator::InertialEstimatorConfiguration&,
                  std::shared_ptr<estimator::health::EstimatorHealthLoggerInterface>) override {}
  void ConfigureMetadata(const estimator::InertialTraceMetadata&) override {
    ++record_->metadata_calls;
  }
  bool RegisterCalibrationNotificationSubscriber(CalibrationCallback callback) override {
    // An empty callback is refused, so each stored subscriber can be called.
    if (!callback) return false;
    record_->subscribers.push_back(std::move(callback));
    return true;
  }
  void RegisterFilterReinitCallback(ReinitCallback callback) override {
    record_->reinit = std::move(callback);
  }
  void RegisterPoseRateChangeCallback(RateCallback callback) override {
    record_->rate = std::move(callback);
  }
  bool SetCalibration(const common::ThreeAxisCalibrationData& calibration,
                      calibration::CalibrationTypeFlags flags) override {
    record_->calibrations.push_back(calibration);
    record_->calibration_flags.push_back(flags);
    return true;
  }
  void SetTemperature(const common::TemperatureSample&) override {}
  bool Set3AxisMeasurement(const common::Sensor3Axis& sample) override {
    record_->samples.push_back(sample);
    // Type 2 is the gyroscope. Samples of other types are recorded but report no new pose; a type
    // 2 sample at 20000000 ns moves the pose's timestamp to 20000000 and returns true.
    if (sample.sensor_type != 2) return false;
    pose_.set_timestamp_ns(sample.timestamp_ns);
    return true;
  }
  void UpdateMagnetometerGate(int64_t, float) override {}
  // The reference is to the one member pose, whose timestamp the next gyroscope sample overwrites.
  const common::SensorPoseState<double, float>& GetPose() const override { return pose_; }

 private:
  std::shared_ptr<FakeEstimatorRecord> record_;
  common::SensorPoseState<double, float> pose_;
};

}  // namespace internal
}  // namespace api
}  // namespace motion

#endif  // MOTION_API_INTERNAL_FAKE_ONLINE_ESTIMATOR_H_
