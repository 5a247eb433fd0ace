/*
 * Estimates a magnetometer bias by fitting a sphere to batches of samples. mag_cal_update adds
 * each sample to running sums and to a small set of well-separated points; once the batch is large
 * and long enough it checks the spread, fits the sphere from the sums and tests the fit against
 * the points. Good or bad, the batch is then cleared, while the last accepted bias remains.
 * mag_cal_init must run before the first update.
 */
#include "motion/calibration/magnetometer/mag_cal.h"

#include <cmath>
#include <cstring>

#include "motion/calibration/magnetometer/mat_utils.h"

namespace {

constexpr uint32_t kMinBatchSamples = 26;
constexpr int64_t kMaxBatchAgeUs = 15000000;
constexpr float kMaxCovarianceSpread = 70.0f;
constexpr float kMinCovarianceSpread = 20.0f;
constexpr float kMaxEigenRatio = 15.0f;
constexpr float kMinRadius = 20.0f;
constexpr float kMaxRadius = 70.0f;
constexpr uint32_t kMaxFarHitsForUpdate = 3;

// Indices into the 13 running sums; W stands for the squared length x*x + y*y + z*z.
enum Sum { kX, kY, kZ, kW, kXX, kXY, kXZ, kWX, kYY, kYZ, kWY, kZZ, kWZ };

// Wrapping difference: timestamps from outside must not overflow.
int64_t Elapsed(int64_t t, int64_t start) {
  // Unsigned subtraction wraps where signed overflow would be undefined. A sample older than the
  // batch start gives a negative result, which counts as a window not yet passed.
  return static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(start));
}

void AddDiversityPoint(MagCal* cal, const float p[3]) {
  if (cal->full) return;
  for (uint32_t i = 0; i < cal->point_count; ++i) {
    float d[3];
    vec_sub(cal->points[i], p, 3, d);
    const float d2 = vec_norm_squared(d, 3);
    // The limits are squared distances: with a field of 50 and a near factor of 0.1, points closer
    // than 5 to a kept one are dropped.
    if (d2 < cal->near_limit) return;
    if (d2 > cal->far_limit) {
      ++cal->far_hits;
      return;
    }
  }
  std::memcpy(cal->points[cal->point_count], p, sizeof(float) * 3);
  if (++cal->point_count == kMagCalDiversityPoints) cal->full = true;
}

// The accepted points must lie evenly around centre c.
bool PostFitCheck(const MagCal* cal, const float c[3]) {
  if (!(cal->point_count > cal->min_diverse_points && cal->far_hits < cal->allowed_far_hits)) {
    return false;
  }
  float min_d = 0.0f;
  float max_d = 0.0f;
  float sum = 0.0f;
  float sum_sq = 0.0f;
  for (uint32_t i = 0; i < cal->point_count; ++i) {
    float d[3];
    vec_sub(cal->points[i], c, 3, d);
    const float dist = vec_norm(d, 3);
    if (i == 0) {
      min_d = max_d = dist;
    } else {
      if (dist < min_d) min_d = dist;
      if (dist > max_d) max_d = dist;
    }
    // Written as a negated comparison so that a NaN distance also fails the check.
    if (!(max_d - min_d <= cal->spread_threshold)) return false;
    sum += dist;
    sum_sq += dist * dist;
  }
  const float n = static_cast<float>(cal->point_count);
  // Mean of squares minus square of the mean: distances 48, 50 and 52 give (7508 - 7500) / 3,
  // about 2.67. At least two points are present, because min_diverse_points is never below 1.
  const float variance = (sum_sq - sum * sum / n) / n;
  return variance < cal->variance_threshold;
}

// Kasa fit on the batch means; true with centre and radius inside the limits.
bool KasaFit(const float e[13], float centre[3], float* radius) {
  float a[16] = {e[kXX], e[kXY], e[kXZ], e[kX],  //
                 e[kXY], e[kYY], e[kYZ], e[kY],  //
                 e[kXZ], e[kYZ], e[kZZ], e[kZ],  //
                 e[kX],  e[kY],  e[kZ],  1.0f};
  const float b[4] = {-e[kWX], -e[kWY], -e[kWZ], -e[kW]};
  uint32_t pivot[4];
  float s[4];
  mat4_lu_decompose(a, pivot);
  mat4_lu_solve(a, pivot, b, s);
  // The solution holds -2c and |c|^2 - r^2. For centre (10, 0, 0) and radius 50 it is (-20, 0, 0,
  // -2400), which gives back 10 and 100 + 2400 = 50^2.
  for (int i = 0; i < 3; ++i) centre[i] = -0.5f * s[i];
  const float r2 = vec_norm_squared(centre, 3) - s[3];
  *radius = r2 > 0.0f ? std::sqrt(r2) : 0.0f;
  return *radius > kMinRadius && *radius < kMaxRadius;
}

}  // namespace

