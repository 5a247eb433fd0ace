// Judges Java's initialize arguments before anything is built. Each refusal
// logs one error line naming the value and answers false, so that Java gets
// false instead of a decoder or encoder that ends the process in one of the
// modem's fatal checks (which stay, as invariants), never decodes, or claims
// memory without bound.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_ARGS_VALIDATION_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_ARGS_VALIDATION_H_

#include "location/rondel/cpp/audio/jni/modem_args.h"

namespace audio_jni {

bool DsssDecoderArgsUsable(const DsssDecoderArgs& args);
bool DsssEncoderArgsUsable(const DsssEncoderArgs& args);
bool DtmfDecoderArgsUsable(const DtmfDecoderArgs& args);
// The multi-tone encoder's arguments, shared by the decoder. The envelope
// is judged when it is built (SetAdsrWindow logs its own refusal).
bool DtmfArgsUsable(const DtmfArgs& args);

// A buffer of that many seconds is neither empty nor beyond kMaxBufferSeconds.
bool BufferUsable(double seconds);

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_ARGS_VALIDATION_H_
