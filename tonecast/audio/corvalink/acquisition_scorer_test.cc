/*
 * Exercises AcquisitionScorer on synthetic baseband signals: a random ±1 code repeated on a chosen
 * carrier offset with seeded noise. RandomCode, DefaultGrid and MakeSignal build the inputs, and
 * ReferenceScores recomputes the scores directly in double precision for comparison. The tests
 * cover derived sizes, peak positions, numerical agreement, independence from how the input is
 * split, the minimum signal for GetBestScore, surplus chunks and fatal inputs. Seeds are fixed, so
 * a given call produces the same signal on each run with the same standard library.
 */
#include "audio/corvalink/acquisition_scorer.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/corvalink/corvalink_util.h"
#include "gtest/gtest.h"

namespace audio_corvalink {
namespace {

// The expected sizes, position counts and sample counts below are worked out for this frame
// length, so changing it means deriving them again.
constexpr int kFrame = 635;

std::vector<float> RandomCode(int size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<float> code(size);
  for (float& chip : code) chip = (random() & 1) ? 1.0f : -1.0f;
  return code;
}

std::vector<float> DefaultGrid() {
  std::vector<float> grid;
  MakeFrequencyGrid(0.3f, 2.35f, &grid);
  return grid;
}

// The code repeated from `offset` on, on a carrier offset of `cycles` per
// frame, plus complex white noise of standard deviation `noise`.
void MakeSignal(const std::vector<float>& code, int size, int offset, double cycles,
                float noise, std::vector<float>* re, std::vector<float>* im) {
  // The seed is the same for each call, so two signals of equal size and noise level carry
  // identical noise and differ just in their code, offset and carrier.
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0f, noise);
  re->resize(size);
  im->resize(size);
  const int frame = static_cast<int>(code.size());
  for (int i = 0; i < size; ++i) {
    std::complex<double> value = 0;
    // Samples before `offset` hold noise alone; an offset equal to `size` therefore yields a
    // signal without any code.
    if (i >= offset) {
      value = std::polar(static_cast<double>(code[(i - offset) % frame]),
                         2 * M_PI * cycles * i / frame + 0.4);
    }
    (*re)[i] = static_cast<float>(value.real()) + gauss(random);
    (*im)[i] = static_cast<float>(value.imag()) + gauss(random);
  }
}

TEST(AcquisitionScorerTest, DefaultSizes) {
  const AcquisitionScorer scorer(RandomCode(kFrame, 1), DefaultGrid(), 16, 750.0f, 2572);
  EXPECT_EQ(scorer.frame_size(), 635);
  EXPECT_EQ(scorer.num_frequencies(), 17);
  EXPECT_EQ(scorer.window(), 2572);
  // The 2572-sample window holds 2572 - 635 + 1 = 1938 window positions, which is 2 further frames
  // of 635 plus 668 shifts.
  EXPECT_EQ(scorer.detection_num_frames(), 3);
  EXPECT_EQ(scorer.detection_num_shifts(), 668);
  // 635 / 16 rounds up to 40, and fifteen chunks of 40 leave 635 - 600 = 35 samples for the last.
  EXPECT_EQ(scorer.chunk_length(), 40);
  EXPECT_EQ(scorer.last_chunk_length(), 35);
  // Width 750 gives a pole of about 0.990805, hence a gain of 0.009195 and a two-stage delay of 2a
  // / (1 - a) = 215.5, rounded to 216. The warmup equals the delay because that exceeds its
  // minimum of 10.
  EXPECT_EQ(scorer.normalizer_delay(), 216);
  EXPECT_EQ(scorer.normalizer_warmup(), 216);
  EXPECT_NEAR(scorer.normalizer_gain(), 0.009195036f, 1e-9f);
  EXPECT_EQ(scorer.history_size(), 4096);
  // A short window is raised to two frames less one sample.
  const AcquisitionScorer short_window(RandomCode(kFrame, 1), DefaultGrid(), 16, 750.0f, 10);
  // 2 * 635 - 1 = 1269 samples leave 1269 - 635 + 1 = 635 positions, one for each alignment of a
  // single frame.
  EXPECT_EQ(short_window.window(), 2 * kFrame - 1);
  EXPECT_EQ(short_window.detection_num_frames(), 1);
}

TEST(AcquisitionScorerTest, PeaksAtFrameStartsDespiteCarrierOffset) {
  const std::vector<float> code = RandomCode(kFrame, 2);
  for (double cycles : {0.0, 1.1, -2.2}) {
    AcquisitionScorer scorer(code, DefaultGrid(), 16, 750.0f, 2572);
    std::vector<float> re, im, scores;
    MakeSignal(code, 6 * kFrame, 1000, cycles, 0.5f, &re, &im);
    // 3810 samples hold 3176 complete windows, and the last 216 of them still await their
    // normaliser, which leaves 2960 scores.
    scorer.ProcessSamples(re, im, &scores);
    // One score per window position beyond the normaliser's delay.
    ASSERT_EQ(static_cast<int>(scores.size()), 6 * kFrame - kFrame + 1 - 216);
    EXPECT_EQ(scorer.position(), 6 * kFrame - kFrame + 1);
    for (int frame_start : {1000, 1000 + kFrame, 1000 + 2 * kFrame}) {
      // The search range is one frame wide and centred on the expected start, so it contains
      // exactly one frame start. The index needs no correction for the delay, as score k belongs
      // to position k even though it is emitted later.
      const auto begin = scores.begin() + frame_start - kFrame / 2;
      const int best = static_cast<int>(
          std::max_element(begin, begin + kFrame) - scores.begin());
      EXPECT_EQ(best, frame_start) << "offset " << cycles;
      EXPECT_GT(scores[best], 20.0f) << "offset " << cycles;
    }
  }
}

// The scores as the definition states them, in double precision throughout:
// chunk sums, a power per grid frequency, the two-stage running mean and the
// delayed largest power over it.
std::vector<double> ReferenceScores(const std::vector<float>& code,
                                    const std::vector<float>& grid, int chunks, double width,
                                    const std::vector<float>& re, const std::vector<float>& im) {
  const int frame = static_cast<int>(code.size());
  const int frequencies = static_cast<int>(grid.size());
  // Rounding up matches the scorer's chunk length; the last chunk takes whatever remains.
  const int chunk = static_cast<int>(std::ceil(static_cast<double>(frame) / chunks));
  const double q = width * width / 24.0;
  const double a = (1.0 - std::sqrt(2.0 * q + 1.0)) / q + 1.0;
  const int delay = static_cast<int>(std::round(2.0 * a / (1.0 - a)));
  const int warmup = std::max(delay, 10);
  const int positions = static_cast<int>(re.size()) - frame + 1;
  std::vector<std::vector<double>> powers(positions, std::vector<double>(frequencies));
  for (int p = 0; p < positions; ++p) {
    std::vector<std::complex<double>> sums(chunks);
    for (int j = 0; j < frame; ++j) {
      // The min folds an index past the last chunk into it, so no sample can land outside `sums`.
      sums[std::min(j / chunk, chunks - 1)] +=
          std::complex<double>(re[p + j], im[p + j]) * static_cast<double>(code[j]);
    }
    for (int f = 0; f < frequencies; ++f) {
      std::complex<double> total = 0;
      for (int c = 0; c < chunks; ++c) {
        total += std::polar(1.0, 2 * M_PI * grid[f] * c / chunks) * sums[c];
      }
      powers[p][f] = std::norm(total);
    }
  }
  std::vector<double> scores;
  double y1 = 0, y2 = 0;
  for (int p = 0; p < positions; ++p) {
    double mean = 0;
    for (double power : powers[p]) mean += power / frequencies;
    // Both stages start from the mean over the first `warmup` positions rather than from zero,
    // which would make the earliest scores far too large. The recursion then runs from the next
    // position on.
    if (p == warmup - 1) {
      double total = 0;
      for (int slot = 0; slot < warmup; ++slot) {
        for (double power : powers[slot]) total += power;
      }
      y1 = y2 = total / (frequencies * warmup);
    } else if (p > warmup - 1) {
      y1 += (1 - a) * (mean - y1);
      y2 += (1 - a) * (y1 - y2);
    }
    double score = 0;
    // The power is taken `delay` positions back, so the running mean is centred on it. The 1e-12
    // in the divisor keeps digital silence from dividing by zero.
    if (p >= warmup - 1 && p >= delay) {
      const std::vector<double>& delayed = powers[p - delay];
      score = *std::max_element(delayed.begin(), delayed.end()) / (y2 + 1e-12);
    }
    // Nothing is pushed for the first `delay` positions, so index 0 of the result is position 0.
    // With a delay under 9 the warmup is still 10, and the positions not yet normalised push a
    // score of 0.
    if (p >= delay) scores.push_back(score);
  }
  return scores;
}

TEST(AcquisitionScorerTest, ScoresMatchADoublePrecisionReference) {
  const std::vector<float> code = RandomCode(kFrame, 8);
  std::vector<float> re, im, scores;
  MakeSignal(code, 5 * kFrame, 900, 1.7, 2.0f, &re, &im);
  // Scaling by 3000 multiplies powers by nine million. The scores are ratios, so this stresses
  // float precision without moving the expected values.
  for (float& v : re) v *= 3000.0f;  // Audio scale.
  for (float& v : im) v *= 3000.0f;
  AcquisitionScorer scorer(code, DefaultGrid(), 16, 750.0f, 2572);
  scorer.ProcessSamples(re, im, &scores);
  const std::vector<double> reference = ReferenceScores(code, DefaultGrid(), 16, 750.0, re, im);
  ASSERT_EQ(scores.size(), reference.size());
  for (size_t k = 0; k < scores.size(); ++k) {
    // The tolerance is absolute for scores up to 1 and relative above, as single precision cannot
    // hold a fixed absolute error on large peaks.
    ASSERT_NEAR(scores[k], reference[k], 1e-3 * std::max(1.0, reference[k])) << k;
  }
  // Without a real peak, the comparison above could pass on noise-level scores alone.
  EXPECT_GT(*std::max_element(scores.begin(), scores.end()), 20.0f);
}

TEST(AcquisitionScorerTest, BlockSplitDoesNotChangeScores) {
  const std::vector<float> code = RandomCode(kFrame, 3);
  std::vector<float> re, im, whole;
  MakeSignal(code, 3000, 700, 0.7, 1.0f, &re, &im);
  AcquisitionScorer one(code, DefaultGrid(), 16, 750.0f, 2572);
  one.ProcessSamples(re, im, &whole);
  // Growing blocks, and blocks of a few samples, which leave most of the
  // consumed signal in place between calls.
  for (const int growth : {3, 0}) {
    AcquisitionScorer split(code, DefaultGrid(), 16, 750.0f, 2572);
    std::vector<float> pieces, scores;
    // Growth 3 gives blocks of 1, 10, 37, 118 and so on; growth 0 gives one sample and then blocks
    // of 7. The last block is cut at 3000.
    for (int begin = 0, size = 1; begin < 3000; begin += size, size = size * growth + 7) {
      const int end = std::min(3000, begin + size);
      split.ProcessSamples(std::vector<float>(re.begin() + begin, re.begin() + end),
                           std::vector<float>(im.begin() + begin, im.begin() + end), &scores);
      // ProcessSamples empties its output first, so each block's scores are gathered here. Early
      // blocks contribute none until a frame and the delay have passed.
      pieces.insert(pieces.end(), scores.begin(), scores.end());
    }
    // The comparison is exact: each score must come from the same float operations however the
    // input was cut.
    EXPECT_EQ(pieces, whole) << "growth " << growth;
  }
}

TEST(AcquisitionScorerTest, BestScoreNeedsAFullWindow) {
  const std::vector<float> code = RandomCode(kFrame, 4);
  std::vector<float> re, im, scores;
  // 634 + 1938 = 2572 samples are exactly what the full window needs; removing one below leaves
  // 1937 positions.
  MakeSignal(code, kFrame - 1 + 1938, 0, 0.5, 0.3f, &re, &im);
  AcquisitionScorer scorer(code, DefaultGrid(), 16, 750.0f, 2572);
  re.pop_back();
  im.pop_back();
  scorer.ProcessSamples(re, im, &scores);  // 1937 positions scored.
  EXPECT_EQ(scorer.GetBestScore(true), 0.0f);
  // A single further sample completes position 1938, and its value hardly matters for the earlier,
  // strong powers.
  scorer.ProcessSamples({0.1f}, {0.0f}, &scores);
  EXPECT_GT(scorer.GetBestScore(true), 20.0f);
  EXPECT_GT(scorer.GetBestScore(false), scorer.GetBestScore(true));

  // Noise alone stays far below.
  AcquisitionScorer noise_only(code, DefaultGrid(), 16, 750.0f, 2572);
  // With the offset equal to the size, the code never begins.
  MakeSignal(code, 4000, 4000, 0.0, 1.0f, &re, &im);
  noise_only.ProcessSamples(re, im, &scores);
  EXPECT_LT(noise_only.GetBestScore(true), 4.0f);
  // Wiping forgets the signal but not the position.
  scorer.Wipe();
  EXPECT_EQ(scorer.GetBestScore(true), 0.0f);
  EXPECT_EQ(scorer.position(), 1938);
  scorer.Reset();
  EXPECT_EQ(scorer.position(), 0);
}

TEST(AcquisitionScorerTest, TooManyChunksLeavesTrailingChunksEmpty) {
  // 600 chunks of 2 samples would start far past the 635-sample frame.
  const std::vector<float> code = RandomCode(kFrame, 5);
  AcquisitionScorer scorer(code, DefaultGrid(), 600, 750.0f, 2572);
  // 635 / 600 rounds up to 2, so chunks 0 to 317 cover the frame, the last of them with one
  // sample, and the remaining 282 are empty.
  EXPECT_EQ(scorer.chunk_length(), 2);
  std::vector<float> re, im, scores;
  MakeSignal(code, 2000, 100, 0.0, 0.2f, &re, &im);
  scorer.ProcessSamples(re, im, &scores);
  ASSERT_FALSE(scores.empty());
  // Empty chunks must add zero to the sums and not disturb the normalisation with NaN or infinity.
  for (float s : scores) ASSERT_TRUE(std::isfinite(s));
}

TEST(AcquisitionScorerDeathTest, RefusesBadInputs) {
  const std::vector<float> code = RandomCode(kFrame, 6);
  EXPECT_DEATH(AcquisitionScorer(code, DefaultGrid(), 0, 750.0f, 2572), "num_chunks_ > 0");
  AcquisitionScorer scorer(code, DefaultGrid(), 16, 750.0f, 2572);
  std::vector<float> scores;
  // The message names the real size first, then the imaginary one.
  EXPECT_DEATH(scorer.ProcessSamples({1.0f, 2.0f}, {1.0f}, &scores),
               "Baseband signal size mismatch: 2 vs. 1");
}

}  // namespace
}  // namespace audio_corvalink
