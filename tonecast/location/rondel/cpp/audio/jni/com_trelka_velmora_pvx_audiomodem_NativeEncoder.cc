// Java's NativeEncoder: one process-wide encoder, its audio handed back as
// 16-bit little-endian PCM in a Data$EncodeResults object.
#include <jni.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "location/rondel/cpp/audio/jni/java_arguments.h"
#include "location/rondel/cpp/audio/jni/locked_slot.h"
#include "location/rondel/cpp/audio/jni/modem_factory.h"
#include "location/rondel/cpp/audio/jni/pcm_conversion.h"
#include "social/tandemry/audio/audio_modem_encoder.h"

namespace {

// FindClass takes the name with slashes between packages and a dollar sign before the nested
// class.
constexpr char kEncodeResultsClass[] = "com/trelka/corvalink/nano/Data$EncodeResults";

// The encoder slot. An encode holds its lock throughout, so a re-initialize
// or release on another thread waits for it. Never destroyed, like the
// decoder slots: another thread may still encode while the process exits.
audio_jni::LockedSlot<AudioModemEncoder>& EncoderSlot() {
  static auto* encoder = new audio_jni::LockedSlot<AudioModemEncoder>;
  return *encoder;
}

// Takes ownership of what a factory returned. A null encoder means the arguments were refused:
// Java gets false and the encoder already in the slot stays usable. Both initialize calls end
// here, so a DTMF encoder replaces a DSSS one and the reverse.
jboolean ReplaceEncoder(std::unique_ptr<AudioModemEncoder> encoder) {
  if (encoder == nullptr) return JNI_FALSE;
  EncoderSlot().Replace(std::move(encoder));
  return JNI_TRUE;
}

// Sets field (of the EncodeResults class) to a PCM array of samples; false
// when a lookup or allocation failed.
bool SetPcmField(JNIEnv* env, jobject results, jclass results_class, const char* field_name,
                 const std::vector<float>& samples) {
  // A failed lookup leaves a Java exception pending, which surfaces once the native call returns.
  jfieldID field = env->GetFieldID(results_class, field_name, "[B");
  if (field == nullptr) return false;
  const size_t bytes = 2 * samples.size();
  // Java array lengths are signed 32-bit, so this check must precede the cast to jsize. At two
  // bytes a sample, 1,073,741,823 samples give 2,147,483,646 bytes and pass; one more gives
  // 2,147,483,648, which the cast would turn negative.
  if (bytes > static_cast<size_t>(INT32_MAX)) {
    LOG(ERROR) << "Encoded audio of " << samples.size() << " samples is too long for Java.";
    return false;
  }
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes));
  if (array == nullptr) return false;
  // With no samples the field still gets an array, of length zero, rather than staying null.
  if (bytes > 0) {
    jbyte* elements = env->GetByteArrayElements(array, nullptr);
    if (elements == nullptr) {
      env->DeleteLocalRef(array);
      return false;
    }
    audio_jni::FloatsToPcm16Le(samples.data(), samples.size(), reinterpret_cast<uint8_t*>(elements));
    // Mode 0 writes the elements back before freeing them. The VM may have handed out a copy, and
    // JNI_ABORT would then drop the PCM.
    env->ReleaseByteArrayElements(array, elements, 0);
  }
  // SetObjectField must not run with an exception pending, whereas DeleteLocalRef below is allowed
  // then.
  bool ok = env->ExceptionCheck() == JNI_FALSE;
  if (ok) {
    env->SetObjectField(results, field, array);
    ok = env->ExceptionCheck() == JNI_FALSE;
  }
  env->DeleteLocalRef(array);
  return ok;
}

