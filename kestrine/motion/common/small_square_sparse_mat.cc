/*
 * Stores a small matrix as a list of row, column and value entries and multiplies a covariance
 * factor by its transpose, one column update per entry.
 */
#include "motion/common/small_square_sparse_mat.h"

#include <cmath>

#include "motion/common/logging.h"

namespace motion {
namespace common {

SmallSquareSparseMat::Entry& SmallSquareSparseMat::AddEntry(int32_t row, int32_t col,
                                                            float value) {
  // Checked before the write, so the array cannot overrun. A repeated cell is not refused; its
  // values add up in the product.
  SM_CHECK(count_ < kMaxEntries);
  SM_CHECK(row >= 0 && row < kSize && col >= 0 && col < kSize);
  Entry& e = entries_[count_++];
  e.row = row;
  e.col = col;
  e.value = value;
  return e;
}

void SmallSquareSparseMat::Clear() {
  entries_.fill(Entry{});
  count_ = 0;
}

void SmallSquareSparseMat::FromDense(const Eigen::Matrix<float, kSize, kSize>& dense,
                                     float threshold) {
  Clear();
  for (int r = 0; r < kSize; ++r) {
    for (int c = 0; c < kSize; ++c) {
      // The negated test also keeps NaN, which would otherwise vanish as if it were zero.
      if (!(std::fabs(dense(r, c)) < threshold)) AddEntry(r, c, dense(r, c));
    }
  }
}

void SmallSquareSparseMat::RightMultiplyTranspose(Eigen::Matrix<float, kSize, kSize>* factor,
                                                  bool* factor_is_upper_triangular) const {
  // The product needs the old columns while new ones are being summed into factor, hence the copy.
  const Eigen::Matrix<float, kSize, kSize> source = *factor;
  const bool upper = *factor_is_upper_triangular;
  factor->setZero();
  for (int32_t i = 0; i < count_; ++i) {
    const Entry& e = entries_[i];
    // Column e.row of S * M^T collects M(e.row, e.col) * column e.col of S.
    const int rows = upper ? e.col + 1 : kSize;
    // In an upper triangular source, column 6 has non-zeros only in rows 0 to 6, so seven rows are
    // enough.
    factor->col(e.row).head(rows) += e.value * source.col(e.col).head(rows);
  }
  *factor_is_upper_triangular = false;
}

}  // namespace common
}  // namespace motion
