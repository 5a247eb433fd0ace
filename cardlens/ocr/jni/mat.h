// The image record shared by the detectors, the rectifier and the converters.
#ifndef CARDLENS_OCR_JNI_MAT_H_
#define CARDLENS_OCR_JNI_MAT_H_

// Rows of bytes, stored row after row without gaps. `cols` counts bytes per
// row: the pixel width of a gray image, three times it for a colour image
// (B, G, R per pixel). The record carries no channel count and no ownership
// flag: whoever made it knows whether `data` is its own.
// Invariant: rows >= 0, cols >= 0, and data holds rows * cols elements.
template <typename T>
struct Mat {
  int rows = 0;
  int cols = 0;
  T* data = nullptr;
};

using ByteMat = Mat<unsigned char>;

// Frees a Mat made by this library: its data unless that is `borrowed` (the
// caller's frame bytes behind a gray view), then the header.
inline void DeleteMat(ByteMat* mat, const unsigned char* borrowed = nullptr) {
  if (mat == nullptr) return;
  if (mat->data != borrowed) delete[] mat->data;
  delete mat;
}

#endif  // CARDLENS_OCR_JNI_MAT_H_
