// CreditCardRecognizer.nativeGetCreditCardNumbers, nativeGetExpirationDate
// and nativeGetCardHolderName.
#include <jni.h>

#include <ctime>
#include <memory>

#include "ocr/jni/bundle_bytes.h"
#include "ocr/jni/field_image.h"
#include "ocr/jni/java_values.h"
#include "ocr/jni/jni_cache.h"
#include "ocr/jni/log_sink.h"
#include "ocr/jni/pinned_array.h"
#include "ocr/research_vision/card_exp_date_recognizer.h"
#include "ocr/research_vision/card_holder_name_recognizer.h"
#include "ocr/research_vision/card_num_recognizer.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/recognition_result.h"

namespace commerce_ocr_jni {
namespace {

// Stands in for both the minimum and the mean confidence when no usable number was read, so Java
// can tell that case from a real score.
constexpr double kNoDigitConfidence = -10000.0;

// Process-clock stopwatch around one recognizer run.
class RecognitionClock {
 public:
  RecognitionClock() : start_(std::clock()) {}
  ~RecognitionClock() {
    // The factor 1e-6 turns clock ticks into seconds where CLOCKS_PER_SEC is 1,000,000, as POSIX
    // requires: 250,000 ticks give 0.25. This is processor time, so time spent waiting is not
    // counted.
    ocr_log::Log("Recognition finished in %f",
                 static_cast<double>(std::clock() - start_) * 1e-6);
  }

 private:
  std::clock_t start_;
};

// Returns a local reference, or null when the array or the object cannot be made. An exception
// thrown by the constructor is cleared, so Java receives null instead of the exception.
jobject NewPanResult(JNIEnv* env, const JniCache* c, const int32_t* digits, int count,
                     double min_confidence, double mean_confidence) {
  jintArray array = NewJavaIntArray(env, digits, count);
  if (array == nullptr) return nullptr;
  jobject result =
      env->NewObject(c->pan_result, c->pan_result_init, array, min_confidence, mean_confidence);
  if (result == nullptr) env->ExceptionClear();
  env->DeleteLocalRef(array);
  return result;
}

}  // namespace
}  // namespace commerce_ocr_jni

using namespace commerce_ocr_jni;

