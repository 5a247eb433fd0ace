/*
 * Checks pixel rotation on images small enough to write out in full. A helper runs the rotation
 * and copies the result into a vector, so that cases can compare size and bytes directly and no
 * test has to free the buffer.
 */
#include <vector>

#include "gtest/gtest.h"
#include "ocr/jni/image_converters.h"

namespace commerce_ocr_jni {
namespace {

struct Rotated {
  int rows, cols;
  std::vector<unsigned char> bytes;
};

// The pixels are taken by value because a Mat holds a non-const pointer, while kGray is const.
Rotated Rotate(std::vector<unsigned char> pixels, int rows, int cols, int pixel_bytes,
               int rotation) {
  ByteMat in{rows, cols, pixels.data()};
  Rotated out;
  unsigned char* data = RotatePixels(in, pixel_bytes, rotation, &out.rows, &out.cols);
  // Columns are already in bytes, so rows times columns is the whole buffer for colour as well.
  out.bytes.assign(data, data + out.rows * out.cols);
  delete[] data;
  return out;
}

// in(row, column) of the 2 x 3 image is 10 row + column.
const std::vector<unsigned char> kGray = {0, 1, 2, 10, 11, 12};

TEST(ImageRotationTest, GrayQuarterAndHalfTurns) {
  struct Case {
    int rotation;
    int rows, cols;
    std::vector<unsigned char> bytes;
  };
  const Case cases[] = {
      {90, 3, 2, {10, 0, 11, 1, 12, 2}},   // clockwise: first row (in(1,0), in(0,0))
      {180, 2, 3, {12, 11, 10, 2, 1, 0}},
      {270, 3, 2, {2, 12, 1, 11, 0, 10}},  // counter-clockwise
      {45, 3, 2, {2, 12, 1, 11, 0, 10}},   // any other value turns like 270
  };
  for (const Case& c : cases) {
    const Rotated r = Rotate(kGray, 2, 3, 1, c.rotation);
    EXPECT_EQ(r.rows, c.rows) << c.rotation;
    EXPECT_EQ(r.cols, c.cols) << c.rotation;
    EXPECT_EQ(r.bytes, c.bytes) << c.rotation;
  }
}

// A quarter turn of a single row gives a single column with the same byte sequence, so there only
// the size shows the turn. The half turn shows the pixels swapping places with B, G, R order kept
// inside each.
TEST(ImageRotationTest, ColourPixelsMoveWholeAndKeepTheirByteOrder) {
  // 1 x 2 pixels: (1, 2, 3) then (4, 5, 6).
  const Rotated r = Rotate({1, 2, 3, 4, 5, 6}, 1, 6, 3, 90);
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(r.cols, 3);
  EXPECT_EQ(r.bytes, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
  const Rotated half = Rotate({1, 2, 3, 4, 5, 6}, 1, 6, 3, 180);
  EXPECT_EQ(half.bytes, (std::vector<unsigned char>{4, 5, 6, 1, 2, 3}));
}

// The sides differ, so each turn swaps 5 x 7 and 7 x 5. The values run up to 34 * 7 = 238 without
// wrapping, so no two pixels are alike and a misplaced one shows.
TEST(ImageRotationTest, FourQuarterTurnsGiveTheImageBack) {
  std::vector<unsigned char> pixels(5 * 7);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
  Rotated r{5, 7, pixels};
  for (int turn = 0; turn < 4; ++turn) r = Rotate(r.bytes, r.rows, r.cols, 1, 90);
  EXPECT_EQ(r.rows, 5);
  EXPECT_EQ(r.bytes, pixels);
}

}  // namespace
}  // namespace commerce_ocr_jni
