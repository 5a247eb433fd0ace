/*
 * Turns argument records into ready modem objects, or null when a value is refused. Each public
 * builder runs the matching validation before it constructs anything, because the coder and modem
 * constructors rely on values already in range. The records are then copied into the modem
 * library's parameter structs, and the finished modem is handed to a front decoder or encoder that
 * owns it. Decoders also need a buffer length, which can be judged only once the token's duration
 * is known, and are initialised with the recording format before they are returned. No state is
 * kept between calls.
 */
#include "location/rondel/cpp/audio/jni/modem_factory.h"

#include <utility>

#include "audio/corvalink/code_signal_generator.h"
#include "audio/corvalink/corvalink_decoder.h"
#include "audio/corvalink/corvalink_encoder.h"
#include "audio/corvalink/dtmf/dtmf_decoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder.h"
#include "audio/corvalink/dtmf/dtmf_encoder_params.h"
#include "audio/corvalink/symbol_wave_coder.h"
#include "base/logging.h"
#include "location/rondel/cpp/audio/jni/modem_args_validation.h"
#include "social/tandemry/audio/flarewave_decoder.h"

namespace audio_jni {
namespace {

// Requires arguments that passed validation. The code signal is generated straight into the
// params, so the tap count and code number leave no other trace in them.
std::unique_ptr<audio_corvalink::SymbolWaveCoder> MakeCoder(const DsssCoderArgs& args) {
  audio_corvalink::SymbolWaveCoderParams params;
  audio_corvalink::GenerateCodeSignal(args.number_of_taps, args.code_number,
                                      &params.code_signal);
  params.sample_rate = args.sample_rate;
  params.upsampling_factor = args.upsampling_factor;
  params.desired_carrier_frequency = args.desired_carrier_frequency;
  params.bits_per_symbol = args.bits_per_symbol;
  params.min_cycles_per_frame = args.min_cycles_per_frame;
  params.baseband_decimation_factor = args.baseband_decimation_factor;
  params.quadrature = args.quadrature;
  return std::make_unique<audio_corvalink::SymbolWaveCoder>(params);
}

// The multi-tone parameters of arguments that passed DtmfArgsUsable, or
// false when the envelope does not fit.
bool MakeDtmfParams(const DtmfArgs& args, audio_corvalink::DtmfEncoderParams* params) {
  // Fields are written over the struct's defaults. On a false return params is already partly
  // filled, and both callers drop it.
  params->bytes_in_token = args.bytes_in_token;
  params->add_checksum_symbol = args.add_checksum_symbol;
  params->sample_rate = args.sample_rate;
  params->baseband_decimation_factor = args.baseband_decimation_factor;
  params->window_duration = args.window_duration;
  params->tones_per_symbol = args.tones_per_symbol;
  // An empty list leaves the default tones and their symbols untouched; validation has then made
  // sure that tones_per_symbol is 2, matching those pairs.
  if (!args.tone_frequencies.empty()) {
    params->tone_frequencies.clear();
    audio_corvalink::SetToneFrequencies(args.tone_frequencies, args.tones_per_symbol, params);
  }
  return audio_corvalink::SetAdsrWindow(args.attack, args.decay, args.sustain, args.release,
                                        args.sustain_amplitude, params);
}

}  // namespace

// Builds the bare decoder that can also serve as a prototype. It validates for itself because it
// can be called without MakeDsssDecoder.
std::unique_ptr<audio_corvalink::CorvalinkDecoder> MakeCorvalinkDecoder(
    const DsssDecoderArgs& args) {
  if (!DsssDecoderArgsUsable(args)) return nullptr;
  std::unique_ptr<audio_corvalink::SymbolWaveCoder> coder = MakeCoder(args.coder);
  audio_corvalink::CorvalinkDecoderParams params;
  params.add_checksum_symbol = args.add_checksum_symbol;
  params.use_designed_filter = args.use_designed_filter;
  params.acquisition_window_duration = args.acquisition_window_duration;
  params.broadcaster_threshold = args.broadcaster_threshold;
  params.max_candidates_to_return = args.max_candidates_to_return;
  // Each byte takes 8 / bits_per_symbol symbols: 8 bytes at 4 bits give 8 * 2 = 16. The division
  // is exact because validation admits only 1, 2, 4 and 8 bits. The checksum symbol is not counted
  // here; its flag is passed separately.
  params.symbols_in_token = args.token_bytes * (8 / args.coder.bits_per_symbol);
  // Needs the coder before it is moved away below, and params with the symbol count already set. A
  // 0.7 s token with a factor of 3 gives a 2.1 s buffer.
  const double buffer_seconds =
      static_cast<double>(audio_corvalink::GetTokenDurationSeconds(*coder, params)) *
      args.buffer_duration_factor;
  // The factor has not been checked until now: zero, negative or NaN factors, and products above
  // kMaxBufferSeconds, are refused here.
  if (!BufferUsable(buffer_seconds)) return nullptr;
  params.max_buffer_duration_in_seconds = static_cast<float>(buffer_seconds);
  return std::make_unique<audio_corvalink::CorvalinkDecoder>(std::move(coder), params);
}

std::unique_ptr<AudioModemDecoder> MakeDsssDecoder(
    const DsssDecoderArgs& args, const audio_corvalink::CorvalinkDecoder* prototype) {
  // Checked here even with a prototype, since that path skips MakeCorvalinkDecoder and its checks
  // while the rate and channel count are still used below.
  if (!DsssDecoderArgsUsable(args)) return nullptr;
  FlarewaveDetectorPtr detector;
  // The detector comes before the decoder, so a rate it refuses costs no decoder build. The cast
  // drops any fraction of a hertz.
  if (args.use_flarewave) {
    detector.reset(
        CreateFlarewaveDetector(static_cast<int>(args.recording_sample_rate), args.num_channels));
    if (detector == nullptr) {
      LOG(ERROR) << "the flarewave detector needs a recording rate of at least 36994 Hz, not "
                 << args.recording_sample_rate;
      return nullptr;
    }
  }
  // The prototype is only read, so the caller can keep it for further copies. Its buffer length
  // comes along with the copy and is not worked out again from args.
  std::unique_ptr<audio_corvalink::CorvalinkDecoder> dsss =
      prototype != nullptr ? std::make_unique<audio_corvalink::CorvalinkDecoder>(*prototype)
                           : MakeCorvalinkDecoder(args);
  if (dsss == nullptr) return nullptr;

  std::unique_ptr<AudioModemDecoder> decoder;
  // With a detector, the gate takes ownership of both it and the decoder; otherwise the decoder
  // goes into the front object directly.
  if (detector != nullptr) {
    decoder = std::make_unique<AudioModemDecoder>(
        std::make_unique<FlarewaveDecoder>(std::move(dsss), std::move(detector)));
  } else {
    decoder = std::make_unique<AudioModemDecoder>(std::move(dsss));
  }
  // Takes the recording's rate, not the modem's. It must follow the copy, whose stream may be in
  // any state.
  decoder->Initialize(args.recording_sample_rate, args.num_channels);
  return decoder;
}

std::unique_ptr<AudioModemDecoder> MakeDtmfDecoder(const DtmfDecoderArgs& args) {
  if (!DtmfDecoderArgsUsable(args)) return nullptr;
  audio_corvalink::DtmfEncoderParams encoder_params;
  if (!MakeDtmfParams(args.modem, &encoder_params)) return nullptr;
  audio_corvalink::DtmfDecoderParams params;
  // Assigns only the encoder part of the decoder's params, so both sides agree on tones, window
  // and envelope; the decoder's own fields keep their defaults until set below.
  static_cast<audio_corvalink::DtmfEncoderParams&>(params) = encoder_params;
  params.max_candidates_per_decode_token_call = args.max_candidates_per_decode_token_call;
  const double buffer_seconds =
      static_cast<double>(audio_corvalink::GetDtmfTokenDurationSeconds(encoder_params)) *
      args.buffer_duration_factor;
  // Same late check as for the spread-spectrum decoder: a 25 s token with a factor of 3 would need
  // 75 s and is refused.
  if (!BufferUsable(buffer_seconds)) return nullptr;
  params.max_buffer_duration_in_seconds = static_cast<float>(buffer_seconds);
  auto decoder = std::make_unique<AudioModemDecoder>(
      std::make_unique<audio_corvalink::DtmfDecoder>(params));
  decoder->Initialize(args.recording_sample_rate, args.num_channels);
  return decoder;
}

std::unique_ptr<AudioModemEncoder> MakeDsssEncoder(const DsssEncoderArgs& args) {
  if (!DsssEncoderArgsUsable(args)) return nullptr;
  std::unique_ptr<audio_corvalink::SymbolWaveCoder> coder = MakeCoder(args.coder);
  audio_corvalink::CorvalinkEncoderParams params;
  // Must match the decoder's symbol count for the same token length and bits per symbol, or the
  // two would disagree on where a token ends.
  params.symbols_in_token = args.token_bytes * (8 / args.coder.bits_per_symbol);
  params.add_checksum_symbol = args.add_checksum_symbol;
  params.high_pass_above_carrier = args.high_pass_above_carrier;
  // Exact in a float, as validation caps the rate at 384000, well below 2^24.
  params.broadcast_sample_rate = static_cast<float>(args.broadcast_sample_rate);
  params.start_transition_duration = args.start_transition_duration;
  return std::make_unique<AudioModemEncoder>(
      std::make_unique<audio_corvalink::CorvalinkEncoder>(std::move(coder), params));
}

std::unique_ptr<AudioModemEncoder> MakeDtmfEncoder(const DtmfArgs& args) {
  if (!DtmfArgsUsable(args)) return nullptr;
  audio_corvalink::DtmfEncoderParams params;
  // The envelope is the one thing validation leaves open, so this can still fail after the
  // arguments passed.
  if (!MakeDtmfParams(args, &params)) return nullptr;
  return std::make_unique<AudioModemEncoder>(std::make_unique<audio_corvalink::DtmfEncoder>(params));
}

}  // namespace audio_jni
