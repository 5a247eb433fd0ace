/*
 * Small dense linear algebra on row-major float arrays that the caller supplies; nothing is
 * allocated. The 3x3 routines cover products, inverse and symmetric eigenvectors, the 4x4 ones an
 * LU solve, and the mat_ and vec_ ones take their sizes as arguments. Both solvers work in two
 * steps: the factorisation must run first, and its output goes unchanged into the matching solve.
 */
#include "motion/calibration/magnetometer/mat_utils.h"

#include <cmath>

namespace {

// These tolerances are absolute, not relative to the size of the matrix, so scaling the input
// changes what counts as zero.
constexpr float kEigenTolerance = 1e-5f;
constexpr int kMaxJacobiSweeps = 50;
constexpr float kLuPivotTolerance = 1e-5f;
constexpr float kCholeskyPivotTolerance = 1e-6f;
constexpr float kCholeskySolveTolerance = 1e-5f;

void Swap(float* a, float* b) {
  const float t = *a;
  *a = *b;
  *b = t;
}

// Column of the largest off-diagonal magnitude of row r of the symmetric a.
int MaxOffDiagonalColumn(const float a[9], int r) {
  // Starts from a column other than r, so the diagonal is never chosen even when the rest of the
  // row is zero.
  int best = r == 0 ? 1 : 0;
  for (int c = 0; c < 3; ++c) {
    if (c != r && std::fabs(a[r * 3 + c]) > std::fabs(a[r * 3 + best])) best = c;
  }
  return best;
}

}  // namespace

void mat3_zero(float m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = 0.0f;
}

// y must not overlap x or m, because each row is written before the next one is read.
void mat3_apply(const float m[9], const float x[3], float y[3]) {
  for (int r = 0; r < 3; ++r) y[r] = m[r * 3] * x[0] + m[r * 3 + 1] * x[1] + m[r * 3 + 2] * x[2];
}

void mat3_add_in_place(float a[9], const float b[9]) {
  for (int i = 0; i < 9; ++i) a[i] += b[i];
}

void mat3_sub_in_place(float a[9], const float b[9]) {
  for (int i = 0; i < 9; ++i) a[i] -= b[i];
}

// Computes a^T b by pairing column r of a with column c of b; p must be separate from both.
void mat3_transposed_product(const float a[9], const float b[9], float p[9]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      p[r * 3 + c] = a[r] * b[c] + a[3 + r] * b[3 + c] + a[6 + r] * b[6 + c];
    }
  }
}

void mat3_transpose(const float a[9], float b[9]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) b[c * 3 + r] = a[r * 3 + c];
  }
}

float mat3_determinant(const float m[9]) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Gauss-Jordan elimination with row pivoting: the steps that turn a into the identity turn the
// identity into the inverse. A column without a nonzero pivot ends it early with inverse only
// partly reduced, so the caller has to rule out singular input first, as mag_gyro_cal_update does
// with the determinant.
void mat3_inverse(const float m[9], float inverse[9]) {
  float a[9];
  for (int i = 0; i < 9; ++i) {
    a[i] = m[i];
    inverse[i] = (i % 4 == 0) ? 1.0f : 0.0f;
  }
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r) {
      if (std::fabs(a[r * 3 + c]) > std::fabs(a[pivot * 3 + c])) pivot = r;
    }
    if (a[pivot * 3 + c] == 0.0f) return;
    if (pivot != c) {
      for (int k = 0; k < 3; ++k) {
        Swap(&a[c * 3 + k], &a[pivot * 3 + k]);
        Swap(&inverse[c * 3 + k], &inverse[pivot * 3 + k]);
      }
    }
    const float scale = 1.0f / a[c * 3 + c];
    for (int k = 0; k < 3; ++k) {
      a[c * 3 + k] *= scale;
      inverse[c * 3 + k] *= scale;
    }
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const float f = a[r * 3 + c];
      for (int k = 0; k < 3; ++k) {
        a[r * 3 + k] -= f * a[c * 3 + k];
        inverse[r * 3 + k] -= f * inverse[c * 3 + k];
      }
    }
  }
}

