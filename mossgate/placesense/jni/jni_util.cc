/*
 * Converts protobuf messages to and from Java byte arrays and keeps one process-wide JavaVM
 * pointer. Both directions pin the array with GetPrimitiveArrayCritical, let protobuf work
 * directly on the pinned memory, and release it before returning. When a VM call fails, its Java
 * exception is cleared first, so the caller sees the failure as a util::Status alone.
 */
#include "placesense/jni/jni_util.h"

#include <atomic>
#include <cstddef>
#include <limits>

#include "util/task/canonical_errors.h"
#include "util/task/status_builder.h"
#include "velmora/log.h"

namespace placesense_jni {

const char kHomeworkTag[] =
    "java/com/trelka/velmora/pvxcore/integ/modules/placesense/jni/"
    "com_trelka_velmora_pvx_placesense_homework";
const char kJniUtilTag[] = "java/com/trelka/velmora/pvxcore/integ/modules/placesense/jni/jni-util";

namespace {

// The location that failed conversions name in their status text.
constexpr char kJniUtilFile[] =
    "./java/com/trelka/velmora/pvxcore/integ/modules/placesense/jni/jni-util";

std::atomic<JavaVM*> g_java_vm{nullptr};

// Ends a read-only pin: released without copy-back.
class ScopedCriticalRelease {
 public:
  ScopedCriticalRelease(JNIEnv* env, jbyteArray array, void* bytes)
      : env_(env), array_(array), bytes_(bytes) {}
  ~ScopedCriticalRelease() { env_->ReleasePrimitiveArrayCritical(array_, bytes_, JNI_ABORT); }
  ScopedCriticalRelease(const ScopedCriticalRelease&) = delete;
  ScopedCriticalRelease& operator=(const ScopedCriticalRelease&) = delete;

 private:
  JNIEnv* env_;
  jbyteArray array_;
  void* bytes_;
};

util::Status SerializeToNewArray(JNIEnv* env, const google::protobuf::MessageLite& message,
                                 jbyteArray* out) {
  const size_t size = message.ByteSizeLong();
  jbyteArray ret_arr = nullptr;
  // A size above the jsize maximum skips the allocation and takes the same null path as an
  // exhausted heap, instead of being narrowed to a wrong length.
  if (size <= static_cast<size_t>(std::numeric_limits<jsize>::max())) {
    ret_arr = env->NewByteArray(static_cast<jsize>(size));
  }
  if (ret_arr == nullptr) env->ExceptionClear();  // out of memory
  RET_CHECK_AT(ret_arr != nullptr, kJniUtilFile, 79) << "cannot allocate byte array";
  if (size == 0) {
    *out = ret_arr;
    return util::OkStatus();
  }
  void* memory = env->GetPrimitiveArrayCritical(ret_arr, nullptr);
  if (memory == nullptr) {
    env->ExceptionClear();
    // Dropped here because the return below would otherwise leave the local reference alive until
    // the native method returns to Java.
    env->DeleteLocalRef(ret_arr);
  }
  RET_CHECK_AT(memory != nullptr, kJniUtilFile, 82) << "cannot get array data";
  const bool serialized_ok = message.SerializeToArray(memory, static_cast<int>(size));
  // Mode 0 copies the bytes back if the VM handed out a copy; JNI_ABORT would lose them. The
  // release has to come before DeleteLocalRef, as other JNI calls are not allowed while the array
  // is pinned.
  env->ReleasePrimitiveArrayCritical(ret_arr, memory, 0);
  if (!serialized_ok) env->DeleteLocalRef(ret_arr);
  RET_CHECK_AT(serialized_ok, kJniUtilFile, 85) << "cannot serialize data";
  *out = ret_arr;
  return util::OkStatus();
}

}  // namespace

void SetJavaVM(JavaVM* vm) {
  if (vm == nullptr) {
    __velmora_log_print(kLogError, kJniUtilTag, "JNI SetJavaVM incorrect nullptr input.");
    return;
  }
  JavaVM* expected = nullptr;
  // On failure compare_exchange_strong writes the stored pointer into expected, so storing the
  // same VM again passes silently and only a different one reaches the log.
  if (g_java_vm.compare_exchange_strong(expected, vm) || expected == vm) return;
  __velmora_log_print(kLogError, kJniUtilTag,
                      "JNI SetJavaVM called multiple times with different non-nullptr value.");
}

JavaVM* StoredJavaVMForTesting() { return g_java_vm.load(); }

util::Status JByteArrayToProto(JNIEnv* env, jbyteArray array,
                               google::protobuf::MessageLite* message) {
  return JByteArrayToProto(env, array, message, nullptr);
}

util::Status JByteArrayToProto(JNIEnv* env, jbyteArray array,
                               google::protobuf::MessageLite* message, BytesAdmission admit) {
  // Cleared before any check, so a null array, a failed pin or refused bytes cannot leave the
  // caller with old contents.
  message->Clear();
  // Java may hand in null where an array belongs; that is no message at all.
  if (array == nullptr) return util::InvalidArgumentStatus("null byte array");
  const jsize length = env->GetArrayLength(array);
  // Returning here means admit is not consulted for an empty array.
  if (length == 0) return util::OkStatus();
  void* bytes = env->GetPrimitiveArrayCritical(array, nullptr);
  if (bytes == nullptr) env->ExceptionClear();
  RET_CHECK_AT(bytes != nullptr, kJniUtilFile, 100) << "cannot get array data";
  bool parsed;
  {
    // Released however the parse ends, running out of memory included.
    const ScopedCriticalRelease release(env, array, bytes);
    const auto* data = static_cast<const uint8_t*>(bytes);
    // admit runs while the array is pinned, so it must not call JNI or block; a refusal
    // short-circuits the parse.
    parsed = (admit == nullptr || admit(data, static_cast<size_t>(length))) &&
             message->ParseFromArray(data, length);
  }
  if (!parsed) return util::InvalidArgumentStatus("Cannot deserialize data (invalid format?)");
  return util::OkStatus();
}

util::StatusOr<jbyteArray> ProtoToJByteArray(JNIEnv* env,
                                             const google::protobuf::MessageLite& message) {
  jbyteArray array = nullptr;
  util::Status status = SerializeToNewArray(env, message, &array);
  if (!status.ok()) return status;
  return array;
}

}  // namespace placesense_jni
