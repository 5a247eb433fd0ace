#ifndef LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_USER_PLACES_DETECTOR_OPTIONS_H_
#define LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_USER_PLACES_DETECTOR_OPTIONS_H_

#include <cstdint>

namespace location {
namespace brontal {
namespace on_device {

// Options of the user places detector. The JNI layer sets only the four
// flags it reads from Java; everything else keeps its default.
struct UserPlacesDetectorOptions {
  // Seconds of stay a cluster needs to be a home/work candidate. Default 36000.
  int32_t min_total_seconds = 36000;
  // Calendar days with a stay a candidate needs. Default 3.
  int32_t min_days = 3;
  // Candidates kept, largest total stay first. Default 5.
  int32_t max_candidates = 5;
  // Minutes per weekly time bucket written into a new or upgraded state.
  // Default 60.
  int32_t bucket_minutes = 60;
  // Accept only a stored state of version 2. Default false.
  bool strict_version = false;
  // Keep weekly time-bucket statistics for the home and work clusters.
  // Default false.
  bool hw_commute_stats_enabled = false;
  // Fewest departures over the week before commutes are reported. Default 20.
  int32_t min_commute_count = 20;
  // A segment joins a cluster whose centre is closer than this, in metres.
  // Default 175.
  int32_t cluster_radius_m = 175;
  // First heuristic: home when the night share is at least this (fraction).
  // Default 0.412.
  float v1_home_threshold = 0.412f;
  // Second heuristic: home when the deep-night share is at least this
  // (fraction). Default 0.1.
  float v2_home_threshold = 0.1f;
  // Compute the extended features and classifier inputs. Default false.
  bool compute_hw_v2_features = false;
  // Classify with the linear classifier (needs compute_hw_v2_features).
  // Default false.
  bool use_hw_classifier = false;
  // Use the second heuristic (needs compute_hw_v2_features). Default false.
  bool use_hw_v2_heuristics = false;
  // Keep per-cluster weekly feature records and classify on their sum.
  // Default false.
  bool use_weekly_features = false;
};

}  // namespace on_device
}  // namespace brontal
}  // namespace location

#endif  // LOCATION_BRONTAL_USER_PLACES_ON_DEVICE_USER_PLACES_DETECTOR_OPTIONS_H_
