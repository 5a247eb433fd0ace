/*
 * Checks the pose model against itself: corners projected from a known pose are fed back to Fit or
 * ReprojectionError, so the expected answer is known. Further cases cover the camera constants,
 * undo without a saved value and NaN corners. ProjectCorners leaves its pose in the model it is
 * given, so tests that need a search from the zero pose build a second model.
 */
#include "ocr/card_detector/card_pose_model.h"

#include <cmath>

#include "gtest/gtest.h"

namespace {

constexpr int kImage[2] = {1280, 720};

// Projects the model's own corners with `pose` (slot order).
void ProjectCorners(CardPoseModel& model, const std::array<float, 6>& pose, float corners[8]) {
  const float w = 85.6f / 2, h = 53.98f / 2;
  const float model_corners[4][2] = {{w, -h}, {-w, -h}, {w, h}, {-w, h}};
  model.set_pose(pose);
  for (int i = 0; i < 4; ++i) {
    model.Project(model_corners[i][0], model_corners[i][1], &corners[2 * i], &corners[2 * i + 1]);
  }
}

TEST(CardPoseModelTest, FocalLengthFollowsTheFieldOfView) {
  CardPoseModel fov(85.6f, 53.98f, kImage, 38.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(640.0 / std::tan(19.0 * M_PI / 180.0)), fov.focal_length());
  EXPECT_EQ(640.0f, fov.cx());
  EXPECT_EQ(360.0f, fov.cy());

  CardPoseModel by_width(500.0f, kImage);
  EXPECT_NEAR(500.0f / (2 * 0.22526315f), by_width.focal_length(), 0.05f);
  // Odd sizes show the integer halving: 641 / 2 is 320 and 361 / 2 is 180.
  const int odd[2] = {641, 361};
  CardPoseModel halved(500.0f, odd);
  EXPECT_EQ(320.0f, halved.cx());
  EXPECT_EQ(180.0f, halved.cy());
}

TEST(CardPoseModelTest, FitRecoversThePoseOfAProjectedCard) {
  const std::array<float, 6> truth = {6.0f, -4.0f, 180.0f, 0.12f, -0.08f, 0.05f};
  CardPoseModel model(85.6f, 53.98f, kImage, 38.0f);
  float corners[8];
  ProjectCorners(model, truth, corners);

  CardPoseModel fresh(85.6f, 53.98f, kImage, 38.0f);
  const float error = fresh.Fit(corners);
  // The finest steps (0.1 mm, 1 mrad) move a corner by about a pixel.
  EXPECT_LT(error, 3.0f);
  EXPECT_LE(fresh.last_fit_steps(), 1000);
  const auto& pose = fresh.pose();
  EXPECT_NEAR(truth[0], pose[0], 0.5f);
  EXPECT_NEAR(truth[1], pose[1], 0.5f);
  EXPECT_NEAR(truth[2], pose[2], 3.0f);
  // Tilt angles are weakly observed from a near-frontal view; their sign
  // ambiguity leaves |rx|, |ry| and rz well determined.
  EXPECT_NEAR(std::fabs(truth[3]), std::fabs(pose[3]), 0.05f);
  EXPECT_NEAR(std::fabs(truth[4]), std::fabs(pose[4]), 0.05f);
  EXPECT_NEAR(truth[5], pose[5], 0.01f);
}

TEST(CardPoseModelTest, ExactPoseIsKeptWithOneTrialPerStepSize) {
  const std::array<float, 6> truth = {0.0f, 0.0f, 200.0f, 0.0f, 0.0f, 0.1f};
  CardPoseModel model(85.6f, 53.98f, kImage, 38.0f);
  float corners[8];
  ProjectCorners(model, truth, corners);
  // The model still holds truth, so the starting error is exactly 0 and no trial can be lower.
  // Each of the ten step sizes fails once and the pose is left exactly as it was.
  EXPECT_EQ(0.0f, model.Fit(corners));
  EXPECT_EQ(10, model.last_fit_steps());  // 1000, 500, ..., 3, 1
  EXPECT_EQ(truth, model.pose());
}

TEST(CardPoseModelTest, SlotOrderMatters) {
  const std::array<float, 6> truth = {0.0f, 0.0f, 200.0f, 0.05f, 0.0f, 0.0f};
  CardPoseModel model(85.6f, 53.98f, kImage, 38.0f);
  float corners[8];
  ProjectCorners(model, truth, corners);
  // Top-left first instead of top-right.
  float swapped[8] = {corners[2], corners[3], corners[0], corners[1],
                      corners[4], corners[5], corners[6], corners[7]};
  // The model holds the true pose, so the whole error comes from the swap, which displaces the two
  // top corners by the card's width, roughly 800 pixels each.
  EXPECT_GT(model.ReprojectionError(swapped), 100.0f);
  CardPoseModel fresh(85.6f, 53.98f, kImage, 38.0f);
  EXPECT_GT(fresh.Fit(swapped), 1.0f);
}

TEST(CardPoseModelTest, UndoWithoutPendingTransformationChangesNothing) {
  CardPoseModel model(85.6f, 53.98f, kImage, 38.0f);
  model.set_pose({1, 2, 3, 4, 5, 6});
  model.UndoTransformation();
  EXPECT_EQ((std::array<float, 6>{1, 2, 3, 4, 5, 6}), model.pose());
  model.PerformTransformation(2);
  // set_pose does not touch the saved value, so the undo puts 3 back over the 9.
  model.set_pose({1, 2, 9, 4, 5, 6});
  model.UndoTransformation();
  EXPECT_EQ(3.0f, model.pose()[2]);
  model.UndoTransformation();  // second undo: nothing pending
  EXPECT_EQ(3.0f, model.pose()[2]);
}

TEST(CardPoseModelTest, DegenerateCornersEndTheFitQuickly) {
  const float nan = std::nanf("");
  const float bad[8] = {nan, nan, nan, nan, nan, nan, nan, nan};
  CardPoseModel model(85.6f, 53.98f, kImage, 38.0f);
  // With NaN corners no trial compares below the starting error, so the step size halves at every
  // call and the zero pose stays.
  EXPECT_TRUE(std::isnan(model.Fit(bad)));
  EXPECT_EQ((std::array<float, 6>{}), model.pose());
}

}  // namespace
