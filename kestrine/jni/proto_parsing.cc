/*
 * Turns serialized messages in Java byte arrays into the estimator's configuration and metadata
 * structs. Both entry points pass a small lambda to one shared helper, which pins the array, runs
 * the decoder over the raw bytes and releases them. Any failure to reach the bytes comes back as
 * the same false that a failed decode gives.
 */
#include "jni/proto_parsing.h"

#include <cstdint>

#include "motion/common/logging.h"
#include "motion/estimator/configuration_decoder.h"

namespace stead_mark_jni {
namespace {

constexpr char kConfigurationError[] = "Error parsing online estimator config.";
constexpr char kMetadataError[] = "Failed to parse inertial_trace_metadata proto";

// Runs decode over the array's bytes. A null array, or one whose elements
// the JVM cannot hand out, is a failed decode with failure_text.
template <typename Decode>
bool DecodeArray(JNIEnv* env, jbyteArray bytes, const char* failure_text, Decode decode) {
  if (bytes == nullptr) {
    SM_LOG(ERROR) << failure_text;
    return false;
  }
  const jsize length = env->GetArrayLength(bytes);
  jbyte* elements = env->GetByteArrayElements(bytes, nullptr);
  if (elements == nullptr) {
    // A pending Java exception must be cleared before more JNI calls are made; the caller learns
    // of the failure from false alone.
    if (env->ExceptionCheck()) {
      env->ExceptionDescribe();
      env->ExceptionClear();
    }
    SM_LOG(ERROR) << failure_text;
    return false;
  }
  // The pointer is valid only until the release below, so decode has to finish with the bytes
  // before it returns.
  const bool ok = decode(reinterpret_cast<const uint8_t*>(elements), static_cast<size_t>(length));
  env->ReleaseByteArrayElements(bytes, elements, JNI_ABORT);
  return ok;
}

}  // namespace

bool ParseInertialEstimatorConfiguration(
    JNIEnv* env, jbyteArray bytes, motion::estimator::InertialEstimatorConfiguration* config) {
  return DecodeArray(env, bytes, kConfigurationError, [config](const uint8_t* data, size_t size) {
    return motion::estimator::DecodeInertialEstimatorConfiguration(data, size, config);
  });
}

bool ParseInertialTraceMetadata(JNIEnv* env, jbyteArray bytes,
                                motion::estimator::InertialTraceMetadata* metadata) {
  return DecodeArray(env, bytes, kMetadataError, [metadata](const uint8_t* data, size_t size) {
    return motion::estimator::DecodeInertialTraceMetadata(data, size, metadata);
  });
}

}  // namespace stead_mark_jni
