#ifndef AUDIO_CORVALINK_CORVALINK_UTIL_H_
#define AUDIO_CORVALINK_CORVALINK_UTIL_H_

#include <complex>
#include <utility>
#include <vector>

#include "Eigen/Core"
#include "audio/corvalink/decoding_group.h"

namespace audio_corvalink {

// Frequencies step x k for k = -K .. K, K = nint(span / step); ascending.
// Frequencies are in cycles per code frame.
void MakeFrequencyGrid(float frequency_step, float frequency_span,
                       std::vector<float>* frequencies);

// One row per frequency f: exp(i x scale x f x m) for m = 0 .. n - 1, each row
// built by repeated multiplication in double precision.
void MakePhasorMatrix(double scale, const std::vector<float>& frequencies,
                      int n, Eigen::MatrixXcf* phasor_matrix);

// The row of filter_matrix x signal with the largest squared magnitude (the
// first of equals) and that product value.
std::pair<int, std::complex<float>> FindStrongestRow(
    const Eigen::MatrixXcf& filter_matrix,
    const std::vector<std::complex<float>>& signal);

// For step >= 2 replaces the signal by the means of its whole blocks of `step`
// values; a trailing partial block is dropped. Smaller steps change nothing.
void AverageBlocks(int step, std::vector<std::complex<float>>* signal);

// padded[j] = signal[(j - left) mod size] for j = 0 .. left + size + right - 1.
void CyclicExtend(const std::vector<float>& signal, int left, int right,
                  std::vector<float>* padded_signal);

// One index per maximal run of positive values: the first position of the
// run's largest value. Values <= 0 separate runs.
std::vector<int> FindPeaks(const std::vector<float>& values);
// The same, every value below `floor` taken as 0 (without writing it).
std::vector<int> FindPeaks(const std::vector<float>& values, float floor);

// The group to decode for a token period of `symbol_period` frames: the
// strongest group that has seen every slot of the period when there is one,
// else the strongest group; nullptr when no candidate has a positive score.
const DecodingGroup* SelectBestGroup(const std::vector<DecodingGroup>& groups,
                                     int symbol_period);

// FIR taps of a filter that passes -margin .. 0.5 / samples_per_chip + margin
// cycles per sample (with a raised-cosine roll-off above) and suppresses the
// negative frequencies below -margin.
void DesignBasebandFilter(std::vector<std::complex<float>>* taps, int num_taps,
                          float band_margin, float samples_per_chip);

// The smallest multiple of `multiple` (> 0) that is not below x, also for
// negative x.
int RoundUpToMultiple(int x, int multiple);

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_CORVALINK_UTIL_H_
