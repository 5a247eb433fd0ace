/*
 * Turns timestamps into a smoothed rate and tells registered listeners about rate changes and
 * gaps. Each usable step is either a gap, which leaves the rate window alone, or an instantaneous
 * rate added to it. A sudden deviation restarts the window and is reported only if the refilled
 * window's mean confirms it. Callbacks run inside AddTimestamp.
 */
#include "motion/common/sample_rate_estimator.h"

#include <cmath>
#include <utility>

#include "motion/common/logging.h"

namespace motion {
namespace common {

#define SM_RATE_LOG(kind) SM_LOG(kind) << "Rate change detector type: " << name_ << ": "

SampleRateEstimator::SampleRateEstimator(
    float max_period_s, float relative_change_threshold, std::string name,
    std::shared_ptr<debug::DebugMatrixLoggerInterface> debug_logger)
    : rate_statistics_(kRateWindowSize),
      max_period_s_(max_period_s),
      relative_change_threshold_(relative_change_threshold),
      name_(std::move(name)),
      debug_logger_(std::move(debug_logger)) {}

bool SampleRateEstimator::AddTimestamp(int64_t timestamp_ns) {
  if (timestamp_ns < 0) {
    SM_RATE_LOG(ERROR) << "The negative timestamp: " << timestamp_ns << " will be ignored.";
    return false;
  }
  if (last_timestamp_ns_ < 0) {
    SM_RATE_LOG(INFO) << "Received first timestamp: " << timestamp_ns;
    last_timestamp_ns_ = timestamp_ns;
    return false;
  }
  // A refused timestamp does not replace the previous one, so the next period is still measured
  // from the last good sample. Strictly increasing times also keep the period above zero for the
  // division below.
  if (timestamp_ns <= last_timestamp_ns_) {
    SM_RATE_LOG(ERROR) << "The entered timestamp: " << timestamp_ns
                       << " cannot be smaller than or equal to the previous timestamp: "
                       << last_timestamp_ns_;
    return false;
  }
  const float period_s =
      static_cast<float>(static_cast<double>(timestamp_ns - last_timestamp_ns_) * 1e-9);
  if (debug_logger_) {
    debug::LogScalar(*debug_logger_, debug::FormatDebugName(name_, " sample_period"),
                     timestamp_ns, period_s);
  }
  // Stored before the gap check, so one gap is reported once and the next period starts after it.
  last_timestamp_ns_ = timestamp_ns;

  if (period_s > max_period_s_) {
    SM_RATE_LOG(INFO) << "Detected time gap with duration: " << period_s << " s.";
    for (const Callback& callback : time_gap_callbacks_) callback(period_s);
    return true;
  }

  const float rate_hz = 1.0f / period_s;
  if (rate_estimate_hz_ == 0.0f) {
    AddRate(rate_hz, timestamp_ns);
    return true;
  }
  const bool pending = pending_previous_rate_hz_ != kNoPendingRate;
  // One deviating rate only opens a trial: the old estimate is set aside and the window starts
  // over. While the trial is pending this test is skipped, so the window can fill.
  if (!pending &&
      std::fabs(rate_hz - rate_estimate_hz_) / rate_estimate_hz_ > relative_change_threshold_) {
    pending_previous_rate_hz_ = rate_estimate_hz_;
    rate_estimate_hz_ = 0.0f;
    rate_statistics_.Reset();
    AddRate(rate_hz, timestamp_ns);
    return true;
  }
  AddRate(rate_hz, timestamp_ns);

  // pending holds the state from before this sample, so a call that ends a trial does not also
  // report the initial estimate.
  if (!initial_estimate_reported_ && !pending && rate_statistics_.full()) {
    ReportRateChange();
    initial_estimate_reported_ = true;
    SM_RATE_LOG(INFO) << "Initial sample rate estimate: " << rate_estimate_hz_
                      << " Hz at timestamp: " << timestamp_ns;
  }
  // Take an old rate of 100 Hz, a threshold of 0.1 and a window of 10. Ten rates of 50 give a mean
  // of 50 and a change of 0.5, which is reported; one 50 and nine 100s give 95 and 0.05, which is
  // not. The logged difference is old minus new, so a drop is positive.
  if (pending && rate_statistics_.full()) {
    const float difference = pending_previous_rate_hz_ - rate_estimate_hz_;
    if (std::fabs(difference) / pending_previous_rate_hz_ > relative_change_threshold_) {
      SM_RATE_LOG(INFO) << "Detected " << difference
                        << " Hz frequency change at timestamp: " << timestamp_ns;
      ReportRateChange();
    }
    pending_previous_rate_hz_ = kNoPendingRate;
  }
  return true;
}

void SampleRateEstimator::AddRate(float rate_hz, int64_t timestamp_ns) {
  rate_statistics_.Add(rate_hz);
  rate_estimate_hz_ = rate_statistics_.mean();
  if (debug_logger_) {
    debug::LogScalar(*debug_logger_, debug::FormatDebugName(name_, "_raw_freq_input_hz"),
                     timestamp_ns, rate_hz);
    debug::LogScalar(*debug_logger_, debug::FormatDebugName(name_, "_sample_rate_estimate_hz"),
                     timestamp_ns, rate_estimate_hz_);
  }
}

void SampleRateEstimator::ReportRateChange() {
  for (const Callback& callback : rate_change_callbacks_) {
    SM_RATE_LOG(INFO) << "Sample rate changed to: " << rate_estimate_hz_ << " Hz.";
    callback(rate_estimate_hz_);
  }
}

bool SampleRateEstimator::RegisterRateChangeCallback(Callback callback) {
  return RegisterCallback(std::move(callback), &rate_change_callbacks_);
}

bool SampleRateEstimator::RegisterTimeGapCallback(Callback callback) {
  return RegisterCallback(std::move(callback), &time_gap_callbacks_);
}

bool SampleRateEstimator::RegisterCallback(Callback callback, std::vector<Callback>* callbacks) {
  // Calling an empty std::function throws, so it is refused here and not at the first report.
  if (!callback) {
    SM_RATE_LOG(ERROR) << "The callback function pointer cannot be nullptr.";
    return false;
  }
  callbacks->push_back(std::move(callback));
  return true;
}

#undef SM_RATE_LOG

}  // namespace common
}  // namespace motion
