#include "ocr/jni/image_formats.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/types.h>

#include "ocr/jni/log_sink.h"

namespace commerce_ocr_jni {
namespace {

// Bytes an NV21 frame of width x height occupies as far as the converters
// read it: the luma plane and, for colour, the chroma rows (r / 2) behind it.
// With an odd width the last pixel's U lies one byte past its chroma row.
int64_t Nv21BytesRead(int width, int height, bool with_chroma) {
  int64_t luma = static_cast<int64_t>(width) * height;
  if (!with_chroma) return luma;
  const int64_t chroma_rows = (static_cast<int64_t>(height) + 1) / 2;  // in 64 bits: any height
  return luma + static_cast<int64_t>(width) * chroma_rows + width % 2;
}

// The frame checks shared by both converters. Java hands in the sizes and the
// buffer separately, so a frame that does not fit its buffer is refused
// rather than read past its end.
bool AcceptFrame(int width, int height, int format, const unsigned char* bytes, int length,
                 bool with_chroma) {
  if (format == kImageFormatJpeg) {
    ocr_log::Log("JPEG no longer supported.");
    return false;
  }
  if (format != kImageFormatNv21) {
    ocr_log::Log("Unknown or unsupported image format %d.", format);
    return false;
  }
  if (width <= 0 || height <= 0 || bytes == nullptr || length < 0 ||
      length < Nv21BytesRead(width, height, with_chroma) ||
      static_cast<int64_t>(width) * 3 > INT32_MAX) {
    ocr_log::Log("Frame of %dx%d does not fit its buffer of %d bytes.", width, height, length);
    return false;
  }
  return true;
}

unsigned char ToByte(double value) {
  float v = static_cast<float>(value);
  if (v > 255.0f) v = 255.0f;
  if (v < 0.0f) v = 0.0f;
  return static_cast<unsigned char>(v);
}

void WriteInt32Le(unsigned char* at, int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(u >> (8 * i));
}

int32_t ReadInt32Le(const unsigned char* at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// NV21 to B, G, R for the pixels of `region` (inside the frame).
void ConvertPixels(const ByteMat& nv21, const PixelRegion& region, ByteMat* destination) {
  const int h = nv21.rows;
  const int w = nv21.cols;
  const unsigned char* y_plane = nv21.data;
  const unsigned char* vu_plane = nv21.data + static_cast<size_t>(w) * h;
  for (int r = region.y0; r < region.y1; ++r) {
    const unsigned char* y_row = y_plane + static_cast<size_t>(r) * w;
    const unsigned char* vu_row = vu_plane + static_cast<size_t>(r / 2) * w;
    unsigned char* out = destination->data + static_cast<size_t>(r) * destination->cols;
    // The chroma terms of a pixel pair are shared; each pixel's sums are
    // formed in the same order as for a lone pixel.
    for (int k = region.x0; k < region.x1;) {
      const int pair = k & ~1;
      const double v = vu_row[pair] - 128.0;
      const double u = vu_row[pair + 1] - 128.0;
      const double blue = 1.773 * u, green_v = 0.714 * v, green_u = 0.344 * u, red = 1.403 * v;
      const int end = std::min(pair + 2, region.x1);
      for (; k < end; ++k) {
        const double y = y_row[k];
        out[3 * k] = ToByte(y + blue);
        out[3 * k + 1] = ToByte(y - green_v - green_u);
        out[3 * k + 2] = ToByte(y + red);
      }
    }
  }
}

}  // namespace

int GetGrayMat(int width, int height, int format, const unsigned char* bytes, int length,
               ByteMat** out) {
  if (!AcceptFrame(width, height, format, bytes, length, /*with_chroma=*/false)) return -1;
  *out = new ByteMat{height, width, const_cast<unsigned char*>(bytes)};
  return 0;
}

int GetColorMat(int width, int height, int format, const unsigned char* bytes, int length,
                ByteMat** out) {
  return GetColorMatRegion(width, height, format, bytes, length, {0, 0, width, height}, out);
}

int GetColorMatRegion(int width, int height, int format, const unsigned char* bytes, int length,
                      const PixelRegion& region, ByteMat** out) {
  if (!AcceptFrame(width, height, format, bytes, length, /*with_chroma=*/true)) return -1;
  ByteMat* color = new ByteMat{height, 3 * width, nullptr};
  color->data = new unsigned char[static_cast<size_t>(height) * 3 * width];
  ByteMat source{height, width, const_cast<unsigned char*>(bytes)};
  CvtColorRegion(&source, region, color);
  *out = color;
  return 0;
}

void CvtColor(const ByteMat* nv21, ByteMat* destination) {
  if (destination == nullptr) {
    ocr_log::Log("NULL passed to CvtColor.");
    return;
  }
  if (destination->data == nullptr) {
    destination->rows = nv21->rows;
    destination->cols = 3 * nv21->cols;
    destination->data =
        new unsigned char[static_cast<size_t>(destination->rows) * destination->cols];
  }
  if (nv21->data == nullptr) {
    ocr_log::Log("No data passed to CvtColor.");
    return;
  }
  ConvertPixels(*nv21, {0, 0, nv21->cols, nv21->rows}, destination);
}

void CvtColorRegion(const ByteMat* nv21, const PixelRegion& region, ByteMat* destination) {
  if (destination == nullptr || destination->data == nullptr || nv21->data == nullptr) return;
  const PixelRegion clipped{std::max(region.x0, 0), std::max(region.y0, 0),
                            std::min(region.x1, nv21->cols), std::min(region.y1, nv21->rows)};
  if (clipped.x1 <= clipped.x0 || clipped.y1 <= clipped.y0) return;
  ConvertPixels(*nv21, clipped, destination);
}

int MatToRawImage(const ByteMat* mat, unsigned char** blob, int* row_bytes, int* rows,
                  int* length) {
  if (mat == nullptr || (mat->rows == 0 && mat->cols == 0) || mat->data == nullptr ||
      mat->rows < 0 || mat->cols < 0) {
    return -1;
  }
  const int64_t pixels = static_cast<int64_t>(mat->rows) * mat->cols;
  if (pixels > INT32_MAX - kRawImageHeaderBytes) return -1;
  const int total = kRawImageHeaderBytes + static_cast<int>(pixels);
  unsigned char* out = new unsigned char[total];
  WriteInt32Le(out, mat->cols);
  WriteInt32Le(out + 4, mat->rows);
  WriteInt32Le(out + 8, 3);
  std::memcpy(out + kRawImageHeaderBytes, mat->data, static_cast<size_t>(pixels));
  *blob = out;
  *row_bytes = mat->cols;
  *rows = mat->rows;
  *length = total;
  return 0;
}

int RawImageToMat(const unsigned char* blob, int length, ByteMat** out) {
  if (blob == nullptr || length < kRawImageHeaderBytes) {
    ocr_log::Log("Raw image of %d bytes has no complete header.", length);
    return 0;
  }
  const int32_t row_bytes = ReadInt32Le(blob);
  const int32_t rows = ReadInt32Le(blob + 4);
  const int32_t channels = ReadInt32Le(blob + 8);
  ocr_log::Log("Decoded: width=%d height=%d nchannels=%d length=%zd", row_bytes, rows, channels,
               static_cast<ssize_t>(length - kRawImageHeaderBytes));
  if (channels != 3) {
    ocr_log::Log("Raw image with %d channels is not supported.", channels);
    return 0;
  }
  // The header comes from Java: the pixel part must be exactly the image it
  // announces, or the copy would run past one buffer or the other.
  const int64_t pixels = static_cast<int64_t>(row_bytes) * rows;
  if (row_bytes <= 0 || rows <= 0 || pixels != length - kRawImageHeaderBytes) {
    ocr_log::Log("Raw image of %d x %d bytes does not match its %d pixel bytes.", row_bytes, rows,
                 length - kRawImageHeaderBytes);
    return 0;
  }
  ByteMat* mat = new ByteMat{rows, row_bytes, new unsigned char[static_cast<size_t>(pixels)]};
  std::memcpy(mat->data, blob + kRawImageHeaderBytes, static_cast<size_t>(pixels));
  *out = mat;
  return 0;
}

}  // namespace commerce_ocr_jni
