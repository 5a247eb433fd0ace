/*
 * Checks the solver on a two-parameter exponential fit and on a problem with a singular normal
 * matrix. Each test sets the limits through Init, runs lm_solve and looks at the status, the
 * solution and sometimes the iteration or call count.
 */
#include "motion/calibration/magnetometer/lm_solver.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// y = a exp(b t) sampled at t = 0, 0.1, ..., 1.9; state (a, b).
struct ExpData {
  float t[20];
  float y[20];
  int calls;
};

void ExpResiduals(const float* x, const void* data, float* r, float* j) {
  // The cast lets the function count its calls through the const pointer, so the ExpData passed to
  // lm_solve must not itself be a const object.
  ExpData* d = const_cast<ExpData*>(static_cast<const ExpData*>(data));
  ++d->calls;
  for (int i = 0; i < 20; ++i) {
    const float e = std::exp(x[1] * d->t[i]);
    r[i] = x[0] * e - d->y[i];
    if (j != nullptr) {
      j[i * 2] = e;
      j[i * 2 + 1] = x[0] * d->t[i] * e;
    }
  }
}

ExpData MakeExpData(float a, float b) {
  ExpData d{};
  for (int i = 0; i < 20; ++i) {
    d.t[i] = 0.1f * static_cast<float>(i);
    d.y[i] = a * std::exp(b * d.t[i]);
  }
  return d;
}

class LmSolverTest : public testing::Test {
 protected:
  void Init(const LmParameters& p, LmResidualFunction fn) { lm_solver_init(&solver_, p, &work_, fn); }
  // Solver and work area live side by side in the fixture, which is built afresh for each test, so
  // the stored work pointer stays valid.
  LmSolver solver_;
  LmWorkArea work_;
};

TEST_F(LmSolverTest, ConvergesOnAnExponentialFit) {
  Init({100, 1e-3f, 1e-16f, 1e-7f}, ExpResiduals);
  ExpData data = MakeExpData(2.5f, -0.7f);
  const float initial[2] = {1.0f, 0.0f};
  float solution[2] = {0, 0};
  const LmStatus status = lm_solve(&solver_, &data, 2, 20, initial, solution);
  EXPECT_TRUE(status == kLmStatusStepConverged || status == kLmStatusGradientConverged) << status;
  EXPECT_NEAR(solution[0], 2.5f, 1e-3f);
  EXPECT_NEAR(solution[1], -0.7f, 1e-3f);
  EXPECT_GT(solver_.iterations, 0u);
  EXPECT_LT(solver_.iterations, 100u);
}

TEST_F(LmSolverTest, StopsAtTheIterationLimit) {
  Init({1, 1e-3f, 1e-16f, 1e-7f}, ExpResiduals);
  ExpData data = MakeExpData(2.5f, -0.7f);
  const float initial[2] = {1.0f, 0.0f};
  float solution[2];
  EXPECT_EQ(lm_solve(&solver_, &data, 2, 20, initial, solution), kLmStatusMaxIterations);
  EXPECT_EQ(solver_.iterations, 1u);
}

TEST_F(LmSolverTest, StartingAtTheOptimumNeedsOneEvaluation) {
  Init({30, 1e-4f, 1e-16f, 1e-7f}, ExpResiduals);
  ExpData data = MakeExpData(1.0f, 0.0f);  // residuals exactly zero at (1, 0)
  const float initial[2] = {1.0f, 0.0f};
  float solution[2];
  EXPECT_EQ(lm_solve(&solver_, &data, 2, 20, initial, solution), kLmStatusGradientConverged);
  // The gradient is zero at the start, so the solver stops after the first Evaluate and tries no
  // step.
  EXPECT_EQ(data.calls, 1);
  EXPECT_EQ(solution[0], 1.0f);
}

TEST_F(LmSolverTest, OversizedProblemsAreRefusedWithoutEvaluation) {
  Init({30, 1e-4f, 1e-16f, 1e-7f}, ExpResiduals);
  ExpData data = MakeExpData(1.0f, 0.0f);
  float initial[11] = {};
  float solution[11];
  // The limits are 10 states and 50 residuals; each call exceeds just one of them, by one.
  EXPECT_EQ(lm_solve(&solver_, &data, 11, 20, initial, solution), kLmStatusTooLarge);
  EXPECT_EQ(lm_solve(&solver_, &data, 2, 51, initial, solution), kLmStatusTooLarge);
  EXPECT_EQ(data.calls, 0);
}

// r = x0 + x1 - 1: the normal matrix is singular without damping.
void RankDeficient(const float* x, const void*, float* r, float* j) {
  // J is (1, 1), so J^T J is all ones and the second Cholesky pivot is 1 - 1 = 0.
  r[0] = x[0] + x[1] - 1.0f;
  if (j != nullptr) j[0] = j[1] = 1.0f;
}

TEST_F(LmSolverTest, SingularNormalMatrixFailsToFactor) {
  Init({30, 0.0f, 1e-16f, 1e-7f}, RankDeficient);
  const float initial[2] = {0.0f, 0.0f};
  float solution[2];
  EXPECT_EQ(lm_solve(&solver_, nullptr, 2, 1, initial, solution), kLmStatusFactorizationFailed);
  // With damping the same problem converges onto the line x0 + x1 = 1.
  Init({30, 1e-4f, 1e-16f, 1e-7f}, RankDeficient);
  // Damping starts at 1e-4, so the first step is 1 / 2.0001 in both states and their sum is
  // already about 0.99995.
  const LmStatus status = lm_solve(&solver_, nullptr, 2, 1, initial, solution);
  EXPECT_TRUE(status == kLmStatusStepConverged || status == kLmStatusGradientConverged) << status;
  EXPECT_NEAR(solution[0] + solution[1], 1.0f, 1e-4f);
}

}  // namespace
