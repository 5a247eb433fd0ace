// Tokens into both encoders as the JNI layer builds them from the default
// arguments of Java's initialize calls. Byte 0 chooses the encoder and a few
// flags, byte 1 the CRC bytes asked for (0, 2 or a wrong count); the rest is
// the message, of any length. A split that fits must give finite samples no
// louder than full scale; one that does not must leave the samples empty.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "location/rondel/cpp/audio/jni/modem_factory.h"

namespace {

// Encoders keep no state between calls, so one per flag choice serves all inputs.
AudioModemEncoder& EncoderFor(uint8_t choice) {
  static std::array<std::unique_ptr<AudioModemEncoder>, 8> encoders;
  std::unique_ptr<AudioModemEncoder>& encoder = encoders[choice & 7];
  if (encoder == nullptr) {
    if ((choice & 1) == 0) {
      audio_jni::DsssEncoderArgs args;
      args.add_checksum_symbol = (choice & 2) != 0;
      args.high_pass_above_carrier = (choice & 4) != 0;
      encoder = audio_jni::MakeDsssEncoder(args);
    } else {
      audio_jni::DtmfArgs args;
      args.add_checksum_symbol = (choice & 2) != 0;
      if ((choice & 4) != 0) {  // an envelope with every phase
        args.attack = 0.005f;
        args.decay = 0.005f;
        args.sustain = 0.03f;
        args.release = 0.01f;
        args.sustain_amplitude = 0.7f;
      }
      encoder = audio_jni::MakeDtmfEncoder(args);
    }
    if (encoder == nullptr) __builtin_trap();  // the defaults are always usable
  }
  return *encoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  AudioModemEncoder& encoder = EncoderFor(data[0]);
  const int crc_bytes = data[1] % 3 == 0 ? 0 : (data[1] % 3 == 1 ? 2 : data[1] % 7);
  const std::vector<uint8_t> message(data + 2, data + size);
  std::vector<float> samples;
  encoder.Encode(message, &samples, crc_bytes);
  const bool fits = (crc_bytes == 0 || crc_bytes == 2) &&
                    static_cast<int>(message.size()) + crc_bytes == encoder.token_bytes();
  if (fits == samples.empty()) __builtin_trap();
  for (float sample : samples) {
    if (!(std::fabs(sample) <= 1.0f)) __builtin_trap();
  }
  std::vector<float> transition;
  encoder.MakeStartTransition(samples, &transition);
  for (float sample : transition) {
    if (!(std::fabs(sample) <= 1.0f)) __builtin_trap();
  }
  return 0;
}
