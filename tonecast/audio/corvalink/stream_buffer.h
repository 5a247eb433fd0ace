// A bounded window onto an unbounded stream of values: the retained values
// plus the stream index of the first of them.
#ifndef AUDIO_CORVALINK_STREAM_BUFFER_H_
#define AUDIO_CORVALINK_STREAM_BUFFER_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "absl/types/span.h"
#include "base/logging.h"

namespace audio_corvalink {

// Dropped values stay in the storage until they outnumber the retained
// ones; only then are the retained values moved to the front, so each value
// is moved at most once on average however often the stream drops.
// Invariant: buffer_ views storage_[start_, storage_.size()).
class StreamBuffer {
 public:
  StreamBuffer() = default;
  // A copy (or the target of a move) views its own storage, not the
  // source's.
  StreamBuffer(const StreamBuffer& other)
      : storage_(other.storage_), start_(other.start_), position_(other.position_) {
    UpdateView();
  }
  StreamBuffer(StreamBuffer&& other) noexcept
      : storage_(std::move(other.storage_)), start_(other.start_), position_(other.position_) {
    UpdateView();
    other.Restart();
  }
  // Copies into its own storage, which it keeps when large enough.
  StreamBuffer& operator=(const StreamBuffer& other) {
    if (this == &other) return *this;
    storage_.assign(other.storage_.begin(), other.storage_.end());
    start_ = other.start_;
    position_ = other.position_;
    UpdateView();
    return *this;
  }
  StreamBuffer& operator=(StreamBuffer&& other) noexcept {
    if (this == &other) return *this;
    storage_ = std::move(other.storage_);
    start_ = other.start_;
    position_ = other.position_;
    UpdateView();
    other.Restart();
    return *this;
  }

  // Retained values, oldest first; valid until the next change.
  absl::Span<const float> buffer() const { return buffer_; }
  // The retained values, to overwrite in place.
  absl::Span<float> mutable_values() { return buffer_; }
  int size() const { return static_cast<int>(buffer_.size()); }
  int Size() const { return size(); }

  // Stream index of buffer()[0]: values dropped since the last Restart().
  // 64 bits: at audio rates 32 would wrap within days of one stream.
  int64_t position() const { return position_; }

  void Append(absl::Span<const float> values) {
    // Small blocks often complete no value: nothing to insert or view anew.
    if (values.empty()) return;
    storage_.insert(storage_.end(), values.begin(), values.end());
    UpdateView();
  }

  // Drops the oldest num_samples values.
  void Advance(int num_samples) {
    CHECK_GE(num_samples, 0);
    CHECK_LE(num_samples, static_cast<int>(buffer_.size()));
    start_ += static_cast<size_t>(num_samples);
    position_ += num_samples;
    if (start_ > storage_.size() - start_) {
      storage_.erase(storage_.begin(), storage_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    UpdateView();
  }

  // The values from buffer offset `offset` on; empty at or past the end.
  absl::Span<const float> View(int offset) const {
    CHECK_GE(offset, 0);
    if (offset >= static_cast<int>(buffer_.size())) return {};
    return buffer().subspan(static_cast<size_t>(offset));
  }

  // Empties the buffer and starts counting the stream from 0 again.
  void Restart() {
    storage_.clear();
    start_ = 0;
    position_ = 0;
    UpdateView();
  }

 private:
  void UpdateView() {
    CHECK_LE(start_, storage_.size());
    buffer_ = absl::Span<float>(storage_.data() + start_, storage_.size() - start_);
  }

  std::vector<float> storage_;
  size_t start_ = 0;  // Storage index of the oldest retained value.
  absl::Span<float> buffer_;
  int64_t position_ = 0;  // >= 0.
};

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_STREAM_BUFFER_H_
