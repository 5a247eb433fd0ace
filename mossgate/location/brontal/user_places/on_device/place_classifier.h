#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_PLACE_CLASSIFIER_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_PLACE_CLASSIFIER_H_

#include <array>
#include <cstdint>
#include <vector>

#include "location/brontal/user_places/on_device/feature_computer.h"
#include "location/brontal/user_places/on_device/log_counters.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/user_places_detector_options.h"
#include "util/task/status.h"
#include "util/task/statusor.h"

namespace location {
namespace brontal {
namespace on_device {

// Classes of the linear classifier.
constexpr int kClassHome = 0;
constexpr int kClassWork = 1;
constexpr int kClassNeither = 2;

// Kinds of place confidence.
constexpr int kConfidenceHome = 0;
constexpr int kConfidenceWork = 1;

// The clusters with enough stay to be home or work, largest total stay
// first, at most options.max_candidates, with their classifier inputs.
// Clusters without usable features are counted and left out.
std::vector<Candidate> BuildCandidates(const UserPlacesDetectorOptions& options,
                                       const DetectorState& state, LogCounters* counters);

// Rewrites the state's home and work places from the candidates: the first
// candidate of each class wins. The chosen clusters become the state's home
// and work clusters; problems are counted.
void ClassifyCandidates(const UserPlacesDetectorOptions& options, DetectorState* state,
                        LogCounters* counters);

struct LinearModelResult {
  int place_class = kClassNeither;  // kClassHome, kClassWork or kClassNeither
  float probability = 0.0f;         // softmax probability of that class
};
LinearModelResult ClassifyWithLinearModel(const std::array<float, kCandidateInputCount>& inputs);

// 0 to 100 from the stay's days, hours and day or night share; kind is
// kConfidenceHome or kConfidenceWork. INVALID_ARGUMENT without any stay.
util::StatusOr<int> PlaceConfidence(const ClusterFeatures& features, int kind);

// Writes the place of a chosen candidate.
void FillPlace(const Candidate& candidate, const ClusterFeatures& features, int confidence,
               Place* place);

// Make the cluster at `index` the home (work) cluster. A change of place
// drops the weekly buckets of both places; the buckets are (re)created while
// both places exist and commute statistics are enabled. Fails only when the
// buckets cannot be created.
util::Status SetHomeCluster(int32_t index, const UserPlacesDetectorOptions& options,
                            DetectorState* state);
util::Status SetWorkCluster(int32_t index, const UserPlacesDetectorOptions& options,
                            DetectorState* state);
util::Status RefreshCommuteBuckets(const UserPlacesDetectorOptions& options, DetectorState* state);
util::Status EnsureCommuteBuckets(DetectorState* state);

// Copies the feature id and text of a looked-up map feature, nothing else.
void CopyLookedUpFeature(const Feature& looked_up, Place* place);

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_PLACE_CLASSIFIER_H_
