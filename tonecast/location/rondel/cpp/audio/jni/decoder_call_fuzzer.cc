// Java's calls into a spread-spectrum decoder (input layout in
// decoder_call_fuzz_input.h). Building a decoder costs far more than a short
// input, so one decoder per channel count lives across inputs: Initialize
// restarts its stream, after which it answers exactly as a new one (the
// decoder tests check that).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "location/rondel/cpp/audio/jni/decoder_call_fuzz_input.h"
#include "location/rondel/cpp/audio/jni/modem_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < audio_jni::kDecoderCallHeaderBytes + 1) return 0;
  static std::array<std::unique_ptr<AudioModemDecoder>, 2> decoders;
  const int channels = audio_jni::DecoderCallChannels(data);
  std::unique_ptr<AudioModemDecoder>& decoder = decoders[channels - 1];
  audio_jni::DsssDecoderArgs args;
  args.num_channels = channels;
  if (decoder == nullptr) {
    decoder = audio_jni::MakeDsssDecoder(args);
    if (decoder == nullptr) __builtin_trap();
  } else {
    decoder->Initialize(args.recording_sample_rate, args.num_channels);
  }
  audio_jni::RunDecoderCall(decoder.get(), data, size);
  return 0;
}
