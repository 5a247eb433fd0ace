#ifndef AUDIO_CORVALINK_DECODING_GROUP_H_
#define AUDIO_CORVALINK_DECODING_GROUP_H_

#include <vector>

namespace audio_corvalink {

// A chain of acquisition peaks that lie (nearly) a whole number of code
// frames after the first one: the frames of one received token.
// Invariant: times() is non-empty and strictly increasing.
class DecodingGroup {
 public:
  // alignment_fraction: allowed distance from the frame grid, as a fraction
  // of frame_size; max_gap: largest distance between successive times.
  DecodingGroup(int time, float score, int frame_size,
                float alignment_fraction, int max_gap);

  // Takes the peak when it is close enough to the last time and to the frame
  // grid of the first one. `time` must be later than the last time.
  bool Add(int time, float score);

  // Whether the frame indices of the times, modulo symbol_period, reach every
  // slot of the token period.
  bool CoversAllSlots(int symbol_period) const;

  // The index into times() of the first time on frame index >= k, searching
  // from about half a frame before frame k; the last index when none is.
  int FindTimeIndex(int k) const;

  // Frame index of `time` relative to the first time, to the nearest frame.
  int FrameIndex(int time) const;

  int first_time() const { return first_time_; }
  float score_sum() const { return score_sum_; }
  int tolerance() const { return tolerance_; }
  const std::vector<int>& times() const { return times_; }

 private:
  int first_time_;
  float score_sum_;
  int frame_size_;
  int tolerance_;
  int max_gap_;
  std::vector<int> times_;
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_DECODING_GROUP_H_
