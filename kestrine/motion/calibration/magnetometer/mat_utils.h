// Fixed-size single-precision vector and matrix routines shared by the
// magnetometer calibration library. Matrices are row-major arrays; nothing
// allocates. Square n x n routines take n <= kMatMaxSize.
#ifndef MOTION_CALIBRATION_MAGNETOMETER_MAT_UTILS_H_
#define MOTION_CALIBRATION_MAGNETOMETER_MAT_UTILS_H_

#include <cstddef>
#include <cstdint>

inline constexpr size_t kMatMaxSize = 10;

// --- 3 x 3 --------------------------------------------------------------
void mat3_zero(float m[9]);
void mat3_apply(const float m[9], const float x[3], float y[3]);        // y = M x
void mat3_add_in_place(float a[9], const float b[9]);                   // A += B
void mat3_sub_in_place(float a[9], const float b[9]);                   // A -= B
void mat3_transposed_product(const float a[9], const float b[9], float p[9]);  // P = A^T B
void mat3_transpose(const float a[9], float b[9]);
float mat3_determinant(const float m[9]);
// Gauss-Jordan with partial pivoting. A zero pivot stops the elimination and
// leaves the partial result in inverse.
void mat3_inverse(const float m[9], float inverse[9]);
// Symmetric matrix: eigenvalues largest first, eigenvectors one per row.
void mat3_symmetric_eigen(const float m[9], float eigenvalues[3], float eigenvectors[9]);

// --- 4 x 4 LU -------------------------------------------------------------
// In place, partial pivoting by rows; a column whose pivot is below 1e-5 in
// magnitude is left unreduced.
void mat4_lu_decompose(float lu[16], uint32_t pivot[4]);
void mat4_lu_solve(const float lu[16], const uint32_t pivot[4], const float b[4], float x[4]);

// --- n x n and m x n ------------------------------------------------------
float mat_max_diagonal(const float* a, size_t n);
void mat_add_to_diagonal(float* a, float s, size_t n);
// H = J^T J for an m x n J (H is n x n).
void mat_normal(const float* j, size_t m, size_t n, float* h);
// y = J^T v for an m x n J.
void mat_transposed_apply(const float* j, const float* v, size_t m, size_t n, float* y);
// Lower L with L L^T = A; false when a pivot falls below 1e-6 (or is NaN).
bool mat_cholesky(const float* a, size_t n, float* l);
// Solves L L^T x = b; false when a diagonal element is below 1e-5.
bool mat_cholesky_solve(const float* l, const float* b, size_t n, float* x);

// --- vectors of n elements ------------------------------------------------
void vec_add(const float* a, const float* b, size_t n, float* out);
void vec_add_in_place(float* a, const float* b, size_t n);
void vec_sub(const float* a, const float* b, size_t n, float* out);
void vec_scale(const float* a, float s, size_t n, float* out);
void vec_scale_in_place(float* a, float s, size_t n);
float vec_norm(const float* a, size_t n);
float vec_norm_squared(const float* a, size_t n);
float vec_dot(const float* a, const float* b, size_t n);
float vec_max_abs(const float* a, size_t n);

#endif  // MOTION_CALIBRATION_MAGNETOMETER_MAT_UTILS_H_
