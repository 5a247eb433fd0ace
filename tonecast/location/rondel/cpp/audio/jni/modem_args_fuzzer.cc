// Every argument of Java's initialize calls for both decoders and both
// encoders, drawn from the input (mostly near the values an app passes,
// sometimes at the edges of their type). A refused set must give a null
// modem; an accepted one must decode a short block, or encode a token into
// finite samples, without ending the process.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_bytes.h"
#include "location/rondel/cpp/audio/jni/modem_factory.h"

namespace {

using audio_jni::DsssCoderArgs;

// Draws the spread-spectrum settings shared by decoder and encoder. The order of the draws decides
// which input bytes feed which field, so moving one changes what a saved input means.
DsssCoderArgs CoderArgs(FuzzBytes* in) {
  DsssCoderArgs coder;
  coder.number_of_taps = in->Int({7, 5, 6, 8, 10});
  coder.code_number = in->Int({0, 1, 2});
  coder.sample_rate = in->Float({44100.0f, 48000.0f, 16000.0f});
  coder.upsampling_factor = in->Int({15, 3, 30});
  coder.desired_carrier_frequency = in->Float({18500.0f, 1000.0f, 20000.0f});
  // 3 is listed beside the four accepted values so that the refusal of an unsupported symbol size
  // is reached too.
  coder.bits_per_symbol = in->Int({4, 1, 2, 8, 3});
  coder.min_cycles_per_frame = in->Int({4, 1, 16});
  // Must divide the upsampling factor: 15 with 5 passes, while 3 with 5 leaves a remainder of 3
  // and the set is refused.
  coder.baseband_decimation_factor = in->Int({3, 1, 5});
  coder.quadrature = in->Bool();
  return coder;
}

audio_jni::DtmfArgs DtmfArgs(FuzzBytes* in) {
  audio_jni::DtmfArgs modem;
  modem.bytes_in_token = in->Int({5, 1, 8, 16});
  modem.add_checksum_symbol = in->Bool();
  modem.sample_rate = in->Float({44100.0f, 48000.0f, 8000.0f});
  modem.baseband_decimation_factor = in->Int({16, 1, 4});
  modem.window_duration = in->Float({0.05f, 0.01f, 0.2f});
  modem.tones_per_symbol = in->Int({2, 1, 3, 4});
  modem.attack = in->Float({0.0f, 0.005f});
  modem.decay = in->Float({0.0f, 0.005f});
  modem.sustain = in->Float({0.05f, 0.04f, 0.0f});
  modem.release = in->Float({0.0f, 0.005f});
  modem.sustain_amplitude = in->Float({1.0f, 0.5f, 0.0f});
  // 0 to 11 tones. With 0 the list stays empty and the modem keeps its default table, which is
  // accepted only with two tones per symbol; three tones taken in pairs give 3 symbols, the fewest
  // accepted.
  const int tones = in->Byte() % 12;
  for (int i = 0; i < tones; ++i) {
    modem.tone_frequencies.push_back(in->Float({1000.0f, 2000.0f, 5000.0f, 19000.0f}));
  }
  return modem;
}

void Decode(AudioModemDecoder* decoder, int channels, FuzzBytes* in) {
  // Whole interleaved frames, from 1 up to 1 + 255 * 64 = 16321 per channel. The channel count has
  // already passed the factory's bounds, so the product stays small.
  std::vector<float> block(static_cast<size_t>(channels) * (1 + in->Byte() * 64));
  for (size_t i = 0; i < block.size(); ++i) {
    // The phase advances per interleaved sample: 0.37 rad per frame in mono, but 0.74 rad within
    // each channel of a stereo block.
    block[i] = 3000.0f * std::sin(0.37f * static_cast<float>(i));
  }
  decoder->ProcessSamples(block);
  decoder->DetectBroadcaster();
  DecodeResults results;
  // Splits the token into message and 2 CRC bytes: an 8-byte token asks for 6 message bytes, a
  // 1-byte token for -1.
  decoder->GetTokens(&results, decoder->token_bytes() - 2, 2);
  decoder->WipeInternalData();
}

void Encode(AudioModemEncoder* encoder, FuzzBytes* in) {
  // With a 1-byte token and 2 CRC bytes the difference is -1; unclamped, its cast to size_t would
  // ask for an enormous vector.
  const int crc_bytes = in->Bool() ? 2 : 0;
  // A longer or shorter message is refused; the token's own length is the one to reach.
  std::vector<uint8_t> message(static_cast<size_t>(std::max(0, encoder->token_bytes() - crc_bytes)));
  for (uint8_t& byte : message) byte = in->Byte();
  std::vector<float> samples;
  encoder->Encode(message, &samples, crc_bytes);
  for (float sample : samples) {
    // A NaN or infinite sample ends the process, which is how the fuzzer learns of it.
    if (!std::isfinite(sample)) __builtin_trap();
  }
  std::vector<float> transition;
  // Runs whatever became of the Encode call, so a refused message brings this call the samples as
  // they were left.
  encoder->MakeStartTransition(samples, &transition);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes in(data, size);
  // The first byte picks one of the four factory functions; the rest of the input fills its
  // arguments and then the audio or message.
  switch (in.Byte() % 4) {
    case 0: {
      audio_jni::DsssDecoderArgs args;
      args.token_bytes = in.Int({8, 4, 16});
      args.add_checksum_symbol = in.Bool();
      args.use_designed_filter = in.Bool();
      args.coder = CoderArgs(&in);
      args.acquisition_window_duration = in.Float({0.175f, 0.05f, 1.0f});
      args.broadcaster_threshold = in.Float({4.0f, 0.0f, 100.0f});
      args.max_candidates_to_return = in.Int({2, 1, 0, 10});
      args.recording_sample_rate = in.Float({44100.0f, 48000.0f, 8000.0f, 96000.0f});
      args.num_channels = in.Int({1, 2, 6});
      args.buffer_duration_factor = in.Float({3.0f, 1.0f, 10.0f});
      args.use_flarewave = in.Bool();
      auto decoder = audio_jni::MakeDsssDecoder(args);
      // Null is a valid outcome here, the answer to a refused set.
      if (decoder != nullptr) Decode(decoder.get(), args.num_channels, &in);
      break;
    }
    case 1: {
      audio_jni::DsssEncoderArgs args;
      args.token_bytes = in.Int({8, 4, 16});
      args.add_checksum_symbol = in.Bool();
      args.high_pass_above_carrier = in.Bool();
      args.coder = CoderArgs(&in);
      args.broadcast_sample_rate = in.Int({44100, 48000, 16000});
      args.start_transition_duration = in.Float({0.005f, 0.0f, 0.1f});
      auto encoder = audio_jni::MakeDsssEncoder(args);
      if (encoder != nullptr) Encode(encoder.get(), &in);
      break;
    }
    case 2: {
      audio_jni::DtmfDecoderArgs args;
      args.modem = DtmfArgs(&in);
      args.max_candidates_per_decode_token_call = in.Int({2, 1, 0, 10});
      args.recording_sample_rate = in.Float({44100.0f, 48000.0f, 8000.0f});
      args.num_channels = in.Int({1, 2, 6});
      args.buffer_duration_factor = in.Float({3.0f, 1.0f, 10.0f});
      auto decoder = audio_jni::MakeDtmfDecoder(args);
      if (decoder != nullptr) Decode(decoder.get(), args.num_channels, &in);
      break;
    }
    // Remainder 3, the multi-tone encoder, which takes the shared modem record directly with no
    // record of its own.
    default: {
      auto encoder = audio_jni::MakeDtmfEncoder(DtmfArgs(&in));
      if (encoder != nullptr) Encode(encoder.get(), &in);
      break;
    }
  }
  return 0;
}
