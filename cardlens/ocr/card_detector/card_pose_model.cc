/*
 * Fits the position and tilt of a flat card to four observed image corners. Construction fixes the
 * model corners, focal length and image centre; Fit then repeats DescentStep, which scores trial
 * changes of pose_ through ReprojectionError and Project and keeps the best one. pose_ is both
 * starting point and result, so a second Fit goes on from where the first ended unless set_pose
 * comes between.
 */
#include "ocr/card_detector/card_pose_model.h"

#include <cmath>

#include "ocr/jni/log_sink.h"

namespace {

constexpr float kStandardCardWidthMm = 85.6f;
constexpr float kStandardCardHeightMm = 53.98f;
// Half the card width over the assumed 190 mm viewing distance.
constexpr float kHalfWidthOverDistance = 0.22526315f;
// Step scale per pose element: 0.1 mm for translations, 1 mrad for angles.
constexpr float kStepScale[CardPoseModel::kPoseSize] = {0.1f, 0.1f, 0.1f, 0.001f, 0.001f, 0.001f};
constexpr int kMaxDescentSteps = 1000;

}  // namespace

CardPoseModel::CardPoseModel(float card_width_pixels, const int image_size[2]) {
  SetCorners(kStandardCardWidthMm, kStandardCardHeightMm);
  const int half_width = image_size[0] / 2;
  // alpha is half the horizontal field of view. For an even image width the focal length comes out
  // as card_width_pixels / (2 * 0.22526315), so 500 pixels give about 1110.
  const float alpha =
      atanf(static_cast<float>(image_size[0]) / card_width_pixels * kHalfWidthOverDistance);
  const double fov_degrees = static_cast<double>(alpha * 360.0f) / M_PI;
  const double half_fov = fov_degrees * 0.5 * M_PI / 180.0;
  focal_length_ = static_cast<float>(half_width / std::tan(half_fov));
  cx_ = static_cast<float>(half_width);
  cy_ = static_cast<float>(image_size[1] / 2);
}

CardPoseModel::CardPoseModel(float card_width, float card_height, const int image_size[2],
                             float horizontal_fov_degrees) {
  SetCorners(card_width, card_height);
  const int half_width = image_size[0] / 2;
  focal_length_ =
      static_cast<float>(half_width / std::tan(horizontal_fov_degrees * 0.5 * M_PI / 180.0));
  cx_ = static_cast<float>(half_width);
  cy_ = static_cast<float>(image_size[1] / 2);
}

void CardPoseModel::SetCorners(float card_width, float card_height) {
  const float w = card_width / 2;
  const float h = card_height / 2;
  // Image y grows downwards, so the top corners have negative y.
  corners_[kTopRight] = {w, -h};
  corners_[kTopLeft] = {-w, -h};
  corners_[kBottomRight] = {w, h};
  corners_[kBottomLeft] = {-w, h};
}

// Rotates about x, then y, then z, and translates before the perspective divide. Turning about z
// leaves depth alone, so z needs just z1 and the translation. The zero pose puts the card corners
// at depth 0, which makes their error infinite.
void CardPoseModel::Project(float model_x, float model_y, float* image_x, float* image_y) const {
  const float sin_rx = sinf(pose_[kRx]), cos_rx = cosf(pose_[kRx]);
  const float sin_ry = sinf(pose_[kRy]), cos_ry = cosf(pose_[kRy]);
  const float sin_rz = sinf(pose_[kRz]), cos_rz = cosf(pose_[kRz]);
  const float x1 = model_x * cos_ry + model_y * sin_rx * sin_ry;
  const float y1 = model_y * cos_rx;
  const float z1 = model_y * sin_rx * cos_ry - model_x * sin_ry;
  const float x2 = x1 * cos_rz - y1 * sin_rz;
  const float y2 = x1 * sin_rz + y1 * cos_rz;
  const float z = z1 + pose_[kTz];
  *image_x = cx_ + focal_length_ * (x2 + pose_[kTx]) / z;
  *image_y = cy_ + focal_length_ * (y2 + pose_[kTy]) / z;
}

float CardPoseModel::ReprojectionError(const float corners[8]) const {
  float sum = 0.0f;
  for (int slot = 0; slot < kCornerCount; ++slot) {
    float px, py;
    Project(corners_[slot].x, corners_[slot].y, &px, &py);
    const float dx = corners[2 * slot] - px;
    const float dy = corners[2 * slot + 1] - py;
    sum += dx * dx + dy * dy;
  }
  return sqrtf(sum);
}

// Saves one element without changing it; the caller edits pose_ afterwards. There is a single
// slot, so a second call before the undo replaces the saved value.
void CardPoseModel::PerformTransformation(int index) {
  saved_value_ = pose_[index];
  transformation_index_ = index;
  transformation_pending_ = true;
}

void CardPoseModel::UndoTransformation() {
  if (!transformation_pending_) {
    ocr_log::Log("UndoTransformation called before PerformTransformation");
    return;
  }
  pose_[transformation_index_] = saved_value_;
  transformation_pending_ = false;
}

bool CardPoseModel::DescentStep(const float corners[8], int step) {
  const float e0 = ReprojectionError(corners);
  float best = e0;
  int choice = -1;
  int direction = 0;
  const float s = static_cast<float>(step);
  // Undoing each trial makes the next one start from the same pose. With step 1000 a translation
  // moves by 100 mm and an angle by 1 rad. The strict comparison keeps the earlier trial on a tie.
  for (int k = 0; k < kPoseSize; ++k) {
    const float delta = kStepScale[k] * s;
    PerformTransformation(k);
    pose_[k] -= delta;
    const float e_minus = ReprojectionError(corners);
    UndoTransformation();
    if (e_minus < best) {
      best = e_minus;
      choice = k;
      direction = -1;
    }
    PerformTransformation(k);
    pose_[k] += delta;
    const float e_plus = ReprojectionError(corners);
    UndoTransformation();
    if (e_plus < best) {
      best = e_plus;
      choice = k;
      direction = 1;
    }
  }
  // A NaN error never compares below best, so a pose that only yields NaN
  // stops the descent instead of wandering.
  if (!(best < e0) || choice < 0) return false;
  // This change stays pending, so UndoTransformation can still take back the accepted step.
  PerformTransformation(choice);
  pose_[choice] += kStepScale[choice] * static_cast<float>(direction * step);
  return true;
}

float CardPoseModel::Fit(const float corners[8]) {
  double s = 1000.0;
  int calls = 0;
  while (s >= 1.0 && calls < kMaxDescentSteps) {
    ++calls;
    // The step halves only after a failed call, so a size is used again for as long as it helps.
    // Truncated to integers, the sizes run 1000, 500, 250, 125, 62, 31, 15, 7, 3, 1.
    if (!DescentStep(corners, static_cast<int>(s))) s *= 0.5;
  }
  last_fit_steps_ = calls;
  return ReprojectionError(corners);
}
