// Java's initialize arguments into the records of modem_args.h, shared by
// the decoder's and the encoder's initialize calls, which pass the coder
// and the multi-tone modem in the same order.
#ifndef LOCATION_RONDEL_CPP_AUDIO_JNI_JAVA_ARGUMENTS_H_
#define LOCATION_RONDEL_CPP_AUDIO_JNI_JAVA_ARGUMENTS_H_

#include <jni.h>

#include <vector>

#include "location/rondel/cpp/audio/jni/modem_args.h"

namespace audio_jni {

DsssCoderArgs JavaCoderArgs(jint number_of_taps, jint code_number, jfloat sample_rate,
                            jint upsampling_factor, jfloat desired_carrier_frequency,
                            jint bits_per_symbol, jint min_cycles_per_frame,
                            jint baseband_decimation_factor, jboolean quadrature);

// Everything but the tone table, which JavaToneFrequencies reads.
DtmfArgs JavaDtmfArgs(jint bytes_in_token, jboolean add_checksum_symbol, jfloat sample_rate,
                      jint baseband_decimation_factor, jfloat window_duration,
                      jint tones_per_symbol, jfloat attack, jfloat decay, jfloat sustain,
                      jfloat release, jfloat sustain_amplitude);

// Copies a Java float array (null or empty gives an empty list, which keeps
// the default tones); false when the VM cannot hand out its elements.
bool JavaToneFrequencies(JNIEnv* env, jfloatArray tone_frequencies, std::vector<float>* tones);

}  // namespace audio_jni

#endif  // LOCATION_RONDEL_CPP_AUDIO_JNI_JAVA_ARGUMENTS_H_
