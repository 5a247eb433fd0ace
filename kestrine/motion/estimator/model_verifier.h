// Hysteresis gate on the normalised innovation squared (NIS) of a measurement
// model: a NIS above the upper bound marks the model invalid, one below the
// lower bound valid again.
#ifndef MOTION_ESTIMATOR_MODEL_VERIFIER_H_
#define MOTION_ESTIMATOR_MODEL_VERIFIER_H_

namespace motion {
namespace estimator {

class ModelVerifier {
 public:
  // Chi-square bounds for three degrees of freedom the filter uses.
  static constexpr float kDefaultUpperBound = 25.90175f;
  static constexpr float kDefaultLowerBound = 7.814728f;

  ModelVerifier() = default;
  ModelVerifier(float upper_bound, float lower_bound)
      : upper_bound_(upper_bound), lower_bound_(lower_bound) {}

  void Update(float nis) {
    last_nis_ = nis;
    if (valid_) {
      if (nis > upper_bound_) valid_ = false;
    } else if (nis < lower_bound_) {
      valid_ = true;
    }
  }

  // Valid, or forced valid by the owner.
  bool IsValid() const { return valid_ || override_; }

  void Reset() {
    valid_ = true;
    last_nis_ = 0.0f;
  }

  // Written directly by the owner, not by Update or Reset.
  void set_override(bool value) { override_ = value; }
  bool override_enabled() const { return override_; }

  float last_nis() const { return last_nis_; }
  float upper_bound() const { return upper_bound_; }
  float lower_bound() const { return lower_bound_; }

 private:
  float upper_bound_ = kDefaultUpperBound;
  float lower_bound_ = kDefaultLowerBound;
  bool valid_ = true;
  bool override_ = false;
  float last_nis_ = 0.0f;
};

}  // namespace estimator
}  // namespace motion

#endif  // MOTION_ESTIMATOR_MODEL_VERIFIER_H_