// One encode from Java, with the slot held.
void Encode(JNIEnv* env, AudioModemEncoder* encoder, jbyteArray token_bytes, jobject results,
            jint num_crc_check_bytes) {
  if (encoder == nullptr) {
    LOG(ERROR) << "Encode() called before call to Initialize().";
    return;
  }
  if (token_bytes == nullptr || results == nullptr) {
    LOG(ERROR) << "Encode() called without token bytes or a result object.";
    return;
  }
  const jsize length = env->GetArrayLength(token_bytes);
  // An empty token leaves results untouched, without a log line.
  if (length == 0) return;
  jbyte* elements = env->GetByteArrayElements(token_bytes, nullptr);
  if (elements == nullptr || env->ExceptionCheck()) {
    if (elements != nullptr) env->ReleaseByteArrayElements(token_bytes, elements, JNI_ABORT);
    return;
  }
  // The bytes are copied so that the Java array can be released before the encode starts. They
  // were only read, so JNI_ABORT skips a needless copy back.
  const std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(elements),
                                   reinterpret_cast<uint8_t*>(elements) + length);
  env->ReleaseByteArrayElements(token_bytes, elements, JNI_ABORT);

  std::vector<float> samples;
  // The encoder fuzzer expects empty samples when the message plus its CRC bytes does not match
  // the encoder's token length. A default DSSS encoder takes 6 + 2 = 8 bytes; with 5 + 2, data
  // would become an empty array.
  encoder->Encode(bytes, &samples, num_crc_check_bytes);

  jclass results_class = env->FindClass(kEncodeResultsClass);
  if (results_class == nullptr) return;
  bool ok = SetPcmField(env, results, results_class, "data", samples);
  if (ok) {
    std::vector<float> transition;
    // The transition is made from the samples just encoded, so it has to follow Encode.
    encoder->MakeStartTransition(samples, &transition);
    ok = SetPcmField(env, results, results_class, "startTransition", transition);
  }
  if (ok) {
    // sampleRateHz is a boxed java.lang.Float, so the rate needs an object of its own. Each step
    // runs only if the one before gave a result, since a failed one may leave an exception pending
    // that forbids further lookups.
    jclass float_class = env->FindClass("java/lang/Float");
    jmethodID constructor = float_class ? env->GetMethodID(float_class, "<init>", "(F)V") : nullptr;
    jobject rate = constructor ? env->NewObject(float_class, constructor,
                                                static_cast<jfloat>(encoder->GetSampleRate()))
                               : nullptr;
    jfieldID field =
        rate ? env->GetFieldID(results_class, "sampleRateHz", "Ljava/lang/Float;") : nullptr;
    if (field != nullptr) env->SetObjectField(results, field, rate);
    if (rate != nullptr) env->DeleteLocalRef(rate);
    if (float_class != nullptr) env->DeleteLocalRef(float_class);
  }
  env->DeleteLocalRef(results_class);
}

}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeEncoder_nativeInitializeDsss(
    JNIEnv*, jobject, jint token_bytes, jboolean add_checksum_symbol,
    jboolean high_pass_above_carrier, jint number_of_taps, jint code_number, jfloat sample_rate,
    jint upsampling_factor, jfloat desired_carrier_frequency, jint bits_per_symbol,
    jint min_cycles_per_frame, jint baseband_decimation_factor, jboolean quadrature,
    jint broadcast_sample_rate, jfloat start_transition_duration) {
  audio_jni::DsssEncoderArgs args;
  args.token_bytes = token_bytes;
  // A jboolean is an unsigned byte, so comparing with zero accepts any nonzero value as true.
  args.add_checksum_symbol = add_checksum_symbol != 0;
  args.high_pass_above_carrier = high_pass_above_carrier != 0;
  args.coder = audio_jni::JavaCoderArgs(number_of_taps, code_number, sample_rate,
                                        upsampling_factor, desired_carrier_frequency,
                                        bits_per_symbol, min_cycles_per_frame,
                                        baseband_decimation_factor, quadrature);
  args.broadcast_sample_rate = broadcast_sample_rate;
  args.start_transition_duration = start_transition_duration;
  return ReplaceEncoder(audio_jni::MakeDsssEncoder(args));
}

JNIEXPORT jboolean JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeEncoder_nativeInitializeDtmf(
    JNIEnv* env, jobject, jint bytes_in_token, jboolean add_checksum_symbol, jfloat sample_rate,
    jint baseband_decimation_factor, jfloat window_duration, jint tones_per_symbol,
    jfloat attack, jfloat decay, jfloat sustain, jfloat release, jfloat sustain_amplitude,
    jfloatArray tone_frequencies) {
  audio_jni::DtmfArgs args = audio_jni::JavaDtmfArgs(
      bytes_in_token, add_checksum_symbol, sample_rate, baseband_decimation_factor,
      window_duration, tones_per_symbol, attack, decay, sustain, release, sustain_amplitude);
  // When the tones cannot be read, this returns before a factory runs, and the current encoder
  // stays in place.
  if (!audio_jni::JavaToneFrequencies(env, tone_frequencies, &args.tone_frequencies)) {
    return JNI_FALSE;
  }
  return ReplaceEncoder(audio_jni::MakeDtmfEncoder(args));
}

JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeEncoder_nativeEncode(
    JNIEnv* env, jobject, jbyteArray token_bytes, jobject results, jint num_crc_check_bytes) {
  // Before any initialize the encoder is null; Encode then logs and returns with results unfilled.
  EncoderSlot().With([&](AudioModemEncoder* encoder) {
    Encode(env, encoder, token_bytes, results, num_crc_check_bytes);
  });
}

JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeEncoder_nativeRelease(JNIEnv*,
                                                                                         jobject) {
  EncoderSlot().Release();
}

}  // extern "C"
