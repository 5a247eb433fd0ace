// Pinhole-camera pose of a flat payment card, fitted to four image corners by
// coordinate descent on the reprojection error.
#ifndef CARDLENS_OCR_CARD_DETECTOR_CARD_POSE_MODEL_H_
#define CARDLENS_OCR_CARD_DETECTOR_CARD_POSE_MODEL_H_

#include <array>

class CardPoseModel {
 public:
  // Pose elements in descent order.
  enum PoseIndex { kTx = 0, kTy, kTz, kRx, kRy, kRz, kPoseSize };
  // Corner slots: observed corners are passed as 8 floats (x, y per slot).
  enum CornerSlot { kTopRight = 0, kTopLeft, kBottomRight, kBottomLeft, kCornerCount };

  // The standard 85.6 x 53.98 mm card; the focal length assumes the card is
  // 190 mm away when it spans `card_width_pixels` of the image.
  CardPoseModel(float card_width_pixels, const int image_size[2]);
  // A card of the given size (mm) seen through a horizontal field of view.
  CardPoseModel(float card_width, float card_height, const int image_size[2],
                float horizontal_fov_degrees);

  // Root of the summed squared pixel distances between the projected model
  // corners and `corners` (top-right, top-left, bottom-right, bottom-left).
  float ReprojectionError(const float corners[8]) const;
  // Tries +-step on every pose element and applies the best improving one.
  bool DescentStep(const float corners[8], int step);
  // Descends from the current pose with halving steps; returns the final
  // error and leaves the fitted pose in the model.
  float Fit(const float corners[8]);

  void PerformTransformation(int index);
  void UndoTransformation();

  // Projects model point (X, Y, 0) with the current pose.
  void Project(float model_x, float model_y, float* image_x, float* image_y) const;

  const std::array<float, kPoseSize>& pose() const { return pose_; }
  void set_pose(const std::array<float, kPoseSize>& pose) { pose_ = pose; }
  float focal_length() const { return focal_length_; }
  float cx() const { return cx_; }
  float cy() const { return cy_; }

  // Calls of DescentStep made by the last Fit.
  int last_fit_steps() const { return last_fit_steps_; }

 private:
  struct ModelCorner {
    float x;
    float y;
  };
  void SetCorners(float card_width, float card_height);

  std::array<float, kPoseSize> pose_{};
  // Invariant: transformation_index_ is a valid pose index while pending.
  bool transformation_pending_ = false;
  int transformation_index_ = 0;
  float saved_value_ = 0.0f;
  float focal_length_ = 0.0f;
  float cx_ = 0.0f;
  float cy_ = 0.0f;
  std::array<ModelCorner, kCornerCount> corners_{};
  int last_fit_steps_ = 0;
};

#endif  // CARDLENS_OCR_CARD_DETECTOR_CARD_POSE_MODEL_H_
