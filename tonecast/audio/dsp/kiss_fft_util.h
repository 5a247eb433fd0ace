// Whole-signal filtering and resampling through one real FFT.
#ifndef AUDIO_DSP_KISS_FFT_UTIL_H_
#define AUDIO_DSP_KISS_FFT_UTIL_H_

#include <complex>
#include <vector>

namespace audio_dsp {

// Keeps exactly the bins k with low_band_edge <= k * bin_width <=
// high_band_edge and zeroes the rest. Edges and bin_width in Hz.
// input_spectrum and output_spectrum may be the same vector.
void FftBandPassFilterSpectrum(const std::vector<std::complex<float>>& input_spectrum,
                               float low_band_edge, float high_band_edge, float bin_width,
                               std::vector<std::complex<float>>* output_spectrum);

// Zero-phase band-pass of the whole signal: transforms it, keeps the bins
// between the edges (Hz) and transforms back. input and output may be the
// same vector.
void FftBandPassFilter(const std::vector<float>& input, float low_band_edge,
                       float high_band_edge, float sample_rate, std::vector<float>* output);

// FftBandPassFilter up to half the sample rate.
void FftHighPassFilter(const std::vector<float>& input, float low_band_edge, float sample_rate,
                       std::vector<float>* output);

// Band-limited resampling of the whole signal to roundf(ratio * size)
// samples by truncating or zero-extending its spectrum. input and output may
// be the same vector.
void FftResample(const std::vector<float>& input, float input_sample_rate,
                 float output_sample_rate, std::vector<float>* output);

// FftHighPassFilter then FftResample with one forward transform fewer and
// one inverse fewer: the kept bins are resampled as they are. The same
// result up to float rounding.
void FftHighPassResample(const std::vector<float>& input, float low_band_edge,
                         float input_sample_rate, float output_sample_rate,
                         std::vector<float>* output);

}  // namespace audio_dsp

#endif  // AUDIO_DSP_KISS_FFT_UTIL_H_