void mag_cal_init(MagCal* cal, const MagCalBatchParameters& a, const MagCalQualityParameters& b) {
  std::memset(cal, 0, sizeof(*cal));
  mag_cal_reset(cal);
  cal->last_update_us = 0;
  cal->min_batch_window_us = a.min_batch_window_us;
  std::memcpy(cal->bias, a.initial_bias, sizeof(cal->bias));
  std::memcpy(cal->soft_iron, a.soft_iron, sizeof(cal->soft_iron));
  cal->radius = 0.0f;
  cal->near_factor_squared = b.near_factor * b.near_factor;
  cal->far_factor_squared = b.far_factor * b.far_factor;
  // Uses the squared factors, so it has to follow the two assignments above.
  mag_cal_set_limits(cal, b.expected_field > 0.0f ? b.expected_field : 1.0f);
  cal->min_diverse_points = b.min_diverse_points == 0 ? 1 : b.min_diverse_points;
  cal->allowed_far_hits = b.allowed_far_hits;
  cal->variance_threshold = b.variance_threshold;
  cal->spread_threshold = b.spread_threshold;
  cal->full = false;
  cal->point_count = 0;
  cal->far_hits = 0;
}

// Drops the batch only; bias, radius and distance limits carry over to the next one.
void mag_cal_reset(MagCal* cal) {
  for (float& s : cal->sums) s = 0.0f;
  cal->sample_count = 0;
  std::memset(cal->points, 0, sizeof(cal->points));
  cal->point_count = 0;
  cal->far_hits = 0;
  cal->full = false;
  cal->batch_start_us = 0;
  cal->started = false;
}

void mag_cal_set_limits(MagCal* cal, float field_magnitude) {
  if (!(field_magnitude > 0.0f)) return;
  const float f2 = field_magnitude * field_magnitude;
  cal->near_limit = f2 * cal->near_factor_squared;
  cal->far_limit = f2 * cal->far_factor_squared;
}

int mag_cal_update(MagCal* cal, int64_t t_us, float x, float y, float z) {
  const float p[3] = {x, y, z};
  AddDiversityPoint(cal, p);

  const float w = x * x + y * y + z * z;
  float* s = cal->sums;
  s[kX] += x;
  s[kY] += y;
  s[kZ] += z;
  s[kW] += w;
  s[kXX] += x * x;
  s[kXY] += x * y;
  s[kXZ] += x * z;
  s[kWX] += w * x;
  s[kYY] += y * y;
  s[kYZ] += y * z;
  s[kWY] += w * y;
  s[kZZ] += z * z;
  s[kWZ] += w * z;
  if (++cal->sample_count == 1) {
    cal->batch_start_us = t_us;
    cal->started = true;
  }

  const int64_t elapsed = Elapsed(t_us, cal->batch_start_us);
  if (cal->sample_count < kMinBatchSamples ||
      elapsed <= static_cast<int64_t>(cal->min_batch_window_us)) {
    // At one sample a second, the seventeenth arrives 16 s after the first and discards the batch,
    // itself included.
    if (elapsed > kMaxBatchAgeUs) mag_cal_reset(cal);
    return 0;
  }

  float e[13];
  vec_scale(s, 1.0f / static_cast<float>(cal->sample_count), 13, e);
  const float mean[3] = {e[kX], e[kY], e[kZ]};
  const float second[9] = {e[kXX], e[kXY], e[kXZ], e[kXY], e[kYY], e[kYZ], e[kXZ], e[kYZ], e[kZZ]};
  float covariance[9];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) covariance[r * 3 + c] = second[r * 3 + c] - mean[r] * mean[c];
  }
  float eigenvalues[3];
  float eigenvectors[9];
  mat3_symmetric_eigen(covariance, eigenvalues, eigenvectors);
  const float e_max = eigenvalues[0];
  const float e_min = eigenvalues[2];
  const float total = eigenvalues[0] + eigenvalues[1] + eigenvalues[2];
  const float spread = total > 0.0f ? std::sqrt(total) : 0.0f;

  int result = 0;
  // Readings spread evenly over a sphere of radius 50 have a spread of 50 and equal eigenvalues.
  // Turning about one axis gives a flat circle with a smallest eigenvalue near zero, which fails
  // the ratio test.
  if (spread < kMaxCovarianceSpread && kMaxEigenRatio * e_min > e_max &&
      spread > kMinCovarianceSpread) {
    float centre[3];
    float radius = 0.0f;
    if (KasaFit(e, centre, &radius)) {
      // The points of this batch are already chosen, so the new limits take effect in the next
      // one, even if the check below fails.
      mag_cal_set_limits(cal, radius);
      if (PostFitCheck(cal, centre) && cal->far_hits < kMaxFarHitsForUpdate) {
        std::memcpy(cal->bias, centre, sizeof(cal->bias));
        cal->radius = radius;
        cal->last_update_us = t_us;
        result = 1;
      }
    }
  }
  mag_cal_reset(cal);
  return result;
}

// Until a batch has been accepted this is the initial bias given to mag_cal_init.
void mag_cal_get_bias(const MagCal* cal, float* x, float* y, float* z) {
  *x = cal->bias[0];
  *y = cal->bias[1];
  *z = cal->bias[2];
}
