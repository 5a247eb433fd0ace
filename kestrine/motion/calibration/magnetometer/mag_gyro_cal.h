// Magnetometer bias from the gyroscope: in a constant field the reading
// changes only by the rotation of the device, dm/dt = -w x (m - b), so
// dm/dt + w x m = w x b is linear in the bias b. Batches of samples are
// solved by least squares and accepted by their variance. Times in ns.
#ifndef MOTION_CALIBRATION_MAGNETOMETER_MAG_GYRO_CAL_H_
#define MOTION_CALIBRATION_MAGNETOMETER_MAG_GYRO_CAL_H_

#include <cstdint>

struct MagGyroCalParameters {
  int64_t min_batch_ns;          // a batch is evaluated once it is longer than this
  int64_t max_batch_ns;          // a batch this long resets everything
  float low_variance;            // uT^2; all variances below: high-quality bias
  float high_variance;           // uT^2; all variances below: medium-quality bias
  float initial_variance_limit;  // uT^2
  float max_bias_jump;           // uT per axis between accepted estimates
  float unused;                  // stored, not read
};

struct MagGyroCalBatch {
  int64_t start_ns;
  int64_t previous_ns;
  bool first_sample;
  float a[9];            // sum of W^T W
  float previous_m[3];   // uT
  float v[3];            // sum of W^T y
};

struct MagGyroCal {
  MagGyroCalParameters parameters;
  MagGyroCalBatch batch;
  float s[9];               // accepted normal matrix
  float total_rhs[3];
  bool has_previous;
  float variance_limits[3];
  float candidate_bias[3];
  float bias[3];            // uT
};

// Results of mag_gyro_cal_update.
inline constexpr int kMagGyroCalNone = 0;
inline constexpr int kMagGyroCalMediumQuality = 4;
inline constexpr int kMagGyroCalHighQuality = 8;
inline constexpr int kMagGyroCalBatchTooLong = 16;

void mag_gyro_cal_init(MagGyroCal* cal, const MagGyroCalParameters& parameters);
// Clears the batch and the accepted sums; the bias stays.
void mag_gyro_cal_reset(MagGyroCal* cal);
// m in uT, w in rad/s. The bias is read from cal->bias.
int mag_gyro_cal_update(MagGyroCal* cal, int64_t t_ns, float mx, float my, float mz, float wx,
                        float wy, float wz);

#endif  // MOTION_CALIBRATION_MAGNETOMETER_MAG_GYRO_CAL_H_
