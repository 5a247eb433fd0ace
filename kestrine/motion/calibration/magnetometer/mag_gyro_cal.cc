/*
 * Estimates the bias by least squares over batches of magnetometer and gyroscope samples. Each
 * sample after the first of a batch adds its terms to the batch sums. Once the batch is long
 * enough, its matrix is added on trial to the running totals, and the inverse of the totals gives
 * the variances. If all three shrink, the right-hand side joins too and Evaluate decides whether
 * the estimate becomes the bias; otherwise the matrix is taken out again.
 */
#include "motion/calibration/magnetometer/mag_gyro_cal.h"

#include <cmath>
#include <cstring>

#include "motion/calibration/magnetometer/mat_utils.h"

namespace {

constexpr float kMinDeterminant = 0.0001f;

// The subtraction is done unsigned because it wraps there, while signed overflow would be
// undefined.
int64_t Elapsed(int64_t t, int64_t start) {
  return static_cast<int64_t>(static_cast<uint64_t>(t) - static_cast<uint64_t>(start));
}

void ResetBatch(MagGyroCalBatch* batch) {
  std::memset(batch, 0, sizeof(*batch));
  batch->first_sample = true;
}

// W with W b = w x b.
void Skew(const float w[3], float m[9]) {
  const float s[9] = {0.0f, -w[2], w[1], w[2], 0.0f, -w[0], -w[1], w[0], 0.0f};
  std::memcpy(m, s, sizeof(s));
}

// The variances are the diagonal of p, at indices 0, 4 and 8. A NaN compares false and so counts
// as not below.
bool AllBelow(const float p[9], const float limit[3]) {
  return p[0] < limit[0] && p[4] < limit[1] && p[8] < limit[2];
}

// Needs p to be the inverse of cal->s and total_rhs to cover the same batches. Every path clears
// the batch, so its sums cannot enter the totals twice.
int Evaluate(MagGyroCal* cal, const float p[9]) {
  const float high[3] = {cal->parameters.high_variance, cal->parameters.high_variance,
                         cal->parameters.high_variance};
  const float low[3] = {cal->parameters.low_variance, cal->parameters.low_variance,
                        cal->parameters.low_variance};
  // Still too uncertain: only the batch is cleared, and the totals stay so that later batches can
  // tighten them.
  if (!AllBelow(p, high)) {
    ResetBatch(&cal->batch);
    return kMagGyroCalNone;
  }
  float estimate[3];
  mat3_apply(p, cal->total_rhs, estimate);
  if (AllBelow(p, low)) {
    float kept[3];
    std::memcpy(kept, cal->bias, sizeof(kept));
    std::memcpy(cal->bias, estimate, sizeof(estimate));
    bool jumped = false;
    for (int i = 0; i < 3; ++i) {
      if (std::fabs(cal->bias[i] - kept[i]) > cal->parameters.max_bias_jump) jumped = true;
    }
    // The jump limit applies only if a medium estimate was published since the last reset. With a
    // limit of 15 uT, going from 5 to 21 on one axis puts the old bias back and discards the
    // totals.
    if (cal->has_previous && jumped) {
      std::memcpy(cal->bias, kept, sizeof(kept));
      mag_gyro_cal_reset(cal);
      return kMagGyroCalNone;
    }
    mag_gyro_cal_reset(cal);
    return kMagGyroCalHighQuality;
  }
  // Only the first medium estimate after a reset reaches cal->bias; later ones return
  // kMagGyroCalNone and leave it as it is.
  if (!cal->has_previous) {
    std::memcpy(cal->bias, estimate, sizeof(estimate));
    ResetBatch(&cal->batch);
    cal->has_previous = true;
    return kMagGyroCalMediumQuality;
  }
  std::memcpy(cal->candidate_bias, estimate, sizeof(estimate));
  ResetBatch(&cal->batch);
  return kMagGyroCalNone;
}

}  // namespace

void mag_gyro_cal_init(MagGyroCal* cal, const MagGyroCalParameters& parameters) {
  std::memset(cal, 0, sizeof(*cal));
  cal->parameters = parameters;
  mag_gyro_cal_reset(cal);
}

void mag_gyro_cal_reset(MagGyroCal* cal) {
  ResetBatch(&cal->batch);
  mat3_zero(cal->s);
  for (int i = 0; i < 3; ++i) {
    cal->total_rhs[i] = 0.0f;
    cal->variance_limits[i] = cal->parameters.initial_variance_limit;
    cal->candidate_bias[i] = 0.0f;
  }
  cal->has_previous = false;
}

int mag_gyro_cal_update(MagGyroCal* cal, int64_t t_ns, float mx, float my, float mz, float wx,
                        float wy, float wz) {
  MagGyroCalBatch& batch = cal->batch;
  const float m[3] = {mx, my, mz};
  const float w[3] = {wx, wy, wz};
  if (batch.first_sample) {
    std::memcpy(batch.previous_m, m, sizeof(m));
    batch.start_ns = t_ns;
    batch.previous_ns = t_ns;
    batch.first_sample = false;
  } else if (t_ns <= batch.previous_ns) {
    // No rate without time passing. The next sample starts a new batch; going
    // on with the cleared start time would read as an over-long batch.
    ResetBatch(&batch);
    return kMagGyroCalNone;
  } else {
    const float dt = static_cast<float>(Elapsed(t_ns, batch.previous_ns)) * 1e-9f;
    const float k = 1.0f / dt;
    float w_cross_m[3];
    float skew[9];
    Skew(w, skew);
    mat3_apply(skew, m, w_cross_m);
    float y[3];
    // y = dm/dt + w x m, which equals w x b in a constant field. The difference quotient stands in
    // for dm/dt.
    for (int i = 0; i < 3; ++i) y[i] = (m[i] - batch.previous_m[i]) * k + w_cross_m[i];
    float wtw[9];
    mat3_transposed_product(skew, skew, wtw);
    mat3_add_in_place(batch.a, wtw);
    float wty[3];
    float skew_t[9];
    mat3_transpose(skew, skew_t);
    mat3_apply(skew_t, y, wty);
    vec_add_in_place(batch.v, wty, 3);
    std::memcpy(batch.previous_m, m, sizeof(m));
    batch.previous_ns = t_ns;
  }

  const int64_t elapsed = Elapsed(t_ns, batch.start_ns);
  if (elapsed >= cal->parameters.max_batch_ns) {
    mag_gyro_cal_reset(cal);
    return kMagGyroCalBatchTooLong;
  }
  if (elapsed <= cal->parameters.min_batch_ns) return kMagGyroCalNone;

  // Only the matrix is added before the test. total_rhs waits for acceptance, so a failed batch
  // needs just the subtraction below.
  mat3_add_in_place(cal->s, batch.a);
  float p[9];
  // A batch that leaves the totals singular is a failed batch like one that
  // does not shrink the variances: kept, it would be added again at the next
  // sample, counting the same rotation over and over.
  const bool invertible = std::fabs(mat3_determinant(cal->s)) > kMinDeterminant;
  if (invertible) mat3_inverse(cal->s, p);
  if (invertible && AllBelow(p, cal->variance_limits)) {
    vec_add_in_place(cal->total_rhs, batch.v, 3);
    // The accepted variances become the new limits, so each further batch must lower all three.
    cal->variance_limits[0] = p[0];
    cal->variance_limits[1] = p[4];
    cal->variance_limits[2] = p[8];
    return Evaluate(cal, p);
  }
  mat3_sub_in_place(cal->s, batch.a);
  ResetBatch(&batch);
  return kMagGyroCalNone;
}
