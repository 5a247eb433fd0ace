#include "location/rondel/cpp/audio/jni/modem_args_validation.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "audio/corvalink/code_signal_generator.h"
#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/dtmf/dtmf_decoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder_params.h"
#include "audio/corvalink/token_symbol_converter.h"
#include "audio/dsp/rational_factor_resampler.h"
#include "audio/dsp/resampling_kernel.h"
#include "base/logging.h"

namespace audio_jni {
namespace {

// Both decoders build their resamplers with this largest denominator.
constexpr int kResamplerMaxDenominator = 2000;
// Largest symbol table a multi-tone modem may build.
constexpr double kMaxSymbolTable = 65536.0;

bool RateUsable(float rate, const char* what) {
  if (std::isfinite(rate) && rate >= 1.0f && rate <= kMaxSampleRate) return true;
  LOG(ERROR) << what << " of " << rate << " Hz is outside 1 .. " << kMaxSampleRate << " Hz";
  return false;
}

bool ChannelsUsable(int channels) {
  if (channels >= 1 && channels <= kMaxChannels) return true;
  LOG(ERROR) << "channel count " << channels << " is outside 1 .. " << kMaxChannels;
  return false;
}

bool TokenBytesUsable(int token_bytes) {
  if (token_bytes >= 1 && token_bytes <= kMaxTokenBytes) return true;
  LOG(ERROR) << "token length of " << token_bytes << " bytes is outside 1 .. " << kMaxTokenBytes;
  return false;
}

// The decoders' selector ranks this many candidates and returns at most as
// many.
bool CandidatesUsable(int candidates, int rank) {
  if (candidates >= 1 && candidates <= rank) return true;
  LOG(ERROR) << "max candidates to return of " << candidates << " is outside 1 .. " << rank;
  return false;
}

// A decoder resamples the recording to rate_to; the ratio must have a
// usable fraction.
bool ResamplingUsable(float recording_rate, float rate_to) {
  if (audio_dsp::RationalFactorResamplerBuildable(
          audio_dsp::DefaultResamplingKernel(recording_rate, rate_to), kResamplerMaxDenominator)) {
    return true;
  }
  LOG(ERROR) << "recording sample rate of " << recording_rate
             << " Hz cannot be resampled to the modem's " << rate_to << " Hz";
  return false;
}

// What the symbol wave coder checks, and the size of the waveform table it
// would build.
bool CoderUsable(const DsssCoderArgs& args) {
  if (!RateUsable(args.sample_rate, "modem sample rate")) return false;
  if (args.number_of_taps < audio_corvalink::kMinTaps ||
      args.number_of_taps > audio_corvalink::kMaxTaps) {
    LOG(ERROR) << "spreading code of " << args.number_of_taps << " taps is outside "
               << audio_corvalink::kMinTaps << " .. " << audio_corvalink::kMaxTaps;
    return false;
  }
  if (args.code_number < 0 || args.code_number >= audio_corvalink::NumCodes(args.number_of_taps)) {
    LOG(ERROR) << "there is no code number " << args.code_number << " for "
               << args.number_of_taps << " taps";
    return false;
  }
  if (!audio_corvalink::BitsPerSymbolOk(args.bits_per_symbol)) {
    LOG(ERROR) << "bits per symbol of " << args.bits_per_symbol << " is not 1, 2, 4 or 8";
    return false;
  }
  if (args.upsampling_factor <= 0 || args.baseband_decimation_factor <= 0 ||
      args.upsampling_factor % args.baseband_decimation_factor != 0) {
    LOG(ERROR) << "upsampling factor " << args.upsampling_factor
               << " is not a positive multiple of the baseband decimation factor "
               << args.baseband_decimation_factor;
    return false;
  }
  const double chips = std::ldexp(1.0, args.number_of_taps) - 1.0;
  const double alphabet = std::ldexp(1.0, args.bits_per_symbol) + 1.0;
  if (chips * args.upsampling_factor * alphabet > kMaxWaveformSamples) {
    LOG(ERROR) << "symbol waveforms of " << args.upsampling_factor
               << " samples per chip are too long";
    return false;
  }
  const float carrier = args.desired_carrier_frequency;
  if (!(std::isfinite(carrier) && carrier > 0.0f && carrier <= args.sample_rate / 2)) {
    LOG(ERROR) << "carrier of " << carrier << " Hz is outside 0 .. " << args.sample_rate / 2
               << " Hz";
    return false;
  }
  // Tone cycles per frame beyond the frame's own samples mean nothing and
  // would overflow the coder's cycle counts.
  if (args.min_cycles_per_frame < 0 || args.min_cycles_per_frame > kMaxWaveformSamples) {
    LOG(ERROR) << "min cycles per frame of " << args.min_cycles_per_frame << " is outside 0 .. "
               << kMaxWaveformSamples;
    return false;
  }
  return true;
}

// The highest frequency in the coder's waveforms, Hz: the carrier the coder
// settles on, shifted by the highest symbol tone and spread by the code's
// band (half a cycle per chip), but no higher than the modem's own Nyquist
// frequency. Requires CoderUsable.
double HighestCoderFrequency(const DsssCoderArgs& args) {
  const int chips = (1 << args.number_of_taps) - 1;
  const int frame_size = chips * args.upsampling_factor;
  const int carrier_cycles = static_cast<int>(
      floorf(args.desired_carrier_frequency * frame_size / args.sample_rate));
  const double highest_tone_cycles =
      static_cast<double>(args.min_cycles_per_frame) + (1 << args.bits_per_symbol);
  const double cycles = carrier_cycles + highest_tone_cycles + chips / 2;
  return std::fmin(cycles * args.sample_rate / frame_size, args.sample_rate / 2.0);
}

}  // namespace

bool BufferUsable(double seconds) {
  // The decoders keep the length as a float: a length that rounds to zero
  // there would end the process in their check of a positive buffer.
  if (std::isfinite(seconds) && static_cast<float>(seconds) > 0.0f &&
      seconds <= kMaxBufferSeconds) {
    return true;
  }
  LOG(ERROR) << "buffer of " << seconds << " s is outside 0 .. " << kMaxBufferSeconds << " s";
  return false;
}

bool DsssDecoderArgsUsable(const DsssDecoderArgs& args) {
  if (!TokenBytesUsable(args.token_bytes) || !CoderUsable(args.coder) ||
      !RateUsable(args.recording_sample_rate, "recording sample rate") ||
      !ChannelsUsable(args.num_channels)) {
    return false;
  }
  const float window = args.acquisition_window_duration;
  if (!(std::isfinite(window) && window <= kMaxBufferSeconds)) {
    LOG(ERROR) << "acquisition window of " << window << " s is too long";
    return false;
  }
  if (!(window > 0.0f)) {
    LOG(ERROR) << "acquisition window of " << window << " s is not positive";
    return false;
  }
  if (!std::isfinite(args.broadcaster_threshold)) {
    LOG(ERROR) << "broadcaster threshold of " << args.broadcaster_threshold
               << " is not a finite number";
    return false;
  }
  if (!CandidatesUsable(args.max_candidates_to_return,
                        audio_corvalink::CorvalinkDecoderParams().max_candidates_rank)) {
    return false;
  }
  const float baseband_rate =
      args.coder.sample_rate / static_cast<float>(args.coder.baseband_decimation_factor);
  return ResamplingUsable(args.recording_sample_rate, baseband_rate);
}

bool DsssEncoderArgsUsable(const DsssEncoderArgs& args) {
  if (!TokenBytesUsable(args.token_bytes) || !CoderUsable(args.coder) ||
      !RateUsable(static_cast<float>(args.broadcast_sample_rate), "broadcast sample rate")) {
    return false;
  }
  const double highest = HighestCoderFrequency(args.coder);
  if (args.broadcast_sample_rate / 2.0 < highest) {
    LOG(ERROR) << "broadcast sample rate of " << args.broadcast_sample_rate
               << " Hz cannot carry the token's content up to " << highest << " Hz";
    return false;
  }
  if (!(std::isfinite(args.start_transition_duration) &&
        args.start_transition_duration <= kMaxBufferSeconds)) {
    LOG(ERROR) << "start transition of " << args.start_transition_duration << " s is too long";
    return false;
  }
  if (args.start_transition_duration < 0.0f) {
    LOG(ERROR) << "start transition of " << args.start_transition_duration << " s is negative";
    return false;
  }
  return true;
}

bool DtmfArgsUsable(const DtmfArgs& args) {
  if (!TokenBytesUsable(args.bytes_in_token) || !RateUsable(args.sample_rate, "modem sample rate")) {
    return false;
  }
  if (!(std::isfinite(args.window_duration) && args.window_duration <= kMaxBufferSeconds)) {
    LOG(ERROR) << "symbol window of " << args.window_duration << " s is too long";
    return false;
  }
  audio_corvalink::DtmfEncoderParams frame;
  frame.sample_rate = args.sample_rate;
  frame.baseband_decimation_factor = args.baseband_decimation_factor;
  frame.window_duration = args.window_duration;
  if (args.baseband_decimation_factor <= 0 || !(args.window_duration > 0.0f) ||
      audio_corvalink::GetDtmfFrameSize(frame) <= 0) {
    LOG(ERROR) << "a symbol window of " << args.window_duration << " s decimated by "
               << args.baseband_decimation_factor << " holds no samples";
    return false;
  }
  // An empty list keeps the default table, which a low modem rate can put
  // above Nyquist as well.
  const std::vector<float> tones = args.tone_frequencies.empty()
                                       ? audio_corvalink::DtmfEncoderParams().tone_frequencies
                                       : args.tone_frequencies;
  const float nyquist = args.sample_rate * 0.5f;
  for (const float tone : tones) {
    if (!(tone >= 0.0f && tone < nyquist)) {
      LOG(ERROR) << "tone of " << tone << " Hz is outside 0 .. " << nyquist << " Hz";
      return false;
    }
  }
  // The symbol table holds every tones_per_symbol-subset of the tones; an
  // empty list keeps the default table, whose symbols are pairs.
  const int k = args.tones_per_symbol;
  const size_t n = args.tone_frequencies.empty()
                       ? audio_corvalink::DtmfEncoderParams().tone_frequencies.size()
                       : args.tone_frequencies.size();
  if (args.tone_frequencies.empty() && k != 2) {
    LOG(ERROR) << "tones per symbol of " << k << " does not fit the default tone pairs";
    return false;
  }
  double subsets = k >= 1 ? 1.0 : 0.0;
  for (int i = 0; i < k && subsets > 0.0 && subsets <= kMaxSymbolTable; ++i) {
    subsets = subsets * (static_cast<double>(n) - i) / (i + 1);
  }
  if (subsets > kMaxSymbolTable) {
    LOG(ERROR) << "a symbol table of " << n << " tones taken " << k << " at a time is too large";
    return false;
  }
  // The decoders tell symbols apart by their tones, at most one symbol per
  // pair of tones, and need two data symbols beside the spacer.
  if (subsets < 3.0 || subsets > static_cast<double>(n * (n - 1) / 2)) {
    LOG(ERROR) << n << " tones taken " << k << " at a time give " << subsets
               << " symbols, outside 3 .. " << n * (n - 1) / 2;
    return false;
  }
  return true;
}

bool DtmfDecoderArgsUsable(const DtmfDecoderArgs& args) {
  if (!RateUsable(args.recording_sample_rate, "recording sample rate") ||
      !ChannelsUsable(args.num_channels) || !DtmfArgsUsable(args.modem)) {
    return false;
  }
  if (!CandidatesUsable(args.max_candidates_per_decode_token_call,
                        audio_corvalink::DtmfDecoderParams().max_candidates_rank)) {
    return false;
  }
  return args.recording_sample_rate == args.modem.sample_rate ||
         ResamplingUsable(args.recording_sample_rate, args.modem.sample_rate);
}

}  // namespace audio_jni
