/*
 * Builds the numeric pieces of a token receiver: frequency grids, phasor matrices, block
 * averaging, peak picking, group selection and filter taps. The functions keep no state; results
 * go to a return value or to an output container that is overwritten. The row frequencies of
 * MakePhasorMatrix() can come from MakeFrequencyGrid(), and its matrix can be handed to
 * FindStrongestRow(), whose row index then points back into that grid. SelectBestGroup() depends
 * on the coverage and score that each DecodingGroup has collected beforehand.
 */
#include "audio/corvalink/corvalink_util.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "audio/dsp/kiss_fft.h"
#include "base/logging.h"

namespace audio_corvalink {

void MakeFrequencyGrid(float frequency_step, float frequency_span,
                       std::vector<float>* frequencies) {
  CHECK_GT(frequency_step, 0.0f);
  CHECK(frequencies);
  // Rounding lets the grid end slightly inside or outside the span: 2.35 / 0.3 = 7.83 gives k_max
  // = 8, so 17 entries from -2.4 to 2.4. A span under half a step leaves the single entry 0.
  const int k_max = static_cast<int>(std::round(frequency_span / frequency_step));
  frequencies->clear();
  for (int k = -k_max; k <= k_max; ++k) {
    frequencies->push_back(frequency_step * static_cast<float>(k));
  }
}

void MakePhasorMatrix(double scale, const std::vector<float>& frequencies,
                      int n, Eigen::MatrixXcf* phasor_matrix) {
  CHECK(phasor_matrix);
  phasor_matrix->resize(static_cast<Eigen::Index>(frequencies.size()), n);
  for (size_t f = 0; f < frequencies.size(); ++f) {
    const std::complex<double> step =
        std::polar(1.0, scale * static_cast<double>(frequencies[f]));
    // The running product stays in double and is narrowed on storing, so float rounding does not
    // build up along a long row.
    std::complex<double> phasor(1.0, 0.0);
    for (int m = 0; m < n; ++m) {
      (*phasor_matrix)(static_cast<Eigen::Index>(f), m) =
          std::complex<float>(phasor);
      phasor *= step;
    }
  }
}

std::pair<int, std::complex<float>> FindStrongestRow(
    const Eigen::MatrixXcf& filter_matrix,
    const std::vector<std::complex<float>>& signal) {
  CHECK_EQ(filter_matrix.cols(), signal.size());
  // Map views the signal's storage as an Eigen vector without copying it.
  const Eigen::VectorXcf product =
      filter_matrix *
      Eigen::Map<const Eigen::VectorXcf>(signal.data(),
                                         static_cast<Eigen::Index>(signal.size()));
  int best = 0;
  // Starts below any squared magnitude, so a row of power 0 can still be chosen.
  float best_power = -1.0f;
  for (Eigen::Index i = 0; i < product.size(); ++i) {
    const float power = std::norm(product[i]);
    if (power > best_power) {
      best_power = power;
      best = static_cast<int>(i);
    }
  }
  // With no rows the result is index 0 and value 0, so that index must not be used to address a
  // row.
  return {best, product.size() > 0 ? product[best] : std::complex<float>()};
}

void AverageBlocks(int step, std::vector<std::complex<float>>* signal) {
  if (step < 2) return;
  const size_t blocks = signal->size() / static_cast<size_t>(step);
  const float scale = 1.0f / static_cast<float>(step);
  // Works in place: block k is summed completely before slot k is written, and slot k lies at or
  // before the block's start k * step, so no unread value is overwritten.
  for (size_t k = 0; k < blocks; ++k) {
    std::complex<float> sum(0.0f, 0.0f);
    for (int j = 0; j < step; ++j) sum += (*signal)[k * step + j];
    (*signal)[k] = sum * scale;
  }
  signal->resize(blocks);
}

void CyclicExtend(const std::vector<float>& signal, int left, int right,
                  std::vector<float>* padded_signal) {
  CHECK(!signal.empty());
  CHECK(padded_signal);
  const int size = static_cast<int>(signal.size());
  padded_signal->resize(static_cast<size_t>(left + size + right));
  for (int j = 0; j < left + size + right; ++j) {
    // The remainder of a negative number is negative or zero in C++, hence the added size. With
    // size 3 and left 4, j = 0 gives -4 % 3 = -1, then 2, the last element.
    const int i = ((j - left) % size + size) % size;
    (*padded_signal)[j] = signal[i];
  }
}

std::vector<int> FindPeaks(const std::vector<float>& values) {
  // No value lies below minus infinity, so just the test for positive values remains.
  return FindPeaks(values, -std::numeric_limits<float>::infinity());
}

std::vector<int> FindPeaks(const std::vector<float>& values, float floor) {
  std::vector<int> peaks;
  int best = -1;  // Index of the largest value of the current run, if any.
  const float* data = values.data();
  const int size = static_cast<int>(values.size());
  // A value below the floor counts as 0.
  const auto counts = [floor](float value) { return !(value < floor) && value > 0.0f; };
  // Outside a run, stretches of kStride values of which none counts are
  // passed over at once (most of a stream of scores lies below the floor),
  // four lanes at a time.
  typedef float Lanes __attribute__((vector_size(16)));
  // A comparison of Lanes yields -1 in each lane where it holds and 0 elsewhere, which lets the
  // results be combined with & and |.
  typedef int32_t Mask __attribute__((vector_size(16)));
  constexpr int kStride = 16;
  const Lanes floors = {floor, floor, floor, floor};
  const Lanes zeros = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < size;) {
    // Skipping is limited to the time outside a run, because inside one the first value that does
    // not count must close it. The bound keeps the 16 loads within the data.
    if (best < 0 && i + kStride <= size) {
      Mask any = {0, 0, 0, 0};
      for (int j = 0; j < kStride; j += 4) {
        Lanes v;
        // Copying avoids the alignment that a direct vector load from data + i + j would demand.
        __builtin_memcpy(&v, data + i + j, sizeof(v));
        any |= (v >= floors) & (v > zeros);
      }
      if ((any[0] | any[1] | any[2] | any[3]) == 0) {
        i += kStride;
        continue;
      }
    }
    const float value = data[i];
    if (counts(value)) {
      // The strict comparison keeps the first of equal maxima.
      if (best < 0 || value > data[best]) best = i;
    } else if (best >= 0) {
      peaks.push_back(best);
      best = -1;
    }
    ++i;
  }
  // A run that reaches the last value has nothing after it to close it.
  if (best >= 0) peaks.push_back(best);
  return peaks;
}

