/*
 * Checks the NV21 conversions and the raw image blob against small inputs whose results can be
 * worked out by hand. Frames are built as luma bytes followed by V, U pairs, converted, and
 * compared byte by byte. Refusals are checked through the output pointer as well as the return
 * value, since a refused input must leave the pointer as it was. Blobs are tested by a round trip
 * and by headers that disagree with their pixel bytes.
 */
#include "ocr/jni/image_formats.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "gtest/gtest.h"

namespace commerce_ocr_jni {
namespace {

// Lets a unique_ptr release a Mat that owns its pixels, so a failed ASSERT that leaves the test
// early does not leak it. It does not suit a gray view, whose bytes belong to the frame.
struct MatDeleter {
  void operator()(ByteMat* m) const { DeleteMat(m); }
};
using OwnedMat = std::unique_ptr<ByteMat, MatDeleter>;

// A 2 x 2 NV21 frame: one luma value everywhere and one V, U pair.
std::vector<unsigned char> Frame2x2(unsigned char y, unsigned char u, unsigned char v) {
  // V comes before U in the frame, the reverse of the parameter order.
  return {y, y, y, y, v, u};
}

struct PixelCase {
  unsigned char y, u, v;
  unsigned char b, g, r;
};

TEST(CvtColorTest, ConvertsHandComputedPixels) {
  const PixelCase cases[] = {
      {128, 128, 128, 128, 128, 128},
      {100, 150, 90, 139, 119, 46},   // exact values truncated toward zero
      {200, 60, 240, 79, 143, 255},   // R above 255 clamps
      {0, 0, 128, 0, 44, 0},          // B below 0 clamps
  };
  for (const PixelCase& c : cases) {
    std::vector<unsigned char> frame = Frame2x2(c.y, c.u, c.v);
    ByteMat* raw = nullptr;
    ASSERT_EQ(0, GetColorMat(2, 2, kImageFormatNv21, frame.data(), 6, &raw));
    OwnedMat color(raw);
    ASSERT_EQ(2, color->rows);
    ASSERT_EQ(6, color->cols);
    // All four pixels share the one chroma pair and have equal luma, so each must show the same
    // colour.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(c.b, color->data[3 * i]) << int(c.y) << "," << int(c.u) << "," << int(c.v);
      EXPECT_EQ(c.g, color->data[3 * i + 1]);
      EXPECT_EQ(c.r, color->data[3 * i + 2]);
    }
  }
}

TEST(CvtColorTest, EachTwoByTwoBlockSharesOneChromaPair) {
  // 4 x 4 frame, flat luma; chroma pairs differ per block.
  std::vector<unsigned char> frame(24, 128);
  // The first four bytes serve pixel rows 0 and 1, the last four rows 2 and 3. As V, U pairs they
  // are (128, 128), (200, 128), (128, 200) and (60, 60).
  const unsigned char vu[8] = {128, 128, 200, 128, 128, 200, 60, 60};
  for (int i = 0; i < 8; ++i) frame[16 + i] = vu[i];
  ByteMat* raw = nullptr;
  ASSERT_EQ(0, GetColorMat(4, 4, kImageFormatNv21, frame.data(), 24, &raw));
  OwnedMat color(raw);
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) {
      const int block = (r / 2) * 2 + k / 2;
      const unsigned char* px = color->data + r * 12 + 3 * k;
      // The reference is the top-left pixel of the block: pixel (3, 1) is compared with pixel (2,
      // 0). Luma is flat, so a difference could only come from reading another chroma pair.
      const unsigned char* ref = color->data + (r / 2) * 2 * 12 + 3 * ((k / 2) * 2);
      EXPECT_EQ(ref[0], px[0]) << block;
      EXPECT_EQ(ref[1], px[1]);
      EXPECT_EQ(ref[2], px[2]);
    }
  }
  EXPECT_EQ(128, color->data[2]);       // neutral block: R = 128
  EXPECT_EQ(229, color->data[3 * 2 + 2]);  // V = 200: R = 128 + 1.403 * 72 = 229.016
  EXPECT_EQ(76, color->data[3 * 2 + 1]);   // G = 128 - 0.714 * 72 = 76.592
}

TEST(FrameConvertersTest, GrayMatIsAViewOfTheLumaPlane) {
  std::vector<unsigned char> frame = {1, 2, 3, 4, 5, 6, 7, 8, 128, 128, 128, 128};
  ByteMat* gray = nullptr;
  ASSERT_EQ(0, GetGrayMat(4, 2, kImageFormatNv21, frame.data(), 12, &gray));
  EXPECT_EQ(2, gray->rows);
  EXPECT_EQ(4, gray->cols);
  EXPECT_EQ(frame.data(), gray->data);
  // The pixels belong to the vector, so they must not be deleted along with the view.
  DeleteMat(gray, frame.data());
}

