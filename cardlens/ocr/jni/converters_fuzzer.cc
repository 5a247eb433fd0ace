// The Java object converters through a JNIEnv without a JVM
// (testing/fake_jni_env.h), with any of their lookups, allocations and calls
// failing. Byte 0 picks the converter, the next 8 bytes the failure plan;
// the rest fills the native record or the Java answers. A converter must
// answer -1 (or null) without storing a result when Java fails it, leave no
// exception pending, never call Java with one pending, and never hand Java
// a deleted reference; the class cache must give every handle or none, with
// no global reference left behind.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "ocr/jni/image_converters.h"
#include "ocr/jni/java_values.h"
#include "ocr/jni/jni_cache.h"
#include "ocr/jni/rect_converter.h"
#include "ocr/jni/result_converters.h"
#include "ocr/jni/testing/fake_jni_env.h"

namespace {

using commerce_ocr_jni::JniCache;
using commerce_ocr_jni_testing::FakeJniEnv;

// Null when the first input bit says so, which lets a result carry any mixture of present and
// absent lines.
std::unique_ptr<card_rectifier::Line> MaybeLine(FuzzBytes* in) {
  if (!in->Bool()) return nullptr;
  auto line = std::make_unique<card_rectifier::Line>();
  line->dx = in->Float({1.0f, 0.0f});
  line->dy = in->Float({0.0f, 1.0f});
  line->px = in->Float({100.0f, 300.0f});
  line->py = in->Float({80.0f, 240.0f});
  return line;
}

// Corners are drawn independently of each other, so a result may hold only some of the four.
std::unique_ptr<card_rectifier::Point> MaybePoint(FuzzBytes* in) {
  if (!in->Bool()) return nullptr;
  auto point = std::make_unique<card_rectifier::Point>();
  point->x = in->Float({100.0f, 540.0f});
  point->y = in->Float({100.0f, 380.0f});
  return point;
}

// One byte sets the shape: bit 0 presence, bits 1 to 3 the rows, bits 4 to 7 the pixels per row.
// 0x35 gives 2 rows of 3 pixels, so 9 columns and 18 bytes; the largest Mat is 7 x 45.
card_rectifier::OwnedMat MaybeMat(FuzzBytes* in) {
  const uint8_t shape = in->Byte();
  if ((shape & 1) == 0) return nullptr;
  const int rows = (shape >> 1) & 7;           // 0 rows: a Mat without pixels
  const int cols = 3 * ((shape >> 4) & 15);    // whole B, G, R pixels
  // The pixel pointer stays null when either dimension is zero, so the converter also meets Mats
  // that exist but are empty.
  auto* mat = new ByteMat{rows, cols, nullptr};
  if (rows * cols > 0) {
    mat->data = new unsigned char[static_cast<size_t>(rows) * cols];
    for (int i = 0; i < rows * cols; ++i) mat->data[i] = in->Byte();
  }
  return card_rectifier::OwnedMat(mat);
}

// A converter's outcome: -1 leaves *out as it was, 0 stores a live object.
void CheckOutcome(const FakeJniEnv& fake, int status, jobject out, jobject sentinel) {
  if (fake.exception_pending()) __builtin_trap();
  // A status other than 0 or -1 traps as well, and so does success with a reference that has
  // already been deleted.
  if (status == -1) {
    if (out != sentinel) __builtin_trap();
  } else if (status != 0 || !fake.IsLive(out)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes in(data, size);
  const uint8_t which = in.Byte();
  const uint64_t plan = in.U64();
  FakeJniEnv fake;
  JNIEnv* env = fake.env();

  // The cache is tested with the plan armed before its first lookup. The other cases need a
  // working cache, so they arm the plan only after building one.
  if (which % 6 == 0) {
    fake.SetFailurePlan(plan);
    std::unique_ptr<JniCache> cache(commerce_ocr_jni::BuildJniCache(env));
    if (fake.exception_pending()) __builtin_trap();
    if (cache == nullptr) {
      // A build that fails halfway has to release the global class references it had already made.
      if (fake.live_globals() != 0) __builtin_trap();
    } else {
      // Scans the cache as a plain array of pointers. This holds only while each member of
      // JniCache is a pointer-sized handle; a member of another kind would be misread here.
      const void* const* handles = reinterpret_cast<const void* const*>(cache.get());
      for (size_t i = 0; i < sizeof(JniCache) / sizeof(void*); ++i) {
        if (handles[i] == nullptr) __builtin_trap();
      }
    }
    return 0;
  }

  std::unique_ptr<JniCache> cache(commerce_ocr_jni::BuildJniCache(env));
  if (cache == nullptr) __builtin_trap();  // nothing failed yet
  fake.SetFailurePlan(plan);
  // A live object that no converter could return, so an untouched out can be told from a stored
  // result.
  const jobject sentinel = fake.NewInstance("sentinel");
  jobject out = sentinel;
  switch (which % 6) {
    case 1: {
      card_rectifier::Result result;
      result.top = MaybeLine(&in);
      result.left = MaybeLine(&in);
      result.right = MaybeLine(&in);
      result.bottom = MaybeLine(&in);
      // The flag is drawn apart from the lines and corners, so a card marked found may lack
      // corners, and one not found may have them.
      result.found = in.Bool();
      result.top_left = MaybePoint(&in);
      result.top_right = MaybePoint(&in);
      result.bottom_right = MaybePoint(&in);
      result.bottom_left = MaybePoint(&in);
      const int status =
          commerce_ocr_jni::StrictCardDetectorResultConverter(env, cache.get()).Convert(&result, &out);
      CheckOutcome(fake, status, out, sentinel);
      break;
    }
    case 2: {
      card_rectifier::Result result;
      result.number = MaybeMat(&in);
      result.date = MaybeMat(&in);
      result.name = MaybeMat(&in);
      result.rectified = MaybeMat(&in);
      result.blurry = in.Bool();
      const int status =
          commerce_ocr_jni::CardRectifierResultConverter(env, cache.get()).Convert(&result, &out);
      CheckOutcome(fake, status, out, sentinel);
      break;
    }
    case 3: {
      std::vector<int32_t> fields;
      // These four integers are what Java answers when the fields of the rectangle are read.
      for (int i = 0; i < 4; ++i) fields.push_back(in.Int({0, 100, 640, 480}));
      fake.SetIntAnswers(fields);
      const jobject rect = in.Bool() ? fake.NewInstance("velmora/graphics/Rect") : nullptr;
      card_rectifier::Rect converted;
      // Unlike the other converters, this one must report success even for a null rectangle or
      // when Java fails a read; callers do not test its status.
      if (commerce_ocr_jni::RectConverter(env, cache.get()).Convert(rect, &converted) != 0) {
        __builtin_trap();
      }
      if (fake.exception_pending()) __builtin_trap();
      break;
    }
    case 4: {
      // Java's answers: width, height, format.
      std::vector<int32_t> geometry = {in.Int({64, 640, 0, 1}), in.Int({48, 480, 0, 1}),
                                       in.Int({17, 256, 0})};
      fake.SetIntAnswers(geometry);
      const int rotation = in.Int({0, 90, 180, 270});
      const bool color = in.Bool();
      size_t got = 0;
      // Takes all that is left, so it must be the last read of the input. The length need not
      // agree with the width and height above, which exercises the converter's own size checks.
      const uint8_t* bytes = in.Take(in.remaining(), &got);
      std::vector<uint8_t> frame(bytes, bytes + got);
      const jobject image = fake.NewInstance("com/trelka/velmora/pvx/ocr/OcrImage");
      ByteMat* mat = nullptr;
      const int status =
          color ? commerce_ocr_jni::VelmoraColorImageConverter(env, cache.get(), rotation)
                      .ConvertData(image, &mat, frame.data(), static_cast<int>(frame.size()))
                : commerce_ocr_jni::VelmoraImageConverter(env, cache.get(), rotation)
                      .ConvertData(image, &mat, frame.data(), static_cast<int>(frame.size()));
      if (fake.exception_pending()) __builtin_trap();
      // On success the Mat is released while the frame is still alive, since DeleteMat also
      // receives the frame pointer. On failure no Mat may have been stored.
      if (status == 0) {
        DeleteMat(mat, frame.data());
      } else if (mat != nullptr) {
        __builtin_trap();
      }
      break;
    }
    default: {
      std::string text;
      while (text.size() < 40 && !in.empty()) text.push_back(static_cast<char>(in.Byte()));
      jstring s = commerce_ocr_jni::NewJavaString(env, text);
      if (fake.exception_pending()) __builtin_trap();
      if (s != nullptr && fake.Deref(s).bytes.size() != text.size()) __builtin_trap();
      // Where char is signed, bytes above 127 become negative integers, so the array gets values
      // of both signs.
      std::vector<int32_t> values(text.begin(), text.end());
      // The text has at most 40 bytes, so taking away 50 always makes the count negative: 9 bytes
      // give -41. Such a count must yield null or an empty array.
      const int count = static_cast<int>(values.size()) - (text.size() % 3 == 0 ? 50 : 0);
      jintArray array = commerce_ocr_jni::NewJavaIntArray(env, values.data(), count);
      if (fake.exception_pending()) __builtin_trap();
      if (array != nullptr && fake.Deref(array).ints.size() != static_cast<size_t>(count < 0 ? 0 : count)) {
        __builtin_trap();
      }
      break;
    }
  }
  return 0;
}
