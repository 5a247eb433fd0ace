/*
 * Evaluates a Kaiser-windowed sinc. The constructor derives the cutoff and window constants from
 * the two rates, and Eval combines them for one offset, using BesselI0 for the window. An invalid
 * kernel keeps a cutoff of 0.
 */
#include "audio/dsp/resampling_kernel.h"

#include <algorithm>
#include <cmath>

namespace audio_dsp {
namespace {
constexpr double kPi = 3.141592653589793;
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52.
constexpr int kMaxSeriesTerms = 39;
}  // namespace

double BesselI0(double x) {
  x = std::fabs(x);
  if (x < 21.0) {
    const double quarter_square = x * x / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= kMaxSeriesTerms; ++k) {
      term *= quarter_square / (static_cast<double>(k) * k);
      if (term < sum * kEpsilon) break;
      sum += term;
    }
    return sum;
  }
  // Asymptotic expansion for large x. Its terms shrink only while (2k - 1)^2 < 8kx; at x = 21 the
  // ratio is still 5929 / 6552 at k = 39, the last term allowed.
  double term = std::exp(x) / std::sqrt(2.0 * kPi * x);
  double sum = term;
  for (int k = 1; k <= kMaxSeriesTerms; ++k) {
    const double odd = 2.0 * k - 1.0;
    term *= odd * odd / (8.0 * k * x);
    if (std::fabs(term) < sum * kEpsilon) break;
    sum += term;
  }
  return sum;
}

DefaultResamplingKernel::DefaultResamplingKernel(double input_sample_rate,
                                                 double output_sample_rate)
    : input_sample_rate_(input_sample_rate),
      output_sample_rate_(output_sample_rate),
      radius_(input_sample_rate <= output_sample_rate
                  ? 5.0
                  : 5.0 * input_sample_rate / output_sample_rate),
      valid_(false),
      normalized_cutoff_(0.0),
      angular_factor_(0.0),
      kaiser_beta_(0.0),
      kaiser_normalizer_(1.0) {
  const double cutoff = 0.45 * std::min(input_sample_rate, output_sample_rate);
  const double beta = 6.0;
  // Negating the whole condition also rejects NaN rates, since comparisons with NaN are false.
  if (!(input_sample_rate > 0.0 && output_sample_rate > 0.0 && cutoff > 0.0 && radius_ > 0.0 &&
        beta > 0.0 && cutoff <= input_sample_rate / 2.0)) {
    return;
  }
  // For 48000 to 14700 the cutoff is 6615 Hz, which gives 13230 / 48000 = 0.275625.
  normalized_cutoff_ = 2.0 * cutoff / input_sample_rate;
  angular_factor_ = normalized_cutoff_ * kPi;
  kaiser_beta_ = beta;
  kaiser_normalizer_ = BesselI0(beta);
  valid_ = true;
}

double DefaultResamplingKernel::Eval(double x) const {
  const double y = angular_factor_ * x;
  const double sinc = std::fabs(y) > 1e-12 ? std::sin(y) / y : 1.0;
  const double u = std::fabs(x) / radius_;
  double window;
  if (u < 1e-12) {
    window = 1.0;
  } else if (u > 1.000000000001) {
    window = 0.0;
  } else {
    double s = 1.0 - u * u;
    if (!(s > 0.0)) s = 0.0;
    window = BesselI0(kaiser_beta_ * std::sqrt(s)) / kaiser_normalizer_;
  }
  return normalized_cutoff_ * sinc * window;
}

}  // namespace audio_dsp
