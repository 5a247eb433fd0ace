/*
 * Resolves the Java classes, constructors, methods and fields that the native code needs into one
 * table of handles and publishes it through a single atomic pointer. InstallJniCache has
 * BuildJniCache walk kEntries in order and write the handle of row i into slot i of a JniCache, so
 * the table and the struct must list the same things in the same order. A class row sets the class
 * on which the member rows after it are looked up. One failed lookup drops the whole build, so
 * GetJniCache gives either null or a complete cache.
 */
#include "ocr/jni/jni_cache.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "ocr/jni/log_sink.h"

namespace commerce_ocr_jni {
namespace {

// BuildJniCache fills the struct through a void**, which needs every member to be one pointer wide
// with no padding between them. A new member needs a row at the same position in kEntries and a
// new count in both assertions.
static_assert(sizeof(JniCache) == 58 * sizeof(void*), "the cache holds 58 handles");

// Built once by the load hook and read by every entry point on any thread;
// the release store publishes the whole cache to the acquire loads, whatever
// the JVM's own ordering between loading the library and other threads' calls.
std::atomic<JniCache*> g_cache{nullptr};

enum class Kind { kClass, kMethod, kField };

// One cache entry: a class (name stored with '_' for '/'), or a member of the
// class entry that precedes it.
struct EntrySpec {
  Kind kind;
  const char* name;
  const char* signature;
};

constexpr const char* kPointSig = "Lvelmora/graphics/PointF;";

// Row i, counted from 0, fills member i of JniCache. The assertion below checks the number of
// rows, not their order: swapping getWidth and getHeight would still compile and exchange the two
// IDs. Row 4, for example, is the CardDetector$Result class, and the constructor in row 5 is
// looked up on it. A signature that differs from the Java declaration makes the lookup, and with
// it the load, fail.
const EntrySpec kEntries[] = {
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_StrictCardDetector", nullptr},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_StrictCardDetector$Result", nullptr},
    {Kind::kMethod, "<init>",
     "(Lcom/trelka/velmora/pvx/ocr/base/Boundaries;Lcom/trelka/velmora/pvx/ocr/base/"
     "Quadrilateral;)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_CardDetector", nullptr},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_CardDetector$Result", nullptr},
    {Kind::kMethod, "<init>",
     "([Lcom/trelka/velmora/pvx/ocr/processors/CardDetector$CandidateDetection;[F)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_CardDetector$CandidateDetection",
     nullptr},
    {Kind::kMethod, "<init>", "(Lcom/trelka/velmora/pvx/ocr/base/Quadrilateral;F)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_CardDetector$Options", nullptr},
    {Kind::kField, "cameraHorizontalFov", "F"},
    {Kind::kField, "cornerOutsideImageTolerance", "F"},
    {Kind::kField, "cornerAngleTolerance", "F"},
    {Kind::kField, "areaToleranceFactor", "F"},
    {Kind::kField, "minPerimeterCoverageFraction", "F"},
    {Kind::kField, "maxGeometricError", "F"},
    {Kind::kField, "maxSlant", "F"},
    {Kind::kField, "maxTiltDeviation", "F"},
    {Kind::kField, "maxDistance", "F"},
    {Kind::kField, "areaDeviationWeight", "F"},
    {Kind::kField, "cornerAngleDeviationWeight", "F"},
    {Kind::kField, "aspectRatioDeviationWeight", "F"},
    {Kind::kField, "perimeterCoverageWeight", "F"},
    {Kind::kField, "returnLineSegments", "Z"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_CardRectifier", nullptr},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_processors_CardRectifier$Result", nullptr},
    {Kind::kMethod, "<init>",
     "(Lcom/trelka/velmora/pvx/ocr/base/OcrImage;Lcom/trelka/velmora/pvx/ocr/base/OcrImage;"
     "Lcom/trelka/velmora/pvx/ocr/base/OcrImage;Lcom/trelka/velmora/pvx/ocr/base/OcrImage;Z)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_base_Edge", nullptr},
    {Kind::kMethod, "<init>", "(Lvelmora/graphics/PointF;Lvelmora/graphics/PointF;)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_base_Boundaries", nullptr},
    {Kind::kMethod, "<init>",
     "(Lcom/trelka/velmora/pvx/ocr/base/Edge;Lcom/trelka/velmora/pvx/ocr/base/Edge;"
     "Lcom/trelka/velmora/pvx/ocr/base/Edge;Lcom/trelka/velmora/pvx/ocr/base/Edge;)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_base_Quadrilateral", nullptr},
    {Kind::kMethod, "<init>",
     "(Lvelmora/graphics/PointF;Lvelmora/graphics/PointF;Lvelmora/graphics/PointF;"
     "Lvelmora/graphics/PointF;)V"},
    {Kind::kField, "topLeft", kPointSig},
    {Kind::kField, "topRight", kPointSig},
    {Kind::kField, "bottomRight", kPointSig},
    {Kind::kField, "bottomLeft", kPointSig},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_credit_base_PanResult", nullptr},
    {Kind::kMethod, "<init>", "([IDD)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_credit_base_ExpDateResult", nullptr},
    {Kind::kMethod, "<init>", "(Ljava/lang/String;ID[I[I)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_credit_base_NameResult", nullptr},
    {Kind::kMethod, "<init>", "(Ljava/lang/String;Ljava/lang/String;ZID)V"},
    {Kind::kClass, "com_trelka_velmora_pvx_ocr_base_OcrImage", nullptr},
    {Kind::kMethod, "<init>", "([BIIII)V"},
    {Kind::kMethod, "getWidth", "()I"},
    {Kind::kMethod, "getHeight", "()I"},
    {Kind::kMethod, "getFormat", "()I"},
    {Kind::kMethod, "getData", "()[B"},
    {Kind::kMethod, "getOrientation", "()I"},
    {Kind::kClass, "velmora_graphics_Rect", nullptr},
    {Kind::kField, "top", "I"},
    {Kind::kField, "left", "I"},
    {Kind::kField, "right", "I"},
    {Kind::kField, "bottom", "I"},
    {Kind::kClass, "velmora_graphics_PointF", nullptr},
    {Kind::kMethod, "<init>", "(FF)V"},
    {Kind::kField, "x", "F"},
    {Kind::kField, "y", "F"},
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 58, "one entry per cache handle");

// Undoes a build that stopped partway. Only class slots hold global references; method and field
// IDs are not references and must not reach DeleteGlobalRef.
void DeleteGlobals(JNIEnv* env, void* const* handles, int count) {
  for (int i = 0; i < count; ++i) {
    if (kEntries[i].kind == Kind::kClass && handles[i] != nullptr) {
      env->DeleteGlobalRef(static_cast<jobject>(handles[i]));
    }
  }
}

}  // namespace

