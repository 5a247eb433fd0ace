#include "ocr/jni/rect_converter.h"

namespace commerce_ocr_jni {

int RectConverter::Convert(jobject rect, card_rectifier::Rect* out) {
  if (rect == nullptr) {
    *out = card_rectifier::Rect{};
    return 0;
  }
  const jint top = env_->GetIntField(rect, cache_->rect_top);
  const jint bottom = env_->GetIntField(rect, cache_->rect_bottom);
  const jint left = env_->GetIntField(rect, cache_->rect_left);
  const jint right = env_->GetIntField(rect, cache_->rect_right);
  // Differences in int64 so that extreme fields cannot overflow; the
  // rectangle is then saturated to int.
  auto clamp = [](long long v) {
    return static_cast<int>(v > 2147483647LL ? 2147483647LL : v < -2147483648LL ? -2147483648LL : v);
  };
  out->x = left;
  out->y = top;
  out->width = clamp(static_cast<long long>(right) - left);
  out->height = clamp(static_cast<long long>(bottom) - top);
  return 0;
}

}  // namespace commerce_ocr_jni
