/*
 * Checks how bias changes are judged against a threshold per sensor type, and which log lines go
 * with each verdict. Each test builds a manager from a small list of type and threshold pairs,
 * feeds it records through OnCalibration, and compares both the returned verdict and the captured
 * log text. A manager remembers the last bias of a type, so the order of the calls within a test
 * matters.
 */
#include "motion/calibration/calibration_change_manager/calibration_change_manager.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/testing/log_capture.h"

namespace motion {
namespace calibration {
namespace {

using common::ThreeAxisCalibrationData;
using testing::ElementsAre;
using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// Post-incrementing detectors_count both picks the next free slot and keeps the count right,
// starting from the zeroed message. The has_ flags mark the optional fields as present. The list
// must fit the fixed detectors array.
estimator::CalibrationChangeDetectionParameters Entries(
    std::initializer_list<std::pair<int32_t, float>> list) {
  estimator::CalibrationChangeDetectionParameters p =
      location_saltmere_steadmark_CalibrationChangeDetectionParameters_init_zero;
  for (const auto& e : list) {
    auto& d = p.detectors[p.detectors_count++];
    d.has_sensor_type = d.has_threshold = true;
    d.sensor_type = e.first;
    d.threshold = e.second;
  }
  return p;
}

// The bias lies on x alone, so the change between two records is simply the difference of their
// bias_x values.
ThreeAxisCalibrationData Record(int32_t type, float bias_x, int32_t source = 5) {
  ThreeAxisCalibrationData r(type);
  r.SetBias(Eigen::Vector3f(bias_x, 0.0f, 0.0f), source, 1);
  return r;
}

TEST(CalibrationChangeManagerTest, BiasChangesAboveTheThresholdAreSignificant) {
  CalibrationChangeManager manager(Entries({{3, 0.1f}}));
  ScopedLogCapture capture;
  EXPECT_FALSE(manager.OnCalibration(Record(3, 0.05f)));  // 0.05 from the initial zero bias
  // The delta of 0.15 shows that the reference is the previous record, 0.05, although that one was
  // not significant; measured from zero it would be 0.2.
  EXPECT_TRUE(manager.OnCalibration(Record(3, 0.2f)));    // 0.15
  EXPECT_FALSE(manager.OnCalibration(Record(3, 0.25f)));  // 0.05 from the last one
  EXPECT_THAT(capture.entries(),
              ElementsAre(LogEntry{VELMORA_LOG_WARN, "stead-mark",
                                   "Signficant calibration change for SENSOR_TYPE_MAGNETOMETER_UT "
                                   "from CAL_SOURCE_INTERNAL, delta=0.15, threshold=0.1"}));
}

TEST(CalibrationChangeManagerTest, LargestAxisCountsAndEqualDeltaIsNotSignificant) {
  CalibrationChangeManager manager(Entries({{2, 0.5f}, {1, 1.0f}}));
  ThreeAxisCalibrationData r(2);
  // From zero, the largest axis change is 0.5 on y, equal to the threshold. The Euclidean length
  // would be about 0.55 and would count, so this input tells the two measures apart.
  r.SetBias(Eigen::Vector3f(0.1f, -0.5f, 0.2f), 6, 1);
  EXPECT_FALSE(manager.OnCalibration(r));  // exactly the threshold
  r.SetBias(Eigen::Vector3f(0.1f, -0.5f, 0.8f), 6, 2);
  ScopedLogCapture capture;
  // Only z has moved, from 0.2 to 0.8, which gives the 0.6 in the message.
  EXPECT_TRUE(manager.OnCalibration(r));
  EXPECT_THAT(capture.entries(),
              ElementsAre(LogEntry{VELMORA_LOG_WARN, "stead-mark",
                                   "Signficant calibration change for SENSOR_TYPE_GYROSCOPE_RPS "
                                   "from CAL_SOURCE_UNCAL_SENSOR, delta=0.6, threshold=0.5"}));
  EXPECT_FALSE(manager.OnCalibration(Record(1, 1.0f)));
}

TEST(CalibrationChangeManagerTest, UnnamedTypesAndSourcesAreWrittenReadably) {
  // Type 7 is inside the accepted range of 0 to 8 but is printed by number, and source 42 falls
  // back to the unknown name.
  CalibrationChangeManager manager(Entries({{7, 0.1f}}));
  ScopedLogCapture capture;
  EXPECT_TRUE(manager.OnCalibration(Record(7, 1.0f, 42)));
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].text,
            "Signficant calibration change for sensor type 7 from CAL_SOURCE_UNKNOWN, delta=1, "
            "threshold=0.1");
}

TEST(CalibrationChangeManagerTest, RepeatedAndOutOfRangeEntriesAreRefused) {
  // The capture has to start before the manager is built, because these messages are logged while
  // the configuration is read.
  ScopedLogCapture capture;
  CalibrationChangeManager manager(Entries({{3, 0.1f}, {3, 5.0f}, {9, 1.0f}}));
  EXPECT_THAT(
      capture.entries(),
      ElementsAre(LogEntry{VELMORA_LOG_WARN, "stead-mark",
                           "The configuration proto has repeated the sensor type: 3. The "
                           "repeated entries will be ignored."},
                  LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                           ": array index out of range: 9. Min is 0, max is 8"},
                  LogEntry{VELMORA_LOG_WARN, "stead-mark",
                           "The configuration proto has repeated the sensor type: 9. The "
                           "repeated entries will be ignored."}));
  // The first threshold stays.
  EXPECT_TRUE(manager.OnCalibration(Record(3, 0.2f)));
  EXPECT_FALSE(manager.HasDetector(9));
}

TEST(CalibrationChangeManagerTest, RecordsOfUnmanagedTypesAreNotSignificant) {
  CalibrationChangeManager manager(Entries({{3, 0.1f}}));
  ScopedLogCapture capture;
  // A bias of 10 is far above the configured 0.1, so the refusal comes from the missing detector.
  // Type 2 is a legal index and gets the milder message, while -1 is reported as out of range.
  EXPECT_FALSE(manager.OnCalibration(Record(2, 10.0f)));
  EXPECT_FALSE(manager.OnCalibration(Record(-1, 10.0f)));
  EXPECT_THAT(capture.entries(),
              ElementsAre(LogEntry{VELMORA_LOG_DEFAULT, "stead-mark",
                                   "The sensor type: 2is not included in the list of sensor types "
                                   "to be managed by this object."},
                          LogEntry{VELMORA_LOG_ERROR, "stead-mark",
                                   ": array index out of range: -1. Min is 0, max is 8"}));
}

}  // namespace
}  // namespace calibration
}  // namespace motion