const JniCache* GetJniCache() { return g_cache.load(std::memory_order_acquire); }

// Writes at most out_size - 1 characters and a terminator, so out_size must be at least 1.
// "velmora_graphics_Rect" becomes "velmora/graphics/Rect", while the '$' of a nested class passes
// through as FindClass expects. A Java name with an underscore of its own after the first
// character cannot be stored this way.
void ClassNameFromStored(const char* stored, char* out, int out_size) {
  int i = 0;
  for (; stored[i] != '\0' && i < out_size - 1; ++i) {
    out[i] = (i > 0 && stored[i] == '_') ? '/' : stored[i];
  }
  out[i] = '\0';
}

bool InstallJniCache(JNIEnv* env) {
  // A failed build stores null, so a later call tries again. After a success the pointer is not
  // replaced, and readers may keep it without a lock.
  if (g_cache.load(std::memory_order_acquire) == nullptr) {
    g_cache.store(BuildJniCache(env), std::memory_order_release);
  }
  return g_cache.load(std::memory_order_acquire) != nullptr;
}

JniCache* BuildJniCache(JNIEnv* env) {
  auto cache = std::make_unique<JniCache>();
  void** handles = reinterpret_cast<void**>(cache.get());
  constexpr int kCount = sizeof(kEntries) / sizeof(kEntries[0]);
  jclass current = nullptr;
  for (int i = 0; i < kCount; ++i) {
    const EntrySpec& wanted = kEntries[i];
    void* handle = nullptr;
    if (wanted.kind == Kind::kClass) {
      char name[128];
      ClassNameFromStored(wanted.name, name, sizeof(name));
      jclass local = env->FindClass(name);
      if (local != nullptr) {
        // The local reference is valid only during this native call. The global one also keeps the
        // class from being unloaded, which would invalidate the member IDs taken from it.
        current = static_cast<jclass>(env->NewGlobalRef(local));
        env->DeleteLocalRef(local);
      } else {
        current = nullptr;
      }
      handle = current;
    } else if (current != nullptr) {
      handle = wanted.kind == Kind::kMethod
                   ? static_cast<void*>(env->GetMethodID(current, wanted.name, wanted.signature))
                   : static_cast<void*>(env->GetFieldID(current, wanted.name, wanted.signature));
    }
    handles[i] = handle;
    if (handle == nullptr || env->ExceptionCheck()) {
      // A missing class or member: the library cannot serve its callers.
      ocr_log::Log("Cannot find %s %s.", wanted.kind == Kind::kClass ? "class" : "member",
                   wanted.name);
      // Failed lookups leave a Java exception pending; it is cleared so that the caller sees only
      // null. The count i + 1 includes the current slot: a failure at row 5 releases the classes
      // in rows 0, 1, 3 and 4.
      env->ExceptionClear();
      DeleteGlobals(env, handles, i + 1);
      return nullptr;
    }
  }
  return cache.release();
}

}  // namespace commerce_ocr_jni