// Jacobi method for a symmetric matrix: plane rotations shrink the off-diagonal elements until the
// diagonal holds the eigenvalues. Results come out largest first, with row i of eigenvectors
// belonging to eigenvalues[i].
void mat3_symmetric_eigen(const float m[9], float eigenvalues[3], float eigenvectors[9]) {
  float a[9];
  float v[9];
  for (int i = 0; i < 9; ++i) {
    a[i] = m[i];
    v[i] = (i % 4 == 0) ? 1.0f : 0.0f;
  }
  int max_col[3];
  for (int r = 0; r < 3; ++r) max_col[r] = MaxOffDiagonalColumn(a, r);
  // Each rotation zeroes the largest element; a bounded count keeps NaN input
  // from spinning forever.
  for (int sweep = 0; sweep < kMaxJacobiSweeps; ++sweep) {
    int p = 0;
    for (int r = 1; r < 3; ++r) {
      if (std::fabs(a[r * 3 + max_col[r]]) > std::fabs(a[p * 3 + max_col[p]])) p = r;
    }
    const int q = max_col[p];
    const float apq = a[p * 3 + q];
    const float off = std::fabs(a[1]) + std::fabs(a[2]) + std::fabs(a[5]);
    // The negated comparisons also end the loop when an element is NaN.
    if (!(std::fabs(apq) >= kEigenTolerance) || !(off >= kEigenTolerance)) break;
    // t is the tangent of the smaller rotation angle that zeroes apq, at most 45 degrees. For
    // diagonal elements 2 and 2 with apq = 1, theta is 0, t is 1 and the diagonal becomes 1 and 3.
    const float theta = (a[q * 3 + q] - a[p * 3 + p]) / (2.0f * apq);
    const float t = (theta >= 0.0f ? 1.0f : -1.0f) /
                    (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
    const float c = 1.0f / std::sqrt(t * t + 1.0f);
    const float s = t * c;
    // A' = G^T A G with the rotation in the (p, q) plane.
    for (int k = 0; k < 3; ++k) {
      const float akp = a[k * 3 + p];
      const float akq = a[k * 3 + q];
      a[k * 3 + p] = c * akp - s * akq;
      a[k * 3 + q] = s * akp + c * akq;
    }
    for (int k = 0; k < 3; ++k) {
      const float apk = a[p * 3 + k];
      const float aqk = a[q * 3 + k];
      a[p * 3 + k] = c * apk - s * aqk;
      a[q * 3 + k] = s * apk + c * aqk;
    }
    // Set to exactly zero so that rounding residue is not picked as the next pivot.
    a[p * 3 + q] = 0.0f;
    a[q * 3 + p] = 0.0f;
    // Eigenvectors are rows of v.
    for (int k = 0; k < 3; ++k) {
      const float vp = v[p * 3 + k];
      const float vq = v[q * 3 + k];
      v[p * 3 + k] = c * vp - s * vq;
      v[q * 3 + k] = s * vp + c * vq;
    }
    for (int r = 0; r < 3; ++r) max_col[r] = MaxOffDiagonalColumn(a, r);
  }
  // Sorts indices instead of data, so values and vectors stay paired; order[i] * 4 is the position
  // on the diagonal.
  int order[3] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (a[order[j] * 4] > a[order[i] * 4]) {
        const int t = order[i];
        order[i] = order[j];
        order[j] = t;
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    eigenvalues[i] = a[order[i] * 4];
    for (int k = 0; k < 3; ++k) eigenvectors[i * 3 + k] = v[order[i] * 3 + k];
  }
}

// Factors in place: U lies on and above the diagonal, the multipliers of L below it, with L's unit
// diagonal implied. pivot[r] tells which original row ended up in row r.
void mat4_lu_decompose(float lu[16], uint32_t pivot[4]) {
  for (uint32_t i = 0; i < 4; ++i) pivot[i] = i;
  for (int c = 0; c < 4; ++c) {
    int best = c;
    for (int r = c + 1; r < 4; ++r) {
      if (std::fabs(lu[r * 4 + c]) > std::fabs(lu[best * 4 + c])) best = r;
    }
    if (best != c) {
      // Whole rows are swapped, including multipliers already stored, so that L stays consistent
      // with pivot.
      for (int k = 0; k < 4; ++k) Swap(&lu[c * 4 + k], &lu[best * 4 + k]);
      const uint32_t t = pivot[c];
      pivot[c] = pivot[best];
      pivot[best] = t;
    }
    // A pivot that is tiny or NaN is not divided by; the column is passed over and the value stays
    // on the diagonal.
    if (!(std::fabs(lu[c * 4 + c]) >= kLuPivotTolerance)) continue;
    for (int r = c + 1; r < 4; ++r) {
      const float f = lu[r * 4 + c] / lu[c * 4 + c];
      lu[r * 4 + c] = f;
      for (int k = c + 1; k < 4; ++k) lu[r * 4 + k] -= f * lu[c * 4 + k];
    }
  }
}

void mat4_lu_solve(const float lu[16], const uint32_t pivot[4], const float b[4], float x[4]) {
  float y[4];
  for (int r = 0; r < 4; ++r) {
    // Applies the row swaps to b; the mask keeps the index within 0 to 3.
    float sum = b[pivot[r] & 3u];
    for (int k = 0; k < r; ++k) sum -= lu[r * 4 + k] * y[k];
    y[r] = sum;
  }
  // Back substitution runs from the last row up, since each x[r] needs the ones after it. It
  // divides by the diagonal of U, which must not be zero.
  for (int r = 3; r >= 0; --r) {
    float sum = y[r];
    for (int k = r + 1; k < 4; ++k) sum -= lu[r * 4 + k] * x[k];
    x[r] = sum / lu[r * 4 + r];
  }
}

float mat_max_diagonal(const float* a, size_t n) {
  float best = a[0];
  // Starting from a[0] instead of zero keeps the result right for an all-negative diagonal, but n
  // must be at least 1.
  for (size_t i = 1; i < n; ++i) {
    if (a[i * n + i] > best) best = a[i * n + i];
  }
  return best;
}

void mat_add_to_diagonal(float* a, float s, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i * n + i] += s;
}

