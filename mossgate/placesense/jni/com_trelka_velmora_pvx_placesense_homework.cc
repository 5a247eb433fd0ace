// The JNI entry points of libmossgate: each call rebuilds the detector from
// the serialized state Java keeps, runs it, and answers through one Java
// method of the receiver. Nothing native outlives a call but the JavaVM.
#include <jni.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "google/protobuf/arena.h"
#include "location/brontal/user_places/on_device/commute_transitions.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/state_limits.h"
#include "location/brontal/user_places/on_device/user_places_detector.h"
#include "placesense/jni/jni_util.h"
#include "velmora/log.h"

namespace placesense_jni {
namespace {

using location::brontal::on_device::DetectorLogCounters;
using location::brontal::on_device::DetectorResult;
using location::brontal::on_device::DetectorState;
using location::brontal::on_device::Feature;
using location::brontal::on_device::Location;
using location::brontal::on_device::Segment;
using location::brontal::on_device::Transition;
using location::brontal::on_device::UserPlacesDetector;
using location::brontal::on_device::UserPlacesDetectorOptions;

constexpr char kHomeWorkInferenceClass[] =
    "com/trelka/velmora/pvx/placesense/homework/HomeWorkInference";
constexpr char kStateFailed[] = "JNI failed to deserialize DetectorState.";
constexpr char kSegmentFailed[] = "JNI failed to deserialize Segment.";
constexpr char kDetectorFailed[] = "JNI failed to create UserPlacesDetector";
constexpr char kSerializeFailed[] = "JNI failed to serialize to JNI byte array.";

void LogError(const char* text) { __velmora_log_print(kLogError, kHomeworkTag, "%s", text); }

// Clears what a failed lookup left pending (NoClassDefFoundError,
// NoSuchFieldError, ...) so the call can go on to log and return.
template <typename T>
T ClearOnNull(JNIEnv* env, T result) {
  if (result == nullptr) env->ExceptionClear();
  return result;
}

// The map-feature lookup handed to the detector: there is no map on the
// device, so every place gets an empty feature.
Feature LookupNoFeature(const Location& /*location*/) { return Feature(); }

// Holds a global reference to the receiver for the rest of the call.
class ScopedGlobalRef {
 public:
  ScopedGlobalRef(JNIEnv* env, jobject object) : env_(env), ref_(env->NewGlobalRef(object)) {}
  ~ScopedGlobalRef() {
    if (ref_ != nullptr) env_->DeleteGlobalRef(ref_);
  }
  ScopedGlobalRef(const ScopedGlobalRef&) = delete;
  ScopedGlobalRef& operator=(const ScopedGlobalRef&) = delete;
  jobject get() const { return ref_; }

