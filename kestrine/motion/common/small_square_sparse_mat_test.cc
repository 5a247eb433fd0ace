/*
 * Compares the sparse product with Eigen's dense one and checks that the entry list refuses bad
 * indices and overflow. The matrix is shaped to fill the list exactly, so the capacity limit is
 * exercised too.
 */
#include "motion/common/small_square_sparse_mat.h"

#include <random>

#include <gtest/gtest.h>

#include "motion/testing/random_factors.h"

namespace motion {
namespace common {
namespace {

using M16 = Eigen::Matrix<float, 16, 16>;

M16 ResetLikeMatrix() {
  M16 m = M16::Identity();
  // The six off-diagonal terms join the 16 ones of the diagonal, making 22 entries.
  m.block<3, 3>(6, 6) << 1.0f, 0.02f, -0.01f, -0.02f, 1.0f, 0.03f, 0.01f, -0.03f, 1.0f;
  return m;
}

// S M^T from the sparse form equals the dense product, for a triangular
// factor (read only above its diagonal) and for a full one.
TEST(SmallSquareSparseMatTest, RightMultiplyTransposeMatchesDenseProduct) {
  std::mt19937 rng(9);
  const M16 m = ResetLikeMatrix();
  SmallSquareSparseMat sparse;
  sparse.FromDense(m, 1e-6f);
  EXPECT_EQ(sparse.count(), SmallSquareSparseMat::kMaxEntries);
  // Conversion goes row by row, so the list runs from row 0 to column 15 of the last row.
  EXPECT_EQ(sparse.entry(0).row, 0);
  EXPECT_EQ(sparse.entry(sparse.count() - 1).col, 15);

  const M16 upper = testing::RandomUpperFactor(&rng);
  const M16 full = testing::RandomMatrix<16, 16>(&rng, -1.0f, 1.0f);
  for (const auto& [factor, is_upper] : {std::pair<M16, bool>{upper, true}, {full, false}}) {
    M16 result = factor;
    bool flag = is_upper;
    sparse.RightMultiplyTranspose(&result, &flag);
    EXPECT_FALSE(flag);
    EXPECT_LT(testing::MaxAbs(result - factor * m.transpose()), 1e-6) << is_upper;
  }
}

TEST(SmallSquareSparseMatDeathTest, RefusesTooManyEntriesAndBadIndices) {
  SmallSquareSparseMat sparse;
  EXPECT_DEATH(sparse.AddEntry(16, 0, 1.0f), "Check failed");
  // Rows repeat after 16, yet all 22 are accepted: only the count is limited, and the next entry
  // aborts.
  for (int i = 0; i < SmallSquareSparseMat::kMaxEntries; ++i) sparse.AddEntry(i % 16, 0, 1.0f);
  EXPECT_DEATH(sparse.AddEntry(0, 0, 1.0f), "Check failed: count_ < kMaxEntries");
}

}  // namespace
}  // namespace common
}  // namespace motion
