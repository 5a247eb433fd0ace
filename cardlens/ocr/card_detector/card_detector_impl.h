// The stages of the line-segment card detector.
#ifndef CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_IMPL_H_
#define CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_IMPL_H_

#include <memory>
#include <vector>

#include "ocr/card_detector/card_detector.h"
#include "ocr/card_detector/card_pose_model.h"

namespace card_detector {

// Holds the settings and the per-call segment index that the detection stages share. MergeSegments
// and SelectSegments edit the list passed to them, while BuildSegmentIndex must run before
// FindCornerCandidates, whose corners then feed BuildQuadCandidates. The indexed list is borrowed,
// so it must stay alive and unmoved while the stages use it.
class CardDetectorImpl {
 public:
  explicit CardDetectorImpl(const CardDetectorOptions& options);

  void MergeSegments(std::vector<LineSegment>* segments) const;
  void SelectSegments(std::vector<LineSegment>* segments) const;
  void BuildSegmentIndex(const std::vector<LineSegment>& segments);
  void FindCornerCandidates(std::vector<CornerCandidate>* corners) const;
  void BuildQuadCandidates(const std::vector<CornerCandidate>& corners,
                           std::vector<QuadCandidate>* quads) const;
  bool MakeQuad(const CornerCandidate& a, const CornerCandidate& b, QuadCandidate* quad) const;
  bool ScoreQuad(QuadCandidate* quad) const;
  bool ValidateQuad(QuadCandidate* quad);

  const CardDetectorOptions& options() const { return options_; }
  float max_corner_cosine() const { return max_corner_cosine_; }

 private:
  bool InsideCornerBounds(const Vec2& p) const;
  // The index is not range-checked; it must come from the list last given to BuildSegmentIndex.
  Vec2 Direction(uint16_t index) const { return directions_[index]; }

  CardDetectorOptions options_;
  float max_corner_cosine_;
  // Mean of half the guide width and half the guide height, in pixels: (400 + 252) / 2 = 326 for
  // an 800 x 504 guide.
  float expected_edge_distance_;
  float min_corner_x_, min_corner_y_, max_corner_x_, max_corner_y_;
  float card_aspect_ratio_;
  float aspect_ratio_bound_;
  float roi_area_, min_area_, max_area_;
  std::unique_ptr<CardPoseModel> pose_model_;
  // Segment index of the current Detect: not owned.
  const LineSegment* segments_ = nullptr;
  size_t segment_count_ = 0;
  std::vector<float> lengths_;
  std::vector<Vec2> directions_;
};

}  // namespace card_detector

#endif  // CARDLENS_OCR_CARD_DETECTOR_CARD_DETECTOR_IMPL_H_