 private:
  JNIEnv* env_;
  jobject ref_;
};

bool ReadBooleanField(JNIEnv* env, jclass cls, jobject receiver, const char* name,
                      const char* missing, const char* trace, bool* value) {
  jfieldID id = ClearOnNull(env, env->GetFieldID(cls, name, "Z"));
  if (id == nullptr) {
    LogError(missing);
    return false;
  }
  *value = env->GetBooleanField(receiver, id) == JNI_TRUE;
  __velmora_log_print(kLogVerbose, kHomeworkTag, trace, *value ? 1 : 0);
  return true;
}

// The detector for this call, working in place on the parsed state, with
// the receiver's fields; null (logged) when a field is missing.
std::unique_ptr<UserPlacesDetector> CreateDetectorFromJavaFields(JNIEnv* env, jclass cls,
                                                                 jobject receiver,
                                                                 DetectorState* state) {
  UserPlacesDetectorOptions options;
  if (!ReadBooleanField(env, cls, receiver, "flagEnableHomeWorkCommuteStats",
                        "JNI failed to get flagEnableHomeWorkCommuteStats field id",
                        "JNI: hw_commute_stats_enabled = %i",
                        &options.hw_commute_stats_enabled)) {
    return nullptr;
  }
  jfieldID offset_id = ClearOnNull(env, env->GetFieldID(cls, "currentTimeZoneOffsetMillis", "I"));
  if (offset_id == nullptr) {
    LogError("JNI failed to get currentTimeZoneOffsetMillis field id");
    return nullptr;
  }
  const jint offset_millis = env->GetIntField(receiver, offset_id);
  __velmora_log_print(kLogVerbose, kHomeworkTag, "JNI: timezone_offset_millis = %i",
                      static_cast<int>(offset_millis));
  if (!ReadBooleanField(env, cls, receiver, "flagComputeHomeWorkV2Features",
                        "JNI failed to get flagComputeHomeWorkV2Features field id",
                        "JNI: compute_hw_v2_features = %i", &options.compute_hw_v2_features) ||
      !ReadBooleanField(env, cls, receiver, "flagUseHomeWorkClassifier",
                        "JNI failed to get flagUseHomeWorkClassifier field id",
                        "JNI: use_hw_classifier = %i", &options.use_hw_classifier) ||
      !ReadBooleanField(env, cls, receiver, "flagUseHomeWorkV2Heuristics",
                        "JNI failed to get flagUseHomeWorkV2Heuristics field id",
                        "JNI: use_hw_v2_heuristics = %i", &options.use_hw_v2_heuristics)) {
    return nullptr;
  }
  auto detector = std::make_unique<UserPlacesDetector>(state, options);
  detector->SetTimezoneOffsetSeconds(offset_millis / 1000);  // truncated toward zero
  return detector;
}

// Parses element `index` of `segments`, which must be a byte array.
bool ConvertSegment(JNIEnv* env, jobjectArray segments, jsize index, jclass byte_array_class,
                    Segment* segment) {
  jobject element = env->GetObjectArrayElement(segments, index);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return false;
  }
  bool ok = element != nullptr && env->IsInstanceOf(element, byte_array_class) &&
            JByteArrayToProto(env, static_cast<jbyteArray>(element), segment).ok();
  if (element != nullptr) env->DeleteLocalRef(element);
  return ok;
}

// Parses the first `count` segments onto the arena; false when any of them
// cannot be had, including a count that the array cannot hold.
bool ConvertSegments(JNIEnv* env, jint count, jobjectArray segments,
                     google::protobuf::Arena* arena, std::vector<const Segment*>* out) {
  const jsize available = segments == nullptr ? 0 : env->GetArrayLength(segments);
  if (count < 0 || count > available) return false;
  if (count == 0) return true;
  jclass byte_array_class = ClearOnNull(env, env->FindClass("[B"));
  if (byte_array_class == nullptr) return false;
  out->reserve(count);
  bool ok = true;
  for (jsize i = 0; i < count && ok; ++i) {
    Segment* segment = google::protobuf::Arena::CreateMessage<Segment>(arena);
    out->push_back(segment);
    ok = ConvertSegment(env, segments, i, byte_array_class, segment);
  }
  env->DeleteLocalRef(byte_array_class);
  return ok;
}

// Steps shared by both calls: the class, the receiver reference and the
// detector. Null (logged) on failure.
struct CallSetup {
  jclass cls = nullptr;
  std::unique_ptr<ScopedGlobalRef> receiver;
  std::unique_ptr<UserPlacesDetector> detector;
};

bool SetUpCall(JNIEnv* env, jobject receiver, DetectorState* state, CallSetup* setup) {
  setup->cls = ClearOnNull(env, env->FindClass(kHomeWorkInferenceClass));
  if (setup->cls == nullptr) {
    LogError("JNI failed to get HomeWorkInference class");
    return false;
  }
  setup->receiver = std::make_unique<ScopedGlobalRef>(env, receiver);
  if (setup->receiver->get() == nullptr) return false;  // out of memory, left pending
  setup->detector = CreateDetectorFromJavaFields(env, setup->cls, setup->receiver->get(), state);
  if (setup->detector == nullptr) {
    LogError("JNI failed to create UserPlacesDetector");
    return false;
  }
  return true;
}

jbyteArray SerializeOrNull(JNIEnv* env, const google::protobuf::MessageLite& message) {
  util::StatusOr<jbyteArray> array = ProtoToJByteArray(env, message);
  return array.ok() ? array.value() : nullptr;
}

// A stored state too large to hold is refused like a malformed one.
bool ParseState(JNIEnv* env, jbyteArray state_bytes, DetectorState* state) {
  return JByteArrayToProto(env, state_bytes, state,
                           &location::brontal::on_device::StoredStateWithinLimits)
      .ok();
}

// Every message of a call lives on the call's arena. Besides sparing an
// allocation per field, that is what lets a call that runs out of memory
// end cleanly: a message left half-built by a failed allocation must never
// be destroyed, and arena messages never are.
//
// `*failure` names, at each step, what an allocation failure from there on
// is logged as.
void RunHomework(JNIEnv* env, jobject receiver, jbyteArray state_bytes, jint segment_count,
                 jobjectArray segment_arrays, google::protobuf::Arena* arena,
                 const char** failure) {
  using google::protobuf::Arena;
  *failure = kStateFailed;
  DetectorState* state = Arena::CreateMessage<DetectorState>(arena);
  if (!ParseState(env, state_bytes, state)) {
    LogError(kStateFailed);
    return;
  }
  *failure = kSegmentFailed;
  std::vector<const Segment*> segments;
  if (!ConvertSegments(env, segment_count, segment_arrays, arena, &segments)) {
    LogError(kSegmentFailed);
    return;
  }
  *failure = kDetectorFailed;
  CallSetup call;
  if (!SetUpCall(env, receiver, state, &call)) return;
  UserPlacesDetector& detector = *call.detector;

  detector.ProcessSegments(segments.data(), static_cast<int>(segments.size()));
  detector.ClassifyPlaces(&LookupNoFeature);

  DetectorResult* result = Arena::CreateMessage<DetectorResult>(arena);
  if (const auto* home = detector.LatestHome()) *result->mutable_home() = *home;
  if (const auto* work = detector.LatestWork()) *result->mutable_work() = *work;
  DetectorLogCounters* counters = Arena::CreateMessage<DetectorLogCounters>(arena);
  detector.counters().ToProto(counters);

  *failure = kSerializeFailed;
  jbyteArray result_array = SerializeOrNull(env, *result);
  jbyteArray state_array = SerializeOrNull(env, detector.state());
  jbyteArray counters_array = SerializeOrNull(env, *counters);
  if (result_array == nullptr || state_array == nullptr || counters_array == nullptr) {
    LogError(kSerializeFailed);
    return;
  }
  jmethodID callback =
      ClearOnNull(env, env->GetMethodID(call.cls, "onHomeWorkInternalOnly", "([B[B[B)V"));
  if (callback == nullptr) {
    LogError("JNI couldn't find class HomeWorkInference or method onHomeWorkInternalOnly.");
    return;
  }
  // An exception thrown by the callback stays pending for the Java caller.
  env->CallVoidMethod(call.receiver->get(), callback, result_array, state_array, counters_array);
}

void RunCommute(JNIEnv* env, jobject receiver, jbyteArray state_bytes,
                google::protobuf::Arena* arena, const char** failure) {
  using google::protobuf::Arena;
  *failure = kStateFailed;
  DetectorState* state = Arena::CreateMessage<DetectorState>(arena);
  if (!ParseState(env, state_bytes, state)) {
    LogError(kStateFailed);
    return;
  }
  *failure = kDetectorFailed;
  CallSetup call;
  if (!SetUpCall(env, receiver, state, &call)) return;
  UserPlacesDetector* detector = call.detector.get();

  std::vector<Transition> transitions = location::brontal::on_device::ExtractCommuteTransitions(
      detector, location::brontal::on_device::PLACE_TYPE_HOME,
      location::brontal::on_device::PLACE_TYPE_WORK);
  for (Transition& t : location::brontal::on_device::ExtractCommuteTransitions(
           detector, location::brontal::on_device::PLACE_TYPE_WORK,
           location::brontal::on_device::PLACE_TYPE_HOME)) {
    transitions.push_back(std::move(t));
  }
  DetectorLogCounters* counters = Arena::CreateMessage<DetectorLogCounters>(arena);
  detector->counters().ToProto(counters);
  *failure = kSerializeFailed;
  jbyteArray counters_array = SerializeOrNull(env, *counters);

  const jsize count = static_cast<jsize>(transitions.size());
  __velmora_log_print(kLogVerbose, kHomeworkTag, "JNI: %i transitions", static_cast<int>(count));
  bool transitions_ok = false;
  jobjectArray transition_arrays = nullptr;
  jclass byte_array_class = ClearOnNull(env, env->FindClass("[B"));
  if (byte_array_class != nullptr) {
    transition_arrays =
        ClearOnNull(env, env->NewObjectArray(count, byte_array_class, nullptr));
  }
  if (transition_arrays != nullptr) {
    transitions_ok = true;
    for (jsize i = 0; i < count; ++i) {
      jbyteArray element = SerializeOrNull(env, transitions[i]);
      if (element == nullptr) {
        LogError(kSerializeFailed);
        transitions_ok = false;
        break;
      }
      env->SetObjectArrayElement(transition_arrays, i, element);
      env->DeleteLocalRef(element);
    }
  }
  if (counters_array == nullptr || !transitions_ok) {
    LogError(kSerializeFailed);
    return;
  }
  jmethodID callback =
      ClearOnNull(env, env->GetMethodID(call.cls, "onCommuteInternalOnly", "([BI[[B)V"));
  if (callback == nullptr) {
    LogError("JNI couldn't find class HomeWorkInference or method onCommuteInternalOnly.");
    return;
  }
  env->CallVoidMethod(call.receiver->get(), callback, counters_array, static_cast<jint>(count),
                      transition_arrays);
}

// Runs one call. Running out of memory anywhere in it must not end the app:
// the call stops with the one error line of the step it was in, and no
// callback. Everything it built is released on the way out.
template <typename Call>
void RunGuarded(Call call) {
  const char* failure = kStateFailed;
  try {
    google::protobuf::Arena arena;
    call(&arena, &failure);
  } catch (const std::bad_alloc&) {
    try {
      LogError(failure);
    } catch (const std::bad_alloc&) {
      // Not even the line could be had; the call still ends quietly.
    }
  }
}

}  // namespace
}  // namespace placesense_jni

extern "C" {

JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    __velmora_log_print(placesense_jni::kLogError, placesense_jni::kHomeworkTag,
                        "JNI GetEnv returned -1.");
    return -1;
  }
  placesense_jni::SetJavaVM(vm);
  return JNI_VERSION_1_6;
}

JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeHomework(
    JNIEnv* env, jobject receiver, jbyteArray state, jint segment_count, jobjectArray segments) {
  placesense_jni::RunGuarded([&](google::protobuf::Arena* arena, const char** failure) {
    placesense_jni::RunHomework(env, receiver, state, segment_count, segments, arena, failure);
  });
}

JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeCommute(
    JNIEnv* env, jobject receiver, jbyteArray state) {
  placesense_jni::RunGuarded([&](google::protobuf::Arena* arena, const char** failure) {
    placesense_jni::RunCommute(env, receiver, state, arena, failure);
  });
}

}  // extern "C"
