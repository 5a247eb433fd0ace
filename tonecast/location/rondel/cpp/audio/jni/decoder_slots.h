// The process-wide decoder slots Java addresses by handle: a table that
// grows on initialize and never shrinks, plus a separate default slot for
// handle -1.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_SLOTS_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_SLOTS_H_

#include "location/rondel/cpp/audio/jni/handle_slots.h"
#include "social/tandemry/audio/audio_modem_decoder.h"

namespace audio_jni {

// Largest handle an initialize accepts; growing the table further would let
// one call from Java claim gigabytes.
constexpr int kMaxDecoderHandle = 65535;

using DecoderSlots = HandleSlots<AudioModemDecoder>;

// The one table of the library. It lives as long as the process: the JVM's
// other threads may still call in while exit runs the static destructors.
DecoderSlots& ProcessDecoderSlots();

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_DECODER_SLOTS_H_