// A 4 x 4 colour frame needs 16 luma and 8 chroma bytes, so a length of 23 is one short. The 40000
// x 40000 frame needs 2.4 billion bytes, more than an int can hold, and is refused only because
// the size is computed in 64 bits.
TEST(FrameConvertersTest, RefusesFormatsAndFramesThatDoNotFit) {
  std::vector<unsigned char> frame(24, 0);
  struct Case {
    int width, height, format, length;
  } cases[] = {
      {4, 4, kImageFormatJpeg, 24}, {4, 4, 35, 24}, {4, 4, kImageFormatNv21, 23},
      {0, 4, kImageFormatNv21, 24}, {-4, 4, kImageFormatNv21, 24},
      {4, -4, kImageFormatNv21, 24}, {40000, 40000, kImageFormatNv21, 24},
      // The chroma row count of the tallest frame Java can state.
      {1, INT32_MAX, kImageFormatNv21, 24},
  };
  for (const Case& c : cases) {
    // A non-null start value shows that a refusal writes nothing to the pointer, not even null.
    ByteMat sentinel;
    ByteMat* out = &sentinel;
    EXPECT_EQ(-1, GetColorMat(c.width, c.height, c.format, frame.data(), c.length, &out));
    EXPECT_EQ(&sentinel, out);
    // 23 bytes still cover the 16 luma bytes, so the gray conversion would accept that case and
    // replace the pointer.
    if (c.length != 23) {
      EXPECT_EQ(-1, GetGrayMat(c.width, c.height, c.format, frame.data(), c.length, &out));
      EXPECT_EQ(&sentinel, out);
    }
  }
  ByteMat* out = nullptr;
  EXPECT_EQ(-1, GetGrayMat(4, 4, kImageFormatNv21, frame.data(), 15, &out));
  EXPECT_EQ(nullptr, out);
  // Odd sizes: the last chroma row and, for an odd width, the last U byte.
  EXPECT_EQ(-1, GetColorMat(3, 3, kImageFormatNv21, frame.data(), 15, &out));
  // A 3 x 3 frame takes 9 luma bytes, two chroma rows of 3 and one more byte for the last U, 16 in
  // all.
  ASSERT_EQ(0, GetColorMat(3, 3, kImageFormatNv21, frame.data(), 16, &out));
  DeleteMat(out);
}

// The destination is sized and allocated before the missing source data is noticed. Its bytes are
// never filled in, so only the shape and the pointer are checked.
TEST(CvtColorTest, AllocatesDestinationEvenWithoutSourceData) {
  ByteMat source{2, 2, nullptr};
  ByteMat destination;
  CvtColor(&source, &destination);
  EXPECT_EQ(2, destination.rows);
  EXPECT_EQ(6, destination.cols);
  EXPECT_NE(nullptr, destination.data);
  delete[] destination.data;
  CvtColor(&source, nullptr);  // logged and ignored
}

// The pixel count is separate from the header values, so a test can build a blob whose header does
// not match its contents.
std::vector<unsigned char> Blob(int32_t row_bytes, int32_t rows, int32_t channels,
                                size_t pixel_bytes) {
  std::vector<unsigned char> blob;
  for (int32_t v : {row_bytes, rows, channels}) {
    // The cast to unsigned gives negative sizes defined shifts: -6 is written as FA FF FF FF.
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(uint32_t(v) >> (8 * i)));
  }
  for (size_t i = 0; i < pixel_bytes; ++i) blob.push_back(static_cast<unsigned char>(i * 7));
  return blob;
}

TEST(RawImageTest, RoundTripsAColourMat) {
  unsigned char pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ByteMat mat{2, 6, pixels};
  unsigned char* blob = nullptr;
  int row_bytes = 0, rows = 0, length = 0;
  ASSERT_EQ(0, MatToRawImage(&mat, &blob, &row_bytes, &rows, &length));
  // The writer allocates with new[], so the array form of unique_ptr is required.
  std::unique_ptr<unsigned char[]> owned(blob);
  EXPECT_EQ(6, row_bytes);
  EXPECT_EQ(2, rows);
  ASSERT_EQ(24, length);
  // With no pixel bytes, Blob yields just the 12 header bytes to compare with.
  EXPECT_EQ(std::vector<unsigned char>(blob, blob + 12), Blob(6, 2, 3, 0));

  ByteMat* raw = nullptr;
  EXPECT_EQ(0, RawImageToMat(blob, length, &raw));
  ASSERT_NE(nullptr, raw);
  OwnedMat back(raw);
  EXPECT_EQ(2, back->rows);
  EXPECT_EQ(6, back->cols);
  EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 12),
            std::vector<unsigned char>(back->data, back->data + 12));
}

TEST(RawImageTest, WriterRefusesEmptyMats) {
  unsigned char* blob = nullptr;
  int row_bytes = 0, rows = 0, length = 0;
  ByteMat empty{0, 0, nullptr};
  unsigned char byte = 0;
  // A valid pointer does not rescue a zero size, and in the next Mat a valid size does not rescue
  // a null pointer.
  ByteMat empty_with_data{0, 0, &byte};
  ByteMat no_data{2, 6, nullptr};
  for (const ByteMat* m : {&empty, &empty_with_data, &no_data}) {
    EXPECT_EQ(-1, MatToRawImage(m, &blob, &row_bytes, &rows, &length));
    EXPECT_EQ(nullptr, blob);
  }
}

// Two cases pass a careless size check. -6 times -2 gives 12, the true pixel count, so the sign
// must be tested too. 0x10000 squared is 2^32, which would wrap to 0 in 32 bits and match the
// empty pixel part.
TEST(RawImageTest, ReaderRefusesMalformedBlobsWithoutAnImage) {
  const std::vector<unsigned char> blobs[] = {
      Blob(6, 2, 1, 12),                       // one channel
      Blob(6, 2, 4, 12),                       // four channels
      Blob(6, 2, 3, 11),                       // truncated pixels
      Blob(6, 2, 3, 13),                       // pixels beyond the header's image
      Blob(-6, -2, 3, 12),                     // negative sizes multiplying to the length
      Blob(0x10000, 0x10000, 3, 0),            // size overflowing int32
      {3, 0, 0, 0, 1, 0},                      // shorter than a header
      {},
  };
  for (const auto& blob : blobs) {
    ByteMat sentinel;
    ByteMat* out = &sentinel;
    // The return value is 0 even for a refused blob, so the untouched pointer is what shows the
    // refusal.
    EXPECT_EQ(0, RawImageToMat(blob.data(), static_cast<int>(blob.size()), &out));
    EXPECT_EQ(&sentinel, out);
  }
}

}  // namespace
}  // namespace commerce_ocr_jni
