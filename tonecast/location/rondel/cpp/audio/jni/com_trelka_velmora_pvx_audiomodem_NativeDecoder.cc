// Java's NativeDecoder: decoder slots addressed by handle, PCM from direct
// buffers, and decoded tokens handed back as Data$DecodedToken objects.
#include <jni.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "location/rondel/cpp/audio/jni/decoder_slots.h"
#include "location/rondel/cpp/audio/jni/java_arguments.h"
#include "location/rondel/cpp/audio/jni/modem_factory.h"
#include "location/rondel/cpp/audio/jni/pcm_conversion.h"
#include "social/tandemry/audio/audio_modem_decoder.h"

namespace {

using audio_jni::DecoderSlots;
using audio_jni::ProcessDecoderSlots;

// FindClass takes the first two, slash-separated names with $ before the nested class. The third
// is a field signature, which needs the array form with [L and a closing semicolon. All must match
// the Java classes exactly, or the lookups in nativeGetTokens fail.
constexpr char kDecodedTokenClass[] = "com/trelka/corvalink/nano/Data$DecodedToken";
constexpr char kDecodedTokensClass[] = "com/trelka/corvalink/nano/Data$DecodedTokens";
constexpr char kDecodedTokenArray[] = "[Lcom/trelka/corvalink/nano/Data$DecodedToken;";

// The decoder of the slot, or null (with an error line naming the call) when
// the slot is empty. An out-of-range handle ends the process.
AudioModemDecoder* SlotDecoder(int handle, const char* call) {
  // The pointer is borrowed: the slot table keeps ownership, so callers must not delete it.
  AudioModemDecoder* decoder = ProcessDecoderSlots().Get(handle);
  if (decoder == nullptr) LOG(ERROR) << call << "() called before call to Initialize().";
  return decoder;
}

// Stores a freshly built decoder; a refused build leaves the slot as it was.
jboolean StoreDecoder(int handle, std::unique_ptr<AudioModemDecoder> decoder) {
  if (decoder == nullptr) return JNI_FALSE;
  ProcessDecoderSlots().Store(handle, std::move(decoder));
  return JNI_TRUE;
}

// Lets the initialize calls answer false for a handle that is too large. They ask before reading
// other arguments, so a refused handle costs no decoder build.
bool HandleStorable(int handle) {
  // Out-of-range negative handles end the process in the slot table.
  if (handle <= audio_jni::kMaxDecoderHandle) return true;
  LOG(ERROR) << "decoder handle " << handle << " is above " << audio_jni::kMaxDecoderHandle;
  return false;
}

// The checked samples of a direct buffer; the process ends on a bad block.
const int16_t* BufferSamples(JNIEnv* env, jobject buffer, jint offset_bytes, jint length_bytes,
                             int* count) {
  // A null buffer is passed on as a null address with capacity 0, and JNI reports a non-direct
  // buffer as null with -1. CheckedPcmBlock judges these along with the offset and length.
  void* address = nullptr;
  jlong capacity = 0;
  if (buffer != nullptr) {
    address = env->GetDirectBufferAddress(buffer);
    capacity = env->GetDirectBufferCapacity(buffer);
  }
  return audio_jni::CheckedPcmBlock(address, capacity, offset_bytes, length_bytes, count);
}

// Needed after JNI calls that return nothing, such as SetObjectField, where a pending exception is
// the only sign of failure.
bool ExceptionPending(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// One Data$DecodedToken holding bytes, or null with the local references
// already deleted.
jobject NewDecodedToken(JNIEnv* env, jclass token_class, jmethodID constructor, jfieldID field,
                        const std::vector<uint8_t>& bytes) {
  jobject token = env->NewObject(token_class, constructor);
  if (token == nullptr) return nullptr;
  const jsize length = static_cast<jsize>(bytes.size());
  jbyteArray array = env->NewByteArray(length);
  if (array == nullptr) {
    env->DeleteLocalRef(token);
    return nullptr;
  }
  // An empty token still gets a zero-length array rather than a null field; there is just nothing
  // to copy.
  if (length > 0) {
    jbyte* elements = env->GetByteArrayElements(array, nullptr);
    if (elements == nullptr) {
      env->DeleteLocalRef(array);
      env->DeleteLocalRef(token);
      return nullptr;
    }
    // Java bytes are signed, so 200 arrives as -56; the bit pattern is kept.
    for (jsize i = 0; i < length; ++i) elements[i] = static_cast<jbyte>(bytes[i]);
    // Mode 0 copies the elements back and frees them. The VM may have handed out a copy, and then
    // the writes would be lost without this.
    env->ReleaseByteArrayElements(array, elements, 0);
  }
  bool ok = !ExceptionPending(env);
  if (ok) {
    env->SetObjectField(token, field, array);
    ok = !ExceptionPending(env);
  }
  // The token's field now keeps the array alive, so the local reference can go on both the good
  // and the failed path.
  env->DeleteLocalRef(array);
  if (!ok) {
    env->DeleteLocalRef(token);
    return nullptr;
  }
  return token;
}

}  // namespace

extern "C" {

// JNI finds this function by its name, which spells out the Java package, class and method, and
// passes arguments by position. The name, order and types must therefore change together with the
// Java declaration.
JNIEXPORT jboolean JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeInitializeDsss(
    JNIEnv*, jobject, jint handle, jint token_bytes, jboolean add_checksum_symbol,
    jboolean use_designed_filter, jint number_of_taps, jint code_number, jfloat sample_rate,
    jint upsampling_factor, jfloat desired_carrier_frequency, jint bits_per_symbol,
    jint min_cycles_per_frame, jint baseband_decimation_factor, jboolean quadrature,
    jfloat acquisition_window_duration, jfloat broadcaster_threshold,
    jint max_candidates_to_return, jfloat recording_sample_rate, jint num_channels,
    jfloat buffer_duration_factor, jboolean use_flarewave) {
  if (!HandleStorable(handle)) return JNI_FALSE;
  audio_jni::DsssDecoderArgs args;
  args.token_bytes = token_bytes;
  args.add_checksum_symbol = add_checksum_symbol != 0;
  args.use_designed_filter = use_designed_filter != 0;
  args.coder = audio_jni::JavaCoderArgs(number_of_taps, code_number, sample_rate,
                                        upsampling_factor, desired_carrier_frequency,
                                        bits_per_symbol, min_cycles_per_frame,
                                        baseband_decimation_factor, quadrature);
  args.acquisition_window_duration = acquisition_window_duration;
  args.broadcaster_threshold = broadcaster_threshold;
  args.max_candidates_to_return = max_candidates_to_return;
  args.recording_sample_rate = recording_sample_rate;
  args.num_channels = num_channels;
  args.buffer_duration_factor = buffer_duration_factor;
  args.use_flarewave = use_flarewave != 0;
  // The decoder is built before the slot table is touched, and a null result comes back to Java as
  // false.
  return StoreDecoder(handle, audio_jni::MakeDsssDecoder(args));
}

// The unnamed integer is unused but must stay in the list, or every argument after it would shift
// against the Java declaration.
JNIEXPORT jboolean JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeInitializeDtmf(
    JNIEnv* env, jobject, jint handle, jint bytes_in_token, jboolean add_checksum_symbol,
    jfloat sample_rate, jint baseband_decimation_factor, jfloat window_duration,
    jint tones_per_symbol, jint /*ignored*/, jint max_candidates_per_decode_token_call,
    jfloat recording_sample_rate, jint num_channels, jfloat attack, jfloat decay,
    jfloat sustain, jfloat release, jfloat sustain_amplitude, jfloat buffer_duration_factor,
    jfloatArray tone_frequencies) {
  if (!HandleStorable(handle)) return JNI_FALSE;
  audio_jni::DtmfDecoderArgs args;
  args.modem = audio_jni::JavaDtmfArgs(bytes_in_token, add_checksum_symbol, sample_rate,
                                       baseband_decimation_factor, window_duration,
                                       tones_per_symbol, attack, decay, sustain, release,
                                       sustain_amplitude);
  // Must follow the assignment to args.modem, which would otherwise overwrite the frequencies read
  // here. On failure nothing has been built and the slot keeps its decoder.
  if (!audio_jni::JavaToneFrequencies(env, tone_frequencies, &args.modem.tone_frequencies)) {
    return JNI_FALSE;
  }
  args.max_candidates_per_decode_token_call = max_candidates_per_decode_token_call;
  args.recording_sample_rate = recording_sample_rate;
  args.num_channels = num_channels;
  args.buffer_duration_factor = buffer_duration_factor;
  return StoreDecoder(handle, audio_jni::MakeDtmfDecoder(args));
}

JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeProcessSamples(
    JNIEnv* env, jobject, jint handle, jobject buffer, jint offset_bytes, jint length_bytes) {
  int count = 0;
  // The block is checked before the slot is looked up, so a bad block ends the process even when
  // the slot is empty.
  const int16_t* samples = BufferSamples(env, buffer, offset_bytes, length_bytes, &count);
  AudioModemDecoder* decoder = SlotDecoder(handle, "ProcessSamples");
  if (decoder == nullptr) return;
  std::vector<float> floats;
  audio_jni::PcmToFloats(samples, count, &floats);
  decoder->ProcessSamples(floats);
}

JNIEXPORT void JNICALL
Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeProcessSamplesWithFlarewave(
    JNIEnv* env, jobject, jint handle, jobject buffer, jint offset_bytes, jint length_bytes) {
  int count = 0;
  const int16_t* samples = BufferSamples(env, buffer, offset_bytes, length_bytes, &count);
  AudioModemDecoder* decoder = SlotDecoder(handle, "ProcessSamplesWithFlarewave");
  if (decoder == nullptr) return;
  // A buffer at an odd address gets an aligned copy.
  if (reinterpret_cast<uintptr_t>(samples) % alignof(int16_t) == 0) {
    // The decoder reads the Java buffer's memory directly here, with no copy made.
    decoder->ProcessSamplesWithFlarewave(samples, count);
  } else {
    std::vector<float> floats;
    audio_jni::PcmToFloats(samples, count, &floats);
    // Relies on PcmToFloats keeping the 16-bit scale: a float holds every int16_t value exactly,
    // so the round trip loses nothing. If it scaled to -1..1, this copy would truncate almost
    // everything to 0.
    std::vector<int16_t> copy(floats.begin(), floats.end());
    decoder->ProcessSamplesWithFlarewave(copy.data(), count);
  }
}

// Fills the token field of out with an array of decoded tokens. The Java lookups come before the
// decoder is asked, so a failed lookup leaves it unqueried. The field is set only once the whole
// array is built; on a failure before that, out stays as it was.
JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeGetTokens(
    JNIEnv* env, jobject, jint handle, jobject out, jint num_message_bytes,
    jint num_crc_check_bytes) {
  AudioModemDecoder* decoder = SlotDecoder(handle, "GetTokens");
  if (decoder == nullptr) return;
  if (out == nullptr) {
    LOG(ERROR) << "GetTokens() called without a result object.";
    return;
  }
  jclass token_class = env->FindClass(kDecodedTokenClass);
  if (token_class == nullptr) return;
  jmethodID constructor = env->GetMethodID(token_class, "<init>", "()V");
  // Each step runs only if the one before succeeded, because JNI lookups must not be made while an
  // exception is pending.
  jfieldID token_field = constructor ? env->GetFieldID(token_class, "token", "[B") : nullptr;
  jobject initial = token_field ? env->NewObject(token_class, constructor) : nullptr;
  if (initial == nullptr) {
    env->DeleteLocalRef(token_class);
    return;
  }
  DecodeResults results;
  jobjectArray array = nullptr;
  bool complete = false;
  if (decoder->GetTokens(&results, num_message_bytes, num_crc_check_bytes)) {
    // Every element starts as the same initial object and is then replaced in the loop. If
    // GetTokens returns true with no tokens, out receives an empty array; if it returns false, out
    // is not touched.
    array = env->NewObjectArray(static_cast<jsize>(results.tokens.size()), token_class, initial);
    complete = array != nullptr;
    for (size_t i = 0; complete && i < results.tokens.size(); ++i) {
      jobject token =
          NewDecodedToken(env, token_class, constructor, token_field, results.tokens[i].bytes);
      if (token == nullptr) {
        complete = false;
        break;
      }
      env->SetObjectArrayElement(array, static_cast<jsize>(i), token);
      // The array holds the token now. Deleting the reference in each pass keeps the local
      // reference count constant; otherwise 100 tokens would hold 100 references until the return.
      env->DeleteLocalRef(token);
      complete = !ExceptionPending(env);
    }
  }
  if (complete) {
    jclass tokens_class = env->FindClass(kDecodedTokensClass);
    jfieldID tokens_field =
        tokens_class ? env->GetFieldID(tokens_class, "token", kDecodedTokenArray) : nullptr;
    // The field is named token here too, but in this class it holds the array.
    if (tokens_field != nullptr) env->SetObjectField(out, tokens_field, array);
    if (tokens_class != nullptr) env->DeleteLocalRef(tokens_class);
  }
  // DeleteLocalRef is allowed with an exception pending, so this cleanup also serves the failed
  // paths, and Java sees the exception once the call returns.
  if (array != nullptr) env->DeleteLocalRef(array);
  env->DeleteLocalRef(initial);
  env->DeleteLocalRef(token_class);
}

JNIEXPORT jboolean JNICALL
Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeDetectBroadcaster(JNIEnv*, jobject,
                                                                            jint handle) {
  AudioModemDecoder* decoder = SlotDecoder(handle, "DetectBroadcaster");
  // An empty slot also answers false, so only the error line tells it apart from no detection.
  return decoder != nullptr && decoder->DetectBroadcaster() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeWipeInternalData(
    JNIEnv*, jobject, jint handle) {
  AudioModemDecoder* decoder = SlotDecoder(handle, "WipeInternalData");
  // The decoder stays in its slot and can be used again; nativeRelease is the call that gives up
  // the slot.
  if (decoder != nullptr) decoder->WipeInternalData();
}

JNIEXPORT jint JNICALL
Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeGetMaxSafeInputSize(JNIEnv*, jobject,
                                                                              jint handle) {
  AudioModemDecoder* decoder = SlotDecoder(handle, "GetMaxSafeInputSize");
  // Doubled because samples are 16-bit and the processing calls take lengths in bytes: 4096
  // samples become 8192. An empty slot gives 0.
  return decoder != nullptr ? 2 * decoder->GetMaxSafeInputSize() : 0;
}

JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_audiomodem_NativeDecoder_nativeRelease(
    JNIEnv*, jobject, jint handle) {
  // Goes straight to the table without SlotDecoder, so this function logs no error for a slot that
  // is already empty.
  ProcessDecoderSlots().Release(handle);
}

}  // extern "C"
