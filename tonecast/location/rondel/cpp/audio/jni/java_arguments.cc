/*
 * Copies JNI arguments field by field into the plain records the modem factories take. No ranges
 * are checked here; the tests expect the factories to refuse unusable values by returning null.
 * The two record builders make no JNI calls, while the tone reader needs the JNIEnv and can fail,
 * so the encoder's DTMF initialize builds the record first and then has its tone list filled.
 */
#include "location/rondel/cpp/audio/jni/java_arguments.h"

namespace audio_jni {

DsssCoderArgs JavaCoderArgs(jint number_of_taps, jint code_number, jfloat sample_rate,
                            jint upsampling_factor, jfloat desired_carrier_frequency,
                            jint bits_per_symbol, jint min_cycles_per_frame,
                            jint baseband_decimation_factor, jboolean quadrature) {
  DsssCoderArgs coder;
  coder.number_of_taps = number_of_taps;
  coder.code_number = code_number;
  coder.sample_rate = sample_rate;
  coder.upsampling_factor = upsampling_factor;
  coder.desired_carrier_frequency = desired_carrier_frequency;
  coder.bits_per_symbol = bits_per_symbol;
  coder.min_cycles_per_frame = min_cycles_per_frame;
  coder.baseband_decimation_factor = baseband_decimation_factor;
  coder.quadrature = quadrature != 0;
  return coder;
}

DtmfArgs JavaDtmfArgs(jint bytes_in_token, jboolean add_checksum_symbol, jfloat sample_rate,
                      jint baseband_decimation_factor, jfloat window_duration,
                      jint tones_per_symbol, jfloat attack, jfloat decay, jfloat sustain,
                      jfloat release, jfloat sustain_amplitude) {
  DtmfArgs modem;
  modem.bytes_in_token = bytes_in_token;
  modem.add_checksum_symbol = add_checksum_symbol != 0;
  modem.sample_rate = sample_rate;
  modem.baseband_decimation_factor = baseband_decimation_factor;
  modem.window_duration = window_duration;
  modem.tones_per_symbol = tones_per_symbol;
  modem.attack = attack;
  modem.decay = decay;
  modem.sustain = sustain;
  modem.release = release;
  modem.sustain_amplitude = sustain_amplitude;
  return modem;
}

bool JavaToneFrequencies(JNIEnv* env, jfloatArray tone_frequencies, std::vector<float>* tones) {
  // Clearing first means that even the failing return leaves no tones from an earlier call.
  tones->clear();
  if (tone_frequencies == nullptr) return true;
  const jsize length = env->GetArrayLength(tone_frequencies);
  if (length <= 0) return true;
  jfloat* elements = env->GetFloatArrayElements(tone_frequencies, nullptr);
  if (elements == nullptr) return false;
  tones->assign(elements, elements + length);
  // The elements were only read, so JNI_ABORT frees them without copying back; assign has already
  // given the caller its own copy.
  env->ReleaseFloatArrayElements(tone_frequencies, elements, JNI_ABORT);
  return true;
}

}  // namespace audio_jni
