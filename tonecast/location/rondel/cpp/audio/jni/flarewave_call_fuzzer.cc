// Java's calls into a flarewave-gated decoder (input layout in
// decoder_call_fuzz_input.h). Each input gets a new decoder: Initialize
// restarts only the inner decoder, while the gate keeps its detector
// stream, its history and its decode window, so a reused one would answer
// after the previous input.
#include <cstddef>
#include <cstdint>

#include "location/rondel/cpp/audio/jni/decoder_call_fuzz_input.h"
#include "location/rondel/cpp/audio/jni/modem_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < audio_jni::kDecoderCallHeaderBytes + 1) return 0;
  audio_jni::DsssDecoderArgs args;
  args.use_flarewave = true;
  args.num_channels = audio_jni::DecoderCallChannels(data);
  auto decoder = audio_jni::MakeDsssDecoder(args);
  if (decoder == nullptr) __builtin_trap();
  audio_jni::RunDecoderCall(decoder.get(), data, size);
  return 0;
}
