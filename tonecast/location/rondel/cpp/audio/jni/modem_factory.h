// Builds the front decoders and encoders from the arguments Java passes to
// the initialize calls. Arguments the modem would refuse in a fatal check,
// or that would make it allocate without bound, are refused first (one
// error line, see modem_args_validation.h) and give a null result.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_FACTORY_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_FACTORY_H_

#include <memory>

#include "audio/corvalink/corvalink_decoder.h"
#include "location/rondel/cpp/audio/jni/modem_args.h"
#include "social/tandemry/audio/audio_modem_decoder.h"
#include "social/tandemry/audio/audio_modem_encoder.h"

namespace audio_jni {

// Initialised decoders, or null when refused. A prototype, the result of
// MakeCorvalinkDecoder for the same arguments in any state, is copied in
// place of building the spread-spectrum decoder, which is most of the cost
// (Initialize then starts the copy's stream afresh).
std::unique_ptr<AudioModemDecoder> MakeDsssDecoder(
    const DsssDecoderArgs& args, const audio_corvalink::CorvalinkDecoder* prototype = nullptr);
std::unique_ptr<AudioModemDecoder> MakeDtmfDecoder(const DtmfDecoderArgs& args);
// The spread-spectrum decoder MakeDsssDecoder puts in its result (without
// the flarewave gate), built but not initialised, or null when refused.
std::unique_ptr<audio_corvalink::CorvalinkDecoder> MakeCorvalinkDecoder(
    const DsssDecoderArgs& args);
// Encoders, or null when refused.
std::unique_ptr<AudioModemEncoder> MakeDsssEncoder(const DsssEncoderArgs& args);
std::unique_ptr<AudioModemEncoder> MakeDtmfEncoder(const DtmfArgs& args);

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_MODEM_FACTORY_H_
