// A bounded window onto an unbounded stream of values: the retained values
// plus the stream index of the first of them.
#ifndef AUDIO_CORVALINK_STREAM_BUFFER_H_
#define AUDIO_CORVALINK_STREAM_BUFFER_H_

#include <cstdint>
#include <vector>

#include "absl/types/span.h"
#include "base/logging.h"

namespace audio_corvalink {

class StreamBuffer {
 public:
  // Retained values, oldest first.
  const std::vector<float>& buffer() const { return buffer_; }
  std::vector<float>* mutable_buffer() { return &buffer_; }
  int size() const { return static_cast<int>(buffer_.size()); }
  int Size() const { return size(); }

  // Stream index of buffer()[0]: values dropped since the last Restart().
  // 64 bits: at audio rates 32 would wrap within days of one stream.
  int64_t position() const { return position_; }

  void Append(absl::Span<const float> values) {
    buffer_.insert(buffer_.end(), values.begin(), values.end());
  }

  // Drops the oldest num_samples values.
  void Advance(int num_samples) {
    CHECK_GE(num_samples, 0);
    CHECK_LE(num_samples, static_cast<int>(buffer_.size()));
    buffer_.erase(buffer_.begin(), buffer_.begin() + num_samples);
    position_ += num_samples;
  }

  // The values from buffer offset `offset` on; empty at or past the end.
  absl::Span<const float> View(int offset) const {
    CHECK_GE(offset, 0);
    if (offset >= static_cast<int>(buffer_.size())) return {};
    return absl::MakeConstSpan(buffer_).subspan(offset);
  }

  // Empties the buffer and starts counting the stream from 0 again.
  void Restart() {
    buffer_.clear();
    position_ = 0;
  }

 private:
  std::vector<float> buffer_;
  int64_t position_ = 0;  // >= 0.
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_STREAM_BUFFER_H_
