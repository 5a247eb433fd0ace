/*
 * Collects peak times that fit a frame grid anchored at the first one. Add() extends the chain and
 * sums the scores, and FrameIndex() turns a time into a grid position for CoversAllSlots() and
 * FindTimeIndex(). Because Add() keeps the times increasing, they can be searched by bisection.
 */
#include "audio/corvalink/decoding_group.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/logging.h"

namespace audio_corvalink {

DecodingGroup::DecodingGroup(int time, float score, int frame_size,
                             float alignment_fraction, int max_gap)
    : first_time_(time),
      score_sum_(score),
      frame_size_(frame_size),
      tolerance_(static_cast<int>(
          std::round(static_cast<float>(frame_size) * alignment_fraction))),
      max_gap_(max_gap),
      times_{time} {}

bool DecodingGroup::Add(int time, float score) {
  CHECK(time > times_.back());
  // The gap is measured from the last accepted time, so a rejected peak changes nothing.
  if (time - times_.back() > max_gap_) return false;
  const int r = std::abs(time - first_time_) % frame_size_;
  // Takes the distance to the nearer grid line, so early peaks fit too: with frame size 100, an
  // offset of 298 gives r = 98 and distance 2.
  if (std::min(r, frame_size_ - r) > tolerance_) return false;
  score_sum_ += score;
  times_.push_back(time);
  return true;
}

int DecodingGroup::FrameIndex(int time) const {
  return static_cast<int>(std::round(static_cast<float>(time - first_time_) /
                                     static_cast<float>(frame_size_)));
}

bool DecodingGroup::CoversAllSlots(int symbol_period) const {
  std::vector<bool> covered(symbol_period, false);
  for (int time : times_) {
    const int k = FrameIndex(time);
    // Frames a whole period apart share a slot: with period 3, indices 1 and 4 both mark slot 1.
    covered[((k % symbol_period) + symbol_period) % symbol_period] = true;
  }
  return std::all_of(covered.begin(), covered.end(), [](bool c) { return c; });
}

int DecodingGroup::FindTimeIndex(int k) const {
  CHECK(!times_.empty());
  // Half a frame, rounded up, so the search never starts too late: with first time 1000, frame
  // size 100 and k = 2 it starts at 1150. The loop then skips times that still round to an earlier
  // frame.
  const int earliest = first_time_ + frame_size_ * k - (frame_size_ + 1) / 2;
  auto it = std::lower_bound(times_.begin(), times_.end(), earliest);
  for (; it != times_.end(); ++it) {
    if (FrameIndex(*it) >= k) return static_cast<int>(it - times_.begin());
  }
  return static_cast<int>(times_.size()) - 1;
}

}  // namespace audio_corvalink