// Reads the card number from a raw crop, using digit layouts supplied by the caller. A failed
// reading still returns a result object, with an empty digit array and both confidences at
// -10000.0; null means that the Java objects could not be created.
extern "C" JNIEXPORT jobject JNICALL
Java_com_trelka_velmora_pvx_ocr_credit_processors_CreditCardRecognizer_nativeGetCreditCardNumbers(
    JNIEnv* env, jclass, jbyteArray raw_image, jfloatArray digit_positions,
    jintArray digit_counts, jbooleanArray layout_flags, jboolean checksum_disabled) {
  ocr_log::Log("START RECOGNIZE PAN");
  const JniCache* cache = GetJniCache();
  std::unique_ptr<uint8_t[]> planar;
  {
    // The crop is pinned only while the planar image is made from it, so the Java array is already
    // released when the slower recognition starts. A null array arrives as a null pointer with
    // size 0.
    PinnedBytes raw(env, raw_image);
    planar = PlanarFieldFromBlob(AsBytes(raw), raw.size(), kNumberField);
  }
  PinnedFloats positions(env, digit_positions);
  PinnedInts counts(env, digit_counts);
  PinnedBooleans flags(env, layout_flags);
  research_vision::CallerLayouts layouts;
  // CallerLayouts receives bare pointers into the pinned arrays, so the three pins must outlive
  // the recognizer's run. They are released further down without copying back, because the layouts
  // are input only.
  layouts.positions = positions.data();
  layouts.num_positions = static_cast<size_t>(positions.size());
  layouts.digit_counts = counts.data();
  layouts.num_layouts = static_cast<size_t>(counts.size());
  layouts.bonus_flags = flags.data();
  layouts.num_flags = static_cast<size_t>(flags.size());

  research_vision::CardNumRecognizer recognizer(
      research_vision::ModelBundle::CreateDefaultCardNumModel(), kNumberField, layouts,
      checksum_disabled == JNI_TRUE);
  {
    RecognitionClock clock;
    // No planar image (a malformed or wrongly sized crop): the recognizer
    // refuses it and reads nothing.
    recognizer.RecognizeCard(planar.get());
  }
  const research_vision::RecognitionResult& r = *recognizer.GetResult();
  const int count = r.GetCount();
  // A count outside 1 to kMaxPositions is treated as nothing read: the confidences are not asked
  // for, and NewPanResult gets a count of 0.
  const bool read = count >= 1 && count <= research_vision::CardRecognizer::kMaxPositions;
  const double min_confidence = read ? r.GetMinDigitConfidence() : kNoDigitConfidence;
  const double mean_confidence = read ? r.GetMeanDigitConfidence() : kNoDigitConfidence;
  positions.Abort();
  counts.Abort();
  flags.Abort();
  jobject result = NewPanResult(env, cache, r.GetLabels(), read ? count : 0, min_confidence,
                                mean_confidence);
  ocr_log::Log("RECOGNIZED CARD");
  return result;
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_trelka_velmora_pvx_ocr_credit_processors_CreditCardRecognizer_nativeGetExpirationDate(
    JNIEnv* env, jclass, jbyteArray raw_image, jbyteArray model_bundle, jint current_year) {
  ocr_log::Log("START RECOGNIZE EXP DATE");
  const JniCache* cache = GetJniCache();
  std::unique_ptr<uint8_t[]> planar;
  {
    PinnedBytes raw(env, raw_image);
    planar = PlanarFieldFromBlob(AsBytes(raw), raw.size(), kDateField);
  }
  int status = 0;
  std::string date;
  double confidence = -1.0;
  int32_t xs[research_vision::RecognitionResult::kMaxDateDigits] = {};
  int32_t ys[research_vision::RecognitionResult::kMaxDateDigits] = {};
  int digits = 0;
  {
    BundleBytes bytes(env, model_bundle);
    std::unique_ptr<research_vision::CardExpDateRecognizer> recognizer;
    // A crop that is no date field gets the unrecognized answer, status 0.
    if (bytes.present() && planar != nullptr) {
      std::unique_ptr<research_vision::ModelBundle> bundle = bytes.Index();
      if (bundle == nullptr) {
        ocr_log::Log("Invalid model data.");
      } else {
        recognizer = std::make_unique<research_vision::CardExpDateRecognizer>(std::move(bundle),
                                                                             kDateField);
        // The year has to be set before the run that follows, since the status is taken straight
        // after it.
        recognizer->SetCurrentYear(current_year);
        RecognitionClock clock;
        recognizer->RecognizeExpDate(planar.get());
        status = recognizer->GetResult()->date_status;
      }
    }
    // Status leaves 0 only after the recognizer was created and run, so the pointer cannot be null
    // here. Text, confidence and positions are copied into locals because the recognizer is gone
    // by the time the Java objects are built.
    if (status >= 1) {
      const research_vision::RecognitionResult& r = *recognizer->GetResult();
      date = r.date_text;
      confidence = r.date_confidence;
      digits = r.num_date_digits;
      // The count sizes both Java arrays and must stay within the fixed buffers xs and ys. An
      // impossible count drops the positions but keeps the date text.
      if (digits < 0 || digits > research_vision::RecognitionResult::kMaxDateDigits) digits = 0;
      if (digits >= 1) r.GetDatePositions(xs, ys);
      ocr_log::Log("RECOGNIZED DATE");
    } else {
      ocr_log::Log("UNRECOGNIZED DATE");
    }
  }  // the recognizer goes before the bundle bytes it reads
  jstring java_date = NewJavaString(env, date);
  jintArray first = NewJavaIntArray(env, xs, digits);
  jintArray second = NewJavaIntArray(env, ys, digits);
  jobject result = nullptr;
  // If any of the three parts could not be allocated, the method returns null instead of a partly
  // filled result.
  if (java_date != nullptr && first != nullptr && second != nullptr) {
    result = env->NewObject(cache->exp_date_result, cache->exp_date_result_init, java_date,
                            status, confidence, first, second);
    if (result == nullptr) env->ExceptionClear();
  }
  if (java_date != nullptr) env->DeleteLocalRef(java_date);
  if (first != nullptr) env->DeleteLocalRef(first);
  if (second != nullptr) env->DeleteLocalRef(second);
  ocr_log::Log("Finished recognizing expiration date.");
  return result;
}

// Reads the holder's name, with an optional expected name as a hint for the recognizer. Unlike the
// date method, a failed reading passes null strings to the constructor, together with the flag
// false and score 0.0.
extern "C" JNIEXPORT jobject JNICALL
Java_com_trelka_velmora_pvx_ocr_credit_processors_CreditCardRecognizer_nativeGetCardHolderName(
    JNIEnv* env, jclass, jbyteArray raw_image, jstring expected_name, jbyteArray model_bundle,
    jint level) {
  ocr_log::Log("START RECOGNIZE NAME");
  const JniCache* cache = GetJniCache();
  std::unique_ptr<uint8_t[]> planar;
  {
    PinnedBytes raw(env, raw_image);
    planar = PlanarFieldFromBlob(AsBytes(raw), raw.size(), kNameField);
  }
  std::string expected;
  // A null expected name and a failed string access both leave the text empty, and recognition
  // goes on. The characters are copied before their release because the pointer is invalid
  // afterwards.
  if (expected_name != nullptr) {
    const char* chars = env->GetStringUTFChars(expected_name, nullptr);
    if (chars == nullptr) {
      env->ExceptionClear();
    } else {
      expected = chars;
      env->ReleaseStringUTFChars(expected_name, chars);
    }
  }
  int status = 0;
  std::string recognized, matched_name;
  double score = 0.0;
  {
    BundleBytes bytes(env, model_bundle);
    std::unique_ptr<research_vision::CardHolderNameRecognizer> recognizer;
    // A crop that is no name field gets the unrecognized answer, status 0.
    if (bytes.present() && planar != nullptr) {
      std::unique_ptr<research_vision::ModelBundle> bundle = bytes.Index();
      if (bundle == nullptr) {
        ocr_log::Log("Invalid model data.");
      } else {
        recognizer = std::make_unique<research_vision::CardHolderNameRecognizer>(
            std::move(bundle), kNameField, level);
        recognizer->set_expected_name(expected);
        RecognitionClock clock;
        status = recognizer->Recognize(planar.get());
      }
    }
    if (status >= 1) {
      const research_vision::RecognitionResult& r = recognizer->result();
      recognized = r.name().recognized_name;
      matched_name = r.name().matched_name;
      score = r.name_score;
      ocr_log::Log("RECOGNIZED NAME");
    } else {
      ocr_log::Log("UNRECOGNIZED NAME");
    }
  }  // the recognizer goes before the bundle bytes it reads
  ocr_log::Log("Finished recognizing name.");
  jstring java_recognized = nullptr, java_matched = nullptr;
  // The flag tells Java whether the second string is a real match. If "ANN LEE" is recognized and
  // no match is found, both strings are "ANN LEE" and the flag is false.
  const bool matched = status >= 1 && !matched_name.empty();
  if (status >= 1) {
    java_recognized = NewJavaString(env, recognized);
    java_matched = NewJavaString(env, matched ? matched_name : recognized);
    // Null strings stand for an unrecognized name, so a failed allocation must not reach the
    // constructor next to a positive status.
    if (java_recognized == nullptr || java_matched == nullptr) {
      if (java_recognized != nullptr) env->DeleteLocalRef(java_recognized);
      if (java_matched != nullptr) env->DeleteLocalRef(java_matched);
      return nullptr;
    }
  }
  jobject result =
      env->NewObject(cache->name_result, cache->name_result_init, java_recognized, java_matched,
                     static_cast<jboolean>(matched), status, score);
  if (result == nullptr) env->ExceptionClear();
  if (java_recognized != nullptr) env->DeleteLocalRef(java_recognized);
  if (java_matched != nullptr) env->DeleteLocalRef(java_matched);
  return result;
}
