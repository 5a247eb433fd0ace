/*
 * Creates the decoder table on first use, once across threads.
 */
#include "location/rondel/cpp/audio/jni/decoder_slots.h"

namespace audio_jni {

DecoderSlots& ProcessDecoderSlots() {
  static DecoderSlots* slots = new DecoderSlots;
  return *slots;
}

}  // namespace audio_jni
