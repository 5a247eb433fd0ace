/*
 * Turns one byte string into a complete detector run, and builds such strings. Flags, zone offset
 * and length-prefixed chunks are read through a cursor; the stored state must pass the limit check
 * and parse before a detector is set up on it. The segments then go through clustering, candidate
 * inputs, classification and transition extraction, and the results are dropped, since only
 * running the code matters. Encoder and reader share one byte layout, so a change to either needs
 * the same change in the other.
 */
#include "location/brontal/user_places/on_device/detector_fuzz_input.h"

#include <algorithm>
#include <utility>

#include "location/brontal/user_places/on_device/clustering.h"
#include "location/brontal/user_places/on_device/commute_transitions.h"
#include "location/brontal/user_places/on_device/feature_computer.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/state_limits.h"
#include "location/brontal/user_places/on_device/user_places_detector.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

// Bounds the work of one input: an empty chunk costs only two bytes, so a small input could
// otherwise ask for a great many segments.
constexpr size_t kMaxSegments = 256;

// Cursor over borrowed bytes. pos_ never passes size_, so size_ - pos_ cannot wrap around.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Reads a two-byte length, low byte first (05 01 means 261), then that many bytes. A length
  // beyond the end is cut to what is left and still succeeds; false means fewer than two bytes
  // remained, and out is then unchanged.
  bool Chunk(std::string* out) {
    if (size_ - pos_ < 2) return false;
    size_t length = data_[pos_] | size_t{data_[pos_ + 1]} << 8;
    pos_ += 2;
    length = std::min(length, size_ - pos_);
    out->assign(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return true;
  }
  // Past the end this yields 0, so a short input acts as if padded with zero flags and offset.
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

void RunDetectorOnBytes(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  const uint8_t flags = reader.Byte();
  uint32_t offset = 0;
  // Widening before the shift keeps a high byte of 0x80 or more out of int's sign bit. Bytes 10 0E
  // 00 00 give 3600.
  for (int i = 0; i < 4; ++i) offset |= uint32_t{reader.Byte()} << (8 * i);

  std::string bytes;
  // The result can be ignored: without a chunk, bytes stays empty and takes the same path as an
  // empty state.
  reader.Chunk(&bytes);
  // As the JNI layer does: a state beyond the limits is never parsed.
  if (!StoredStateWithinLimits(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    return;
  }
  DetectorState stored;
  if (!stored.ParseFromString(bytes)) return;
  std::vector<Segment> segments;
  // The count is tested first, so chunks after the 256th are left unread.
  while (segments.size() < kMaxSegments && reader.Chunk(&bytes)) {
    segments.emplace_back();
    // One malformed segment ends the run before a detector exists.
    if (!segments.back().ParseFromString(bytes)) return;
  }

  UserPlacesDetectorOptions options;
  options.hw_commute_stats_enabled = flags & 1;
  options.compute_hw_v2_features = flags & 2;
  options.use_weekly_features = flags & 4;
  options.strict_version = flags & 8;
  options.use_hw_classifier = flags & 32;
  options.use_hw_v2_heuristics = flags & 64;
  // A fixed clock keeps every input's run the same from day to day.
  constexpr int64_t kNow = 1767225600;  // 2026-01-01 00:00 UTC
  UserPlacesDetector detector(&stored, options, kNow);
  detector.SetTimezoneOffsetSeconds(static_cast<int32_t>(offset));

  DetectorState* state = detector.mutable_state();
  // Marking needs two clusters to point at and leaves a stored home or work choice alone.
  if ((flags & 16) && state->clusters_size() >= 2 && !state->has_home_cluster_index() &&
      !state->has_work_cluster_index()) {
    state->set_home_cluster_index(0);
    state->mutable_clusters(0)->set_place_type(PLACE_TYPE_HOME);
    state->set_work_cluster_index(1);
    state->mutable_clusters(1)->set_place_type(PLACE_TYPE_WORK);
    (void)EnsureWeekBuckets(state->bucket_minutes(), state->mutable_clusters(0));
    (void)EnsureWeekBuckets(state->bucket_minutes(), state->mutable_clusters(1));
  }
  detector.ProcessSegments(segments.data(), static_cast<int>(segments.size()));

  FeatureTotals totals;
  std::vector<Candidate> candidates;
  for (const Cluster& cluster : state->clusters()) {
    totals.Add(cluster.features());
    for (const ClusterFeatures& week : cluster.weekly_features()) totals.Add(week);
    // Only the first eight clusters become candidates, while the totals cover all of them.
    if (candidates.size() < 8) candidates.push_back(Candidate{cluster, {}});
  }
  BuildCandidateInputs(&candidates, options.compute_hw_v2_features, options.use_weekly_features,
                       totals);

  detector.ClassifyPlaces([](const Location&) { return Feature(); });
  for (const auto& [from, to] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{1, 1}}) {
    for (const Transition& transition : ExtractCommuteTransitions(&detector, from, to)) {
      (void)transition.SerializeAsString();
    }
  }

  DetectorLogCounters counters;
  detector.counters().ToProto(&counters);
  (void)detector.state().SerializeAsString();
  (void)counters.SerializeAsString();
}

std::string EncodeDetectorInput(uint8_t flags, int32_t zone_offset_s, const std::string& state,
                                const std::vector<std::string>& segments) {
  std::string out(1, static_cast<char>(flags));
  // Unsigned shifts keep negative offsets well defined: -7200 is written as E0 E3 FF FF.
  const uint32_t offset = static_cast<uint32_t>(zone_offset_s);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(offset >> (8 * i)));
  auto chunk = [&out](const std::string& bytes) {
    // The prefix holds 16 bits, so a longer chunk is cut to 65535 bytes.
    const size_t length = std::min<size_t>(bytes.size(), 0xffff);
    out.push_back(static_cast<char>(length & 0xff));
    out.push_back(static_cast<char>(length >> 8));
    out.append(bytes, 0, length);
  };
  // Written even when empty, because the reader takes the first chunk as the state.
  chunk(state);
  for (const std::string& segment : segments) chunk(segment);
  return out;
}

}  // namespace on_device
}  // namespace brontal
}  // namespace location
