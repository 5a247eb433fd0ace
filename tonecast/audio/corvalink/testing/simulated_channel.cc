/*
 * Turns a played mono token into the interleaved recording a microphone might deliver, for use in
 * tests. SimulateChannel resamples the token for the clock mismatch, places it between stretches
 * of silence, then applies a gain and independent noise to each channel. Resampling uses a
 * tabulated windowed sinc, and noise comes from seeded generators, so a run can be repeated.
 * UnevenStereoBlocks then cuts a recording into irregular reads.
 */
#include "audio/corvalink/testing/simulated_channel.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace audio_corvalink_testing {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kKernelRadius = 32;  // Input samples on each side.

// Zeroth-order modified Bessel function, for the Kaiser window.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  // Each factor turns term k - 1 of the power series into term k, which avoids explicit
  // factorials. For arguments up to beta = 9 the last factor is about (9 / 98)^2, so the rest is
  // negligible.
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The interpolation kernel (Kaiser-windowed sinc) tabulated every
// 1 / kSteps of a sample over its radius, for linear interpolation.
class Kernel {
 public:
  // The two extra entries cover distance 32 and one step beyond, where the window is 0, so
  // operator() can read entry i + 1 at the very edge.
  explicit Kernel(double cutoff) : table_(kKernelRadius * kSteps + 2) {
    const double beta = 9.0;
    const double i0_beta = BesselI0(beta);
    for (size_t i = 0; i < table_.size(); ++i) {
      const double d = static_cast<double>(i) / kSteps;
      const double u = d / kKernelRadius;
      const double window = u >= 1.0 ? 0.0 : BesselI0(beta * std::sqrt(1.0 - u * u)) / i0_beta;
      const double arg = kPi * cutoff * d;
      const double sinc = arg < 1e-12 ? 1.0 : std::sin(arg) / arg;
      // The cutoff factor keeps the gain at low frequencies near 1 when the passband is narrowed.
      table_[i] = cutoff * sinc * window;
    }
  }
  double operator()(double d) const {
    const double x = std::abs(d) * kSteps;
    const size_t i = static_cast<size_t>(x);
    if (i + 1 >= table_.size()) return 0.0;
    const double t = x - static_cast<double>(i);
    return table_[i] + t * (table_[i + 1] - table_[i]);
  }

 private:
  static constexpr int kSteps = 1024;
  std::vector<double> table_;
};

// played evaluated at input position m / clock_ratio for every output m.
std::vector<float> Stretch(const std::vector<float>& played, double clock_ratio) {
  if (clock_ratio == 1.0) return played;
  const int size = static_cast<int>(std::floor(played.size() * clock_ratio));
  // A ratio below 1 yields fewer samples than were played, so the cutoff drops with it to prevent
  // aliasing: a ratio of 0.5 gives 0.49 of the input's half rate.
  const Kernel kernel(0.98 * std::min(1.0, clock_ratio));
  std::vector<float> stretched(size);
  for (int m = 0; m < size; ++m) {
    const double x = m / clock_ratio;
    const int center = static_cast<int>(std::floor(x));
    double sum = 0.0;
    // Up to 64 input samples contribute, from center - 31 to center + 32. Clamping to the token
    // treats what lies outside it as silence.
    for (int n = std::max(center - kKernelRadius + 1, 0);
         n <= std::min(center + kKernelRadius, static_cast<int>(played.size()) - 1); ++n) {
      sum += played[n] * kernel(x - n);
    }
    stretched[m] = static_cast<float>(sum);
  }
  return stretched;
}

}  // namespace

std::vector<float> WhiteNoise(int size, float stddev, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, stddev);
  std::vector<float> noise(size);
  for (float& value : noise) value = gauss(random);
  return noise;
}

std::vector<float> SimulateChannel(const std::vector<float>& played,
                                   const SimulatedChannelParams& params) {
  const std::vector<float> token = Stretch(played, params.clock_ratio);
  double power = 0.0;
  for (float value : token) power += static_cast<double>(value) * value;
  // The mean covers the token without the added silence, so longer padding does not change the
  // noise level. The max avoids 0 / 0 for an empty token.
  power /= std::max<size_t>(token.size(), 1);

  const int channels = static_cast<int>(params.channel_gains.size());
  const int frames =
      params.leading_samples + static_cast<int>(token.size()) + params.trailing_samples;
  std::vector<float> recorded(static_cast<size_t>(frames) * channels, 0.0f);
  for (int c = 0; c < channels; ++c) {
    const float gain = params.channel_gains[c];
    for (size_t i = 0; i < token.size(); ++i) {
      recorded[(params.leading_samples + i) * channels + c] = gain * token[i];
    }
    if (std::isfinite(params.snr_db)) {
      const double signal_power = power * gain * gain;
      // Noise follows each channel's own gain, so channels share one signal-to-noise ratio. At 20
      // dB the deviation is a tenth of the channel's RMS level.
      const float stddev = static_cast<float>(
          std::sqrt(signal_power / std::pow(10.0, params.snr_db / 10.0)));
      // Adding c gives each channel its own sequence: seed 1 yields 32 and 33 for two channels.
      // The noise spans the silence as well.
      const std::vector<float> noise = WhiteNoise(frames, stddev, params.seed * 31 + c);
      for (int i = 0; i < frames; ++i) recorded[i * channels + c] += noise[i];
    }
  }
  return recorded;
}

std::vector<std::vector<float>> UnevenStereoBlocks(const std::vector<float>& recording) {
  std::vector<std::vector<float>> blocks;
  const int frames[] = {4800, 3001, 9600, 211, 150000, 4800};
  for (size_t begin = 0, n = 0; begin < recording.size(); ++n) {
    // Counts are frames of two samples, so 4800 frames take 9600 floats. The last block is cut to
    // what remains.
    const size_t end = std::min(recording.size(), begin + 2 * frames[n % 6]);
    blocks.emplace_back(recording.begin() + begin, recording.begin() + end);
    begin = end;
  }
  return blocks;
}

}  // namespace audio_corvalink_testing
