/*
 * Builds the default tones and symbol table, shapes amplitude windows, checks parameters and
 * derives frame and token lengths. The constructor goes through SetToneFrequencies, so the table
 * and the spacer always come from the same tone list. GetDtmfFrameSize is the one source of the
 * frame length: the window, the validation and the token duration all use it. A window therefore
 * has to be made after the rate, duration and decimation factor are set, or its size no longer
 * passes validation.
 */
#include "audio/corvalink/dtmf/dtmf_encoder_params.h"

#include <climits>
#include <cmath>

#include "audio/corvalink/dtmf/byte_symbol_converter.h"
#include "audio/dsp/number_util.h"
#include "base/logging.h"

namespace audio_corvalink {
namespace {

constexpr char kFile[] = "audio/corvalink/dtmf/dtmf_encoder_params.cc";

// Pentatonic steps within an octave, semitones.
constexpr int kSemitoneSteps[] = {0, 2, 4, 7, 9};
constexpr int kOctaves = 2;
constexpr float kLowestTone = 740.0f;  // Hz.
constexpr int kDefaultTonesPerSymbol = 2;

// Gives ten tones in ascending order: 740, 831, 932, 1109 and 1245 Hz, then the same five doubled,
// up to about 2489 Hz. Each step is a power of 2^(1/12), so step 7 is 740 * 1.498 = 1109.
std::vector<float> DefaultToneFrequencies() {
  std::vector<float> tones;
  float base = kLowestTone;
  for (int octave = 0; octave < kOctaves; ++octave) {
    for (const int step : kSemitoneSteps) {
      const float ratio = static_cast<float>(std::pow(2.0, step / 12.0));
      tones.push_back(base * ratio);
    }
    base *= 2.0f;
  }
  return tones;
}

// A symbol's number is its position in this table, so the order in which the iterator yields
// subsets is part of the signal format. Ten tones in pairs give 10 * 9 / 2 = 45 symbols.
std::vector<std::vector<int32_t>> SubsetSymbolTable(int num_tones, int tones_per_symbol) {
  std::vector<std::vector<int32_t>> table;
  for (audio_dsp::KSubsetIterator it(num_tones, tones_per_symbol); !it.done(); it.Next()) {
    table.emplace_back(it.indices().begin(), it.indices().end());
  }
  return table;
}

// Smooth step u^2 (3 - 2u): 0 at 0, 1 at 1, flat at both ends.
float SmoothStep(float u) { return u * u * (3.0f - 2.0f * u); }

}  // namespace

DtmfEncoderParams::DtmfEncoderParams()
    : sample_rate(44100.0f),
      baseband_decimation_factor(16),
      window_duration(0.05f),
      tones_per_symbol(kDefaultTonesPerSymbol),
      spacer_symbol(0),
      bytes_in_token(5),
      add_checksum_symbol(false),
      max_amplitude(1.0f) {
  // Replaces the spacer value of 0 set above: the default table has 45 symbols, so the spacer
  // becomes 44.
  SetToneFrequencies(DefaultToneFrequencies(), kDefaultTonesPerSymbol, this);
}

void SetToneFrequencies(const std::vector<float>& tone_frequencies, int tones_per_symbol,
                        DtmfEncoderParams* params) {
  CHECK(params != nullptr);
  params->tone_frequencies = tone_frequencies;
  params->symbol_table =
      SubsetSymbolTable(static_cast<int>(tone_frequencies.size()), tones_per_symbol);
  // The spacer is the last symbol of the new table. A caller who wants another one must set it
  // after this call.
  params->spacer_symbol = static_cast<int32_t>(params->symbol_table.size()) - 1;
}

// Computes the gain from attack, decay, sustain and release times in seconds. On failure it logs,
// returns false and leaves *params as it was, because the new window is swapped in at the very
// end.
bool SetAdsrWindow(float attack, float decay, float sustain, float release,
                   float sustain_amplitude, DtmfEncoderParams* params) {
  if (params == nullptr) {
    LOG_AT(ERROR, kFile, 133) << "SetAdsrWindow(): Called with null pointer.";
    return false;
  }
  if (!(params->sample_rate > 0.0f)) {
    LOG_AT(ERROR, kFile, 136) << "SetAdsrWindow(): Called with invalid sample rate.";
    return false;
  }
  // Written so that NaN fails too; an infinite time fails the duration test.
  if (!(attack >= 0.0f && decay >= 0.0f && sustain >= 0.0f && release >= 0.0f)) {
    LOG_AT(ERROR, kFile, 140) << "SetAdsrWindow(): Time parameters must be nonnegative.";
    return false;
  }
  if (!(sustain_amplitude >= 0.0f && sustain_amplitude <= 1.0f)) {
    LOG_AT(ERROR, kFile, 143) << "SetAdsrWindow(): Sustain amplitude " << sustain_amplitude
                              << " is outside of [0, 1].";
    return false;
  }
  const float t1 = attack + decay;
  const float t2 = t1 + sustain;
  const float total = t2 + release;
  // The small factor allows for rounding in the float sums, so times that add up to exactly the
  // window duration are not refused.
  if (total > params->window_duration * 1.0000005f) {
    LOG_AT(ERROR, kFile, 150) << "SetAdsrWindow(): Nonzero duration " << total << " exceeds "
                              << params->window_duration << ".";
    return false;
  }
  const int frame_size = GetDtmfFrameSize(*params);
  std::vector<float> window(frame_size > 0 ? frame_size : 0, 0.0f);
  // With 0.01 s attack, 0.01 s decay, 0.02 s sustain at 0.5 and 0.01 s release, the gain is 0.5
  // halfway up the attack, 1 at 0.01 s, 0.5 from 0.02 to 0.04 s and 0.25 halfway through the
  // release. Samples after the total stay 0; a frame can outlast the window duration by a few
  // samples, as 2208 does 2205.
  for (int k = 0; k < frame_size; ++k) {
    const float t = static_cast<float>(k) / params->sample_rate;
    float value;
    if (t <= attack) {
      // With no attack this is reached at t = 0 alone, and the fixed 0.5 avoids 0 / 0.
      value = attack == 0.0f ? 0.5f : SmoothStep(t / attack);
    } else if (t <= t1) {
      const float s = decay == 0.0f ? 0.5f : SmoothStep((t1 - t) / decay);
      value = sustain_amplitude + (1.0f - sustain_amplitude) * s;
    } else if (t <= t2) {
      value = sustain_amplitude;
    } else if (t <= total) {
      const float s = release == 0.0f ? 0.5f : SmoothStep((total - t) / release);
      value = sustain_amplitude * s;
    } else {
      value = 0.0f;
    }
    window[k] = value;
  }
  params->window_samples.swap(window);
  return true;
}

void ValidateDtmfEncoderParams(const DtmfEncoderParams& params) {
  using std::isfinite;
  // The rate, decimation factor and duration are checked first because the frame size is computed
  // from them.
  CHECK_GT_AT(params.sample_rate, 0.0f, kFile, 51);
  CHECK_GT_AT(params.baseband_decimation_factor, 0, kFile, 52);
  CHECK_GT_AT(params.window_duration, 0.0f, kFile, 53);
  const int frame_size = GetDtmfFrameSize(params);
  CHECK_GT_AT(frame_size, 0, kFile, 55);
  // An empty window is accepted and means that the encoder supplies its own.
  if (!params.window_samples.empty()) {
    CHECK_EQ_AT(static_cast<int>(params.window_samples.size()), frame_size, kFile, 57);
    for (const float sample : params.window_samples) {
      CHECK_AT(std::isfinite(sample), kFile, 59);
      CHECK_GE_AT(sample, 0.0, kFile, 60);
    }
  }
  const float nyquist_frequency = params.sample_rate * 0.5f;
  for (const float frequency : params.tone_frequencies) {
    CHECK_GE_AT(frequency, 0.0, kFile, 65);
    CHECK_LT_AT(frequency, nyquist_frequency, kFile, 66);
  }
  CHECK_GE_AT(params.symbol_table.size(), 3, kFile, 68);
  // The table may not be larger than the number of tone pairs. The default ten tones allow 45
  // symbols, exactly the size of the default table.
  CHECK_GE_AT(params.tone_frequencies.size() * (params.tone_frequencies.size() - 1) / 2,
              params.symbol_table.size(), kFile, 71);
  CHECK_GT_AT(params.tones_per_symbol, 0, kFile, 72);
  for (const std::vector<int32_t>& symbol_frequencies : params.symbol_table) {
    CHECK_EQ_AT(static_cast<int>(symbol_frequencies.size()), params.tones_per_symbol, kFile, 75);
    for (const int32_t index : symbol_frequencies) {
      CHECK_GE_AT(index, 0, kFile, 77);
      CHECK_LT_AT(index, static_cast<int>(params.tone_frequencies.size()), kFile, 78);
    }
  }
  CHECK_GE_AT(params.spacer_symbol, 0, kFile, 81);
  CHECK_LT_AT(params.spacer_symbol, static_cast<int>(params.symbol_table.size()), kFile, 82);
  CHECK_GT_AT(params.bytes_in_token, 0, kFile, 83);
  CHECK_GT_AT(params.max_amplitude, 0.0, kFile, 84);
}

// Rounds in the decimated domain, so a frame is a whole number of decimated samples: 0.05 * 44100
// / 16 = 137.8 becomes 138, and 138 * 16 = 2208.
int GetDtmfFrameSize(const DtmfEncoderParams& params) {
  const float decimated = std::roundf(params.window_duration * params.sample_rate /
                                      static_cast<float>(params.baseband_decimation_factor));
  // Nonsense parameters (no decimation, huge durations) must not turn into an
  // undefined conversion; they give no frame, which validation refuses.
  if (!(std::fabs(decimated) < static_cast<float>(INT_MAX / 2))) return 0;
  // The product is formed in 64 bits, where it cannot overflow, and is range-checked before it is
  // narrowed.
  const int64_t frame_size =
      static_cast<int64_t>(params.baseband_decimation_factor) * static_cast<int>(decimated);
  if (frame_size > INT_MAX || frame_size < INT_MIN) return 0;
  return static_cast<int>(frame_size);
}

int GetDtmfSymbolsInToken(const DtmfEncoderParams& params) {
  return ByteSymbolConverter(static_cast<int>(params.symbol_table.size()), params.spacer_symbol,
                             params.bytes_in_token)
      .symbols_in_token();
}

float GetDtmfTokenDurationSeconds(const DtmfEncoderParams& params) {
  // Counts the spacer, and the checksum if there is one, on top of the data symbols. The defaults
  // give 9 * 2208 / 44100, about 0.45 s.
  const int frames = GetDtmfSymbolsInToken(params) + (params.add_checksum_symbol ? 2 : 1);
  return static_cast<float>(frames * GetDtmfFrameSize(params)) / params.sample_rate;
}

}  // namespace audio_corvalink
