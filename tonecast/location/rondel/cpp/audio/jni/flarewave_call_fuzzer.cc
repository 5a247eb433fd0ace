// Java's calls into a flarewave-gated decoder (input layout in
// decoder_call_fuzz_input.h). Each input gets a new decoder: Initialize
// restarts only the inner decoder, while the gate keeps its detector
// stream, its history and its decode window, so a reused one would answer
// after the previous input. Its inner spread-spectrum decoder is a copy of
// one built once per channel count (and initialised, so the copy keeps the
// resampler's filters): building it is most of the cost, and a copy answers
// as a built one (the factory tests check that).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "audio/corvalink/corvalink_decoder.h"
#include "location/rondel/cpp/audio/jni/decoder_call_fuzz_input.h"
#include "location/rondel/cpp/audio/jni/modem_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < audio_jni::kDecoderCallHeaderBytes + 1) return 0;
  static std::array<std::unique_ptr<audio_corvalink::CorvalinkDecoder>, 2> prototypes;
  audio_jni::DsssDecoderArgs args;
  args.use_flarewave = true;
  args.num_channels = audio_jni::DecoderCallChannels(data);
  std::unique_ptr<audio_corvalink::CorvalinkDecoder>& prototype =
      prototypes[args.num_channels - 1];
  if (prototype == nullptr) {
    prototype = audio_jni::MakeCorvalinkDecoder(args);
    if (prototype == nullptr) __builtin_trap();
    prototype->Initialize(args.recording_sample_rate, args.num_channels);
  }
  auto decoder = audio_jni::MakeDsssDecoder(args, prototype.get());
  if (decoder == nullptr) __builtin_trap();
  audio_jni::RunDecoderCall(decoder.get(), data, size);
  return 0;
}
