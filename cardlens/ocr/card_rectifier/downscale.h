// Area-averaging reduction of a gray image by a real factor.
#ifndef CARDLENS_OCR_CARD_RECTIFIER_DOWNSCALE_H_
#define CARDLENS_OCR_CARD_RECTIFIER_DOWNSCALE_H_

#include "ocr/jni/mat.h"

namespace card_rectifier {

// Writes pixels [x0, x1) x [y0, y1) of `out` (a gray image whose data the
// caller provides) as the mean of the `source` pixels they cover: output
// pixel (r, k) covers source x in k * scale .. (k + 1) * scale and y in
// r * scale .. (r + 1) * scale, clipped to the source. scale >= 1; the
// region must lie inside `out`. Other pixels of `out` are left as they are.
void DownscaleRegion(const ByteMat& source, float scale, int x0, int y0, int x1, int y1,
                     ByteMat* out);

}  // namespace card_rectifier

#endif  // CARDLENS_OCR_CARD_RECTIFIER_DOWNSCALE_H_
