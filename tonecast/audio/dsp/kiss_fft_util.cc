/*
 * Filters and resamples signals by editing their half spectra. Each operation runs a forward real
 * transform, zeroes, cuts or extends bins, and runs an inverse of the old or new length, with
 * transformers leased from a process-wide cache. Band-pass filtering lets the transformer
 * normalise, while resampling divides by the input length itself because the two lengths differ.
 * High-pass resampling does both edits on one spectrum.
 */
#include "audio/dsp/kiss_fft_util.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/kiss_fft.h"
#include "audio/dsp/real_fft_plan_cache.h"
#include "base/logging.h"

namespace audio_dsp {
namespace {
constexpr char kFile[] = "audio/dsp/kiss_fft_util.cc";
}  // namespace

void FftBandPassFilter(const std::vector<float>& input, float low_band_edge,
                       float high_band_edge, float sample_rate, std::vector<float>* output) {
  CHECK_AT(!input.empty(), kFile, 74);
  CHECK_GE_AT(low_band_edge, 0.0f, kFile, 75);
  CHECK_LE_AT(low_band_edge, high_band_edge, kFile, 76);
  // A band edge a little above half the rate is still inside the top bin of
  // an odd-length transform.
  CHECK_LT_AT(high_band_edge, sample_rate * (0.5f + 0.5f / input.size()), kFile, 79);
  CHECK_AT(output != nullptr, kFile, 80);
  const int n = static_cast<int>(input.size());
  RealFftPlanCache::Lease transformer =
      RealFftPlanCache::Process().Acquire(n, /*normalize_inverse=*/true);
  std::vector<std::complex<float>> spectrum;
  transformer->Forward(input, &spectrum);
  FftBandPassFilterSpectrum(spectrum, low_band_edge, high_band_edge,
                            sample_rate / static_cast<float>(n), &spectrum);
  // input was last read by the forward transform, so output may be the same vector.
  transformer->Inverse(spectrum, output);
}

void FftHighPassFilter(const std::vector<float>& input, float low_band_edge, float sample_rate,
                       std::vector<float>* output) {
  // Half the sample rate is the highest frequency the bins represent, so the upper edge sits at
  // the end of the spectrum.
  FftBandPassFilter(input, low_band_edge, sample_rate * 0.5f, sample_rate, output);
}

void FftBandPassFilterSpectrum(const std::vector<std::complex<float>>& input_spectrum,
                               float low_band_edge, float high_band_edge, float bin_width,
                               std::vector<std::complex<float>>* output_spectrum) {
  CHECK_AT(!input_spectrum.empty(), kFile, 95);
  const int spectrum_size = static_cast<int>(input_spectrum.size());
  CHECK_AT(output_spectrum != nullptr, kFile, 97);
  CHECK_GE_AT(low_band_edge, 0.0f, kFile, 98);
  CHECK_LE_AT(low_band_edge, high_band_edge, kFile, 99);
  // For 5 samples at 1000 Hz there are 3 bins of width 200, so edges up to 600 pass although the
  // top bin lies at 400.
  CHECK_LE_AT(high_band_edge, bin_width * spectrum_size, kFile, 100);
  output_spectrum->resize(spectrum_size);
  // Bin k is kept when k * bin_width lies within the edges, both included. With width 50, edges
  // 120 and 250 give low = 3 and high = 6, keeping bins 3 to 5; edges 110 and 140 give 3 and 3,
  // keeping none.
  const int low = std::min(spectrum_size, static_cast<int>(ceilf(low_band_edge / bin_width)));
  // An upper edge equal to bin_width * spectrum_size would give one bin too many, hence the clamp.
  const int high =
      std::min(spectrum_size, static_cast<int>(floorf(high_band_edge / bin_width) + 1.0f));
  const std::complex<float> zero(0.0f, 0.0f);
  std::vector<std::complex<float>>& out = *output_spectrum;
  for (int k = 0; k < std::min(low, spectrum_size); ++k) out[k] = zero;
  if (&out != &input_spectrum) {
    for (int k = low; k < high; ++k) out[k] = input_spectrum[k];
  }
  for (int k = std::max(high, low); k < spectrum_size; ++k) out[k] = zero;
}

namespace {

// Output length of resampling n samples from one rate to another.
int ResampledSize(int n, float input_sample_rate, float output_sample_rate) {
  // Very short inputs can round to nothing: one sample going from 48000 to 16000 Hz gives 0.33 and
  // so 0.
  return static_cast<int>(roundf(output_sample_rate / input_sample_rate * static_cast<float>(n)));
}

// The m samples whose spectrum is spectrum (the n / 2 + 1 unnormalised bins
// of n samples) truncated or zero-extended, scaled back by 1 / n.
void ResampleSpectrum(std::vector<std::complex<float>>* spectrum, int n, int m,
                      std::vector<float>* output) {
  if (n % 2 == 0 && n < m) {
    // The Nyquist bin of the shorter signal stands for both +n/2 and -n/2;
    // in the longer signal these are separate bins, each taking half.
    spectrum->back() *= 0.5f;
  }
  // Shortening drops the frequencies the new rate cannot hold; lengthening adds empty bins above
  // the old ones.
  spectrum->resize(m / 2 + 1, std::complex<float>(0.0f, 0.0f));
  RealFftPlanCache::Process().Acquire(m, /*normalize_inverse=*/false)->Inverse(*spectrum, output);
  // The bins are sums over n samples, so n is the divisor whatever m is: eight samples of 1 have a
  // DC bin of 8, every output sample comes out as 8, and 8 / 8 restores 1.
  const float scale = static_cast<float>(n);
  for (float& sample : *output) sample /= scale;
}

}  // namespace

void FftResample(const std::vector<float>& input, float input_sample_rate,
                 float output_sample_rate, std::vector<float>* output) {
  CHECK_GT_AT(input_sample_rate, 0, kFile, 140);
  CHECK_GT_AT(output_sample_rate, 0, kFile, 141);
  CHECK_AT(output, kFile, 142);
  const int n = static_cast<int>(input.size());
  const int m = ResampledSize(n, input_sample_rate, output_sample_rate);
  // Empty input also ends here, with n and m both 0, so no transform of length zero is requested.
  if (m == n) {
    if (output != &input) *output = input;
    return;
  }
  if (m <= 0) {
    // Too short to hold a single sample at the new rate.
    output->clear();
    return;
  }
  std::vector<std::complex<float>> spectrum;
  RealFftPlanCache::Process().Acquire(n, /*normalize_inverse=*/false)->Forward(input, &spectrum);
  ResampleSpectrum(&spectrum, n, m, output);
}

void FftHighPassResample(const std::vector<float>& input, float low_band_edge,
                         float input_sample_rate, float output_sample_rate,
                         std::vector<float>* output) {
  CHECK(!input.empty());
  CHECK_GT(input_sample_rate, 0);
  CHECK_GT(output_sample_rate, 0);
  CHECK_GE(low_band_edge, 0.0f);
  CHECK_LE(low_band_edge, input_sample_rate * 0.5f);
  CHECK(output);
  const int n = static_cast<int>(input.size());
  const int m = ResampledSize(n, input_sample_rate, output_sample_rate);
  // In these cases FftResample only copies or clears, so it can work in place on the filtered
  // output.
  if (m == n || m <= 0) {
    FftHighPassFilter(input, low_band_edge, input_sample_rate, output);
    FftResample(*output, input_sample_rate, output_sample_rate, output);
    return;
  }
  std::vector<std::complex<float>> spectrum;
  RealFftPlanCache::Process().Acquire(n, /*normalize_inverse=*/false)->Forward(input, &spectrum);
  // Filtering comes before the spectrum is resized, because an upper edge at half the input rate
  // could fail the range check on a shortened spectrum. Sharing one spectrum also saves an inverse
  // and a forward transform.
  FftBandPassFilterSpectrum(spectrum, low_band_edge, input_sample_rate * 0.5f,
                            input_sample_rate / static_cast<float>(n), &spectrum);
  ResampleSpectrum(&spectrum, n, m, output);
}

}  // namespace audio_dsp