namespace {

// Returns a pointer into `groups`, valid only while that vector is left unchanged. Of equal scores
// the earlier group wins.
const DecodingGroup* Strongest(const std::vector<DecodingGroup>& groups,
                               int symbol_period, bool need_all_slots) {
  const DecodingGroup* best = nullptr;
  for (const DecodingGroup& group : groups) {
    if (need_all_slots && !group.CoversAllSlots(symbol_period)) continue;
    if (group.score_sum() > 0.0f &&
        (best == nullptr || group.score_sum() > best->score_sum())) {
      best = &group;
    }
  }
  return best;
}

}  // namespace

const DecodingGroup* SelectBestGroup(const std::vector<DecodingGroup>& groups,
                                     int symbol_period) {
  // Coverage outranks score: a group with score 2 that covers all slots is preferred to one with
  // score 9 that does not.
  for (const DecodingGroup& group : groups) {
    if (group.CoversAllSlots(symbol_period)) {
      return Strongest(groups, symbol_period, /*need_all_slots=*/true);
    }
  }
  return Strongest(groups, symbol_period, /*need_all_slots=*/false);
}

void DesignBasebandFilter(std::vector<std::complex<float>>* taps, int num_taps,
                          float band_margin, float samples_per_chip) {
  constexpr int kBins = 1024;
  constexpr double kPi = 3.14159265358979323846;
  // With 5 samples per chip and a margin of 0.01 the cutoff is 0.5 / 5 + 0.01 = 0.11 cycles per
  // sample.
  const float cutoff = static_cast<float>(
      0.5 / static_cast<double>(samples_per_chip) +
      static_cast<double>(band_margin));
  std::vector<std::complex<float>> response(kBins);
  for (int i = 0; i < kBins; ++i) {
    // k runs from -511 to 512, so f reaches exactly 0.5 at the top. If the cutoff is 0.5 or more,
    // the roll-off branch and its division are never reached.
    const int k = i - 511;
    const float f = static_cast<float>(k) / static_cast<float>(kBins);
    float value;
    if (f < -band_margin) {
      value = 0.0f;
    } else if (f <= cutoff) {
      value = 1.0f;
    } else {
      value = static_cast<float>(
          std::cos((f - cutoff) * (kPi / 2) / (0.5 - cutoff)));
    }
    // Negative frequencies go to the upper end of the array, the order the transform expects: k =
    // -1 is bin 1023.
    response[((k % kBins) + kBins) % kBins] = std::complex<float>(value, 0.0f);
  }
  std::vector<std::complex<float>> impulse;
  audio_dsp::ComplexFFTTransformer transformer(kBins, /*normalize_inverse=*/true);
  transformer.Inverse(response, &impulse);

  taps->assign(static_cast<size_t>(std::max(num_taps, 0)),
               std::complex<float>(0.0f, 0.0f));
  // No taps at all is left for the filter's own check to refuse.
  if (num_taps < 1) return;
  const int half = (num_taps - 1) / 2;
  // The taper would reach zero one step beyond the outermost taps, so these keep some weight: for
  // 11 taps half is 5, the width is 12 and the end factor is cos(5 pi / 12), about 0.26.
  const int taper_width = ((num_taps - 1) / 2) * 2 + 2;
  // The impulse response is centred on index 0 with negative times wrapped to the end; this shifts
  // its centre to tap `half`. For an even num_taps the last tap stays 0.
  for (int k = -half; k <= half; ++k) {
    const float taper =
        static_cast<float>(std::cos(kPi * k / static_cast<double>(taper_width)));
    (*taps)[k + half] = taper * impulse[((k % kBins) + kBins) % kBins];
  }
}

int RoundUpToMultiple(int x, int multiple) {
  // The remainder takes the sign of x. 1208 % 17 = 1 gives 1208 + 16 = 1224, while -5 % 3 = -2
  // gives -5 + 2 = -3.
  const int remainder = x % multiple;
  if (remainder == 0) return x;
  return remainder > 0 ? x + (multiple - remainder) : x - remainder;
}

}  // namespace audio_corvalink
