// Batch hard-iron bias estimate for a magnetometer: a Kasa sphere fit over a
// batch of samples, accepted only when the batch spreads in every direction
// and the samples seen so far are diverse enough. Times in microseconds.
#ifndef MOTION_CALIBRATION_MAGNETOMETER_MAG_CAL_H_
#define MOTION_CALIBRATION_MAGNETOMETER_MAG_CAL_H_

#include <cstdint>

inline constexpr uint32_t kMagCalDiversityPoints = 30;

// Block A.
struct MagCalBatchParameters {
  uint32_t min_batch_window_us;  // a fit needs a batch longer than this
  float initial_bias[3];         // uT
  float soft_iron[9];            // row-major; stored, not used
};

// Block B.
struct MagCalQualityParameters {
  float variance_threshold;    // uT^2, limit on the variance of point distances from the centre
  float spread_threshold;      // uT, limit on max - min of those distances
  float expected_field;        // uT; 1.0 when not positive
  float near_factor;           // accepted points lie at least this times the field apart
  float far_factor;            // and at most this times the field
  uint32_t min_diverse_points; // 1 when 0
  uint32_t allowed_far_hits;
};

struct MagCal {
  float points[kMagCalDiversityPoints][3];
  uint32_t point_count;
  uint32_t far_hits;
  float near_limit;  // uT^2
  float near_factor_squared;
  float far_limit;   // uT^2
  float far_factor_squared;
  bool full;
  uint32_t min_diverse_points;
  uint32_t allowed_far_hits;
  float variance_threshold;
  float spread_threshold;
  // Sums of x, y, z, w, x^2, xy, xz, wx, y^2, yz, wy, z^2, wz; w = |p|^2.
  float sums[13];
  uint32_t sample_count;
  int64_t batch_start_us;
  int64_t last_update_us;
  uint32_t min_batch_window_us;
  float bias[3];
  float radius;
  bool started;
  float soft_iron[9];
};

void mag_cal_init(MagCal* cal, const MagCalBatchParameters& a, const MagCalQualityParameters& b);
// Starts a new batch and forgets the diverse points; parameters, limits, bias
// and radius stay.
void mag_cal_reset(MagCal* cal);
void mag_cal_set_limits(MagCal* cal, float field_magnitude);
// 1 when the sample completed a batch whose fit was accepted as the new bias.
int mag_cal_update(MagCal* cal, int64_t t_us, float x, float y, float z);
void mag_cal_get_bias(const MagCal* cal, float* x, float* y, float* z);

#endif  // MOTION_CALIBRATION_MAGNETOMETER_MAG_CAL_H_