// Forms j^T j for an m by n matrix j. The result is symmetric, so only the upper triangle is
// summed and then mirrored.
void mat_normal(const float* j, size_t m, size_t n, float* h) {
  for (size_t r = 0; r < n; ++r) {
    for (size_t c = r; c < n; ++c) {
      float sum = 0.0f;
      for (size_t k = 0; k < m; ++k) sum += j[k * n + r] * j[k * n + c];
      h[r * n + c] = sum;
      h[c * n + r] = sum;
    }
  }
}

void mat_transposed_apply(const float* j, const float* v, size_t m, size_t n, float* y) {
  for (size_t c = 0; c < n; ++c) {
    float sum = 0.0f;
    for (size_t k = 0; k < m; ++k) sum += j[k * n + c] * v[k];
    y[c] = sum;
  }
}

// Builds the lower triangular l with l l^T = a, reading only the lower triangle of a. For {4, 2,
// 2, 3} the first column is 2 and 1, and the last pivot is 3 - 1 = 2, giving sqrt(2). On false, l
// is only partly filled.
bool mat_cholesky(const float* a, size_t n, float* l) {
  for (size_t i = 0; i < n * n; ++i) l[i] = 0.0f;
  for (size_t c = 0; c < n; ++c) {
    float pivot = a[c * n + c];
    for (size_t k = 0; k < c; ++k) pivot -= l[c * n + k] * l[c * n + k];
    // Fails for matrices that are not clearly positive definite, and for NaN.
    if (!(pivot >= kCholeskyPivotTolerance)) return false;
    const float d = std::sqrt(pivot);
    l[c * n + c] = d;
    for (size_t r = c + 1; r < n; ++r) {
      float sum = a[r * n + c];
      for (size_t k = 0; k < c; ++k) sum -= l[r * n + k] * l[c * n + k];
      l[r * n + c] = sum / d;
    }
  }
  return true;
}

// Solves l y = b, then l^T x = y. n must not exceed kMatMaxSize, the length of y. The diagonal is
// checked before anything is written, so x is untouched on false.
bool mat_cholesky_solve(const float* l, const float* b, size_t n, float* x) {
  for (size_t i = 0; i < n; ++i) {
    if (!(l[i * n + i] >= kCholeskySolveTolerance)) return false;
  }
  float y[kMatMaxSize];
  for (size_t r = 0; r < n; ++r) {
    float sum = b[r];
    for (size_t k = 0; k < r; ++k) sum -= l[r * n + k] * y[k];
    y[r] = sum / l[r * n + r];
  }
  // The decrement inside the condition lets the unsigned i reach 0 and stop without wrapping. l[k
  // * n + i] reads l as its transpose.
  for (size_t i = n; i-- > 0;) {
    float sum = y[i];
    for (size_t k = i + 1; k < n; ++k) sum -= l[k * n + i] * x[k];
    x[i] = sum / l[i * n + i];
  }
  return true;
}

void vec_add(const float* a, const float* b, size_t n, float* out) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void vec_add_in_place(float* a, const float* b, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] += b[i];
}

void vec_sub(const float* a, const float* b, size_t n, float* out) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void vec_scale(const float* a, float s, size_t n, float* out) {
  for (size_t i = 0; i < n; ++i) out[i] = a[i] * s;
}

void vec_scale_in_place(float* a, float s, size_t n) {
  for (size_t i = 0; i < n; ++i) a[i] *= s;
}

float vec_norm(const float* a, size_t n) { return std::sqrt(vec_norm_squared(a, n)); }

float vec_norm_squared(const float* a, size_t n) { return vec_dot(a, a, n); }

float vec_dot(const float* a, const float* b, size_t n) {
  float sum = 0.0f;
  for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Gives 0 for n = 0, and passes over NaN entries because they compare false.
float vec_max_abs(const float* a, size_t n) {
  float best = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(a[i]) > best) best = std::fabs(a[i]);
  }
  return best;
}
