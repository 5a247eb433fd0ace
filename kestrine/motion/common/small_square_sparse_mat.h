#ifndef MOTION_COMMON_SMALL_SQUARE_SPARSE_MAT_H_
#define MOTION_COMMON_SMALL_SQUARE_SPARSE_MAT_H_

#include <array>
#include <cstdint>

#include <Eigen/Core>

namespace motion {
namespace common {

// A 16 x 16 float matrix with at most 22 non-zero entries: enough for the
// identity plus the six off-diagonal terms of the attitude reset block. It
// exists so the covariance reset costs 22 column updates instead of a dense
// 16 x 16 product.
//
// Invariant: entries [0, count) are in use and hold indices within 0..15;
// the rest read row -1, col -1, value 0.
class SmallSquareSparseMat {
 public:
  static constexpr int kSize = 16;
  static constexpr int kMaxEntries = 22;

  struct Entry {
    int32_t row = -1;
    int32_t col = -1;
    float value = 0.0f;
  };

  SmallSquareSparseMat() = default;

  // Appends one entry; more than kMaxEntries or an index outside 0..15 is a
  // programming error.
  Entry& AddEntry(int32_t row, int32_t col, float value);

  // Rebuilds from a dense matrix, row by row and column by column, keeping
  // every element whose magnitude is not below threshold.
  void FromDense(const Eigen::Matrix<float, kSize, kSize>& dense, float threshold);

  // factor <- factor * M^T. When the factor is flagged upper triangular only
  // its non-zero part is read. The result is a full factor, so the flag is
  // cleared.
  void RightMultiplyTranspose(Eigen::Matrix<float, kSize, kSize>* factor,
                              bool* factor_is_upper_triangular) const;

  void Clear();
  int32_t count() const { return count_; }
  const Entry& entry(int32_t i) const { return entries_[i]; }

 private:
  std::array<Entry, kMaxEntries> entries_{};
  int32_t count_ = 0;
};

}  // namespace common
}  // namespace motion

#endif  // MOTION_COMMON_SMALL_SQUARE_SPARSE_MAT_H_
