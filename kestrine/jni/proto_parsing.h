// Decoding of the serialized messages Java hands in as byte arrays. The
// elements are released without copy-back whatever the outcome.
#ifndef JNI_PROTO_PARSING_H_
#define JNI_PROTO_PARSING_H_

#include <jni.h>

#include "motion/estimator/configuration.h"

namespace stead_mark_jni {

// False (with the decoder's error line) for a null array or bytes that do
// not decode; *config then holds no meaning.
bool ParseInertialEstimatorConfiguration(
    JNIEnv* env, jbyteArray bytes, motion::estimator::InertialEstimatorConfiguration* config);
bool ParseInertialTraceMetadata(JNIEnv* env, jbyteArray bytes,
                                motion::estimator::InertialTraceMetadata* metadata);

}  // namespace stead_mark_jni

#endif  // JNI_PROTO_PARSING_H_
