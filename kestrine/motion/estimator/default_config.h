// The built-in filter configuration and the routine that fills the filter
// sections a received configuration leaves unset.
#ifndef MOTION_ESTIMATOR_DEFAULT_CONFIG_H_
#define MOTION_ESTIMATOR_DEFAULT_CONFIG_H_

#include "motion/estimator/configuration.h"

namespace motion {
namespace estimator {

// The default filter configuration, built once on first use (thread-safe) and
// returned by reference afterwards. Every field with a default is present.
const InertialNavigationFilterConfiguration& kDefaultConfigProto();

// For each absent section of target among reinitialization,
// attitude-estimate initialisation, initial uncertainties, magnetic-anomaly
// thresholds, measurement noise, process noise and model verifier (in that
// order), copies the whole section from defaults and writes one warning
// naming it. Present sections stay as they are, even when partly filled;
// metrics, calibration modes and saturation thresholds are never filled.
void FillUnsetFilterParameters(const FilterParameters& defaults, FilterParameters* target);

// The synchronizer's own defaults: timebase 1 (gyroscope), timestamp origin 2
// (the filter's current time), linear interpolation (1) everywhere, every
// field present.
const SynchronizerConfiguration& DefaultSynchronizerConfiguration();

// The values a synchronizer applies for a received section: each field whose
// value is not 0 replaces the default; a field that is absent, or present with
// value 0, keeps the default.
SynchronizerConfiguration EffectiveSynchronizerConfiguration(
    const SynchronizerConfiguration& section);

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_DEFAULT_CONFIG_H_
