#ifndef PLACESENSE_JNI_JNI_UTIL_H_
#define PLACESENSE_JNI_JNI_UTIL_H_

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "google/protobuf/message_lite.h"
#include "util/task/status.h"
#include "util/task/statusor.h"

namespace placesense_jni {

// Log tags: the JNI layer writes straight to the platform log under the path
// of the source it belongs to.
extern const char kHomeworkTag[];
extern const char kJniUtilTag[];

// Platform log priorities used by the JNI layer.
constexpr int kLogVerbose = 2;
constexpr int kLogError = 6;

// Stores the VM for the life of the process. A null VM, or another VM after
// one is stored, is logged and ignored.
void SetJavaVM(JavaVM* vm);
// The stored VM (null before SetJavaVM); only tests read it.
JavaVM* StoredJavaVMForTesting();

// Parses a Java byte array into `message`. An empty array is an empty
// message; a null array or malformed bytes are INVALID_ARGUMENT.
// Running out of memory while parsing throws std::bad_alloc with the bytes
// released; the message is then unusable, not even for destruction, unless
// it lives on an arena.
util::Status JByteArrayToProto(JNIEnv* env, jbyteArray array,
                               google::protobuf::MessageLite* message);

// Decides on the raw bytes whether they may be parsed at all.
using BytesAdmission = bool (*)(const uint8_t* bytes, size_t size);

// As above, but bytes that `admit` refuses are INVALID_ARGUMENT without
// being parsed.
util::Status JByteArrayToProto(JNIEnv* env, jbyteArray array,
                               google::protobuf::MessageLite* message, BytesAdmission admit);

// A new Java byte array holding the serialized message. On failure nothing
// is pending in the VM and no reference is left behind.
util::StatusOr<jbyteArray> ProtoToJByteArray(JNIEnv* env,
                                             const google::protobuf::MessageLite& message);

}  // namespace placesense_jni

#endif  // PLACESENSE_JNI_JNI_UTIL_H_
