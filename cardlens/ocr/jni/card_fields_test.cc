/*
 * Pins the card geometry, the blur test and the field image formats to small inputs whose right
 * answers can be computed by hand or by a slower path. The geometry tests check single points and
 * bytes, while the warp test runs region conversion, rectification and cutting in sequence and
 * compares the outcome with a full conversion and full warp of the same frame. The field image
 * tests go from a B, G, R Mat to a planar array or a blob and back to a field. No test shares
 * state with another, and each frees what it is handed.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/jni/card_fields.h"
#include "ocr/jni/field_image.h"
#include "ocr/jni/image_formats.h"

namespace commerce_ocr_jni {
namespace {

// Each orientation has its own formula. In a 1280 x 720 frame at 270, upright (100, 50) goes to x
// = 1280 - 50 = 1230, y = 100; at 90 it goes to x = 50, y = 720 - 100 = 620.
TEST(CardFieldsTest, UprightCornersGoBackToTheSensorFrame) {
  struct Case {
    int w, h, orientation;
    float x, y, want_x, want_y;
  };
  const Case cases[] = {
      {1280, 720, 270, 100, 50, 1230, 100},  // rot 90, B = 1280
      {1280, 720, 90, 100, 50, 50, 620},     // rot 270, A = 720
      {1280, 720, 180, 100, 50, 1180, 670},
      {1280, 720, 0, 100, 50, 100, 50},
  };
  for (const Case& c : cases) {
    float x = c.x, y = c.y;
    EXPECT_TRUE(UprightToSensor(c.w, c.h, c.orientation, &x, &y));
    EXPECT_EQ(x, c.want_x) << c.orientation;
    EXPECT_EQ(y, c.want_y) << c.orientation;
  }
  // Orientations no multiple of 90, the extremes of Java's int among them.
  for (const int orientation : {45, INT32_MIN, INT32_MAX, INT32_MIN + 90}) {
    // The point must survive a refused orientation untouched, so it starts from values no rotation
    // of this frame would leave in place.
    float x = 3, y = 4;
    EXPECT_FALSE(UprightToSensor(1280, 720, orientation, &x, &y)) << orientation;
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
  }
}

TEST(CardFieldsTest, CropCopiesTheFieldOutOfTheCard) {
  std::vector<unsigned char> card(kCardHeight * kCardWidth * 3);
  // 251 does not divide the 1500-byte card row, so a crop that starts a row, a pixel or a channel
  // off reads different values and fails.
  for (size_t i = 0; i < card.size(); ++i) card[i] = static_cast<unsigned char>(i % 251);
  const ByteMat card_mat{kCardHeight, 3 * kCardWidth, card.data()};
  ByteMat* crop = CopyCrop(card_mat, kNumberCrop);
  ASSERT_EQ(crop->rows, 59);
  // Columns count bytes, not pixels: 480 pixels of three channels make 1440.
  ASSERT_EQ(crop->cols, 1440);
  for (int r : {0, 30, 58}) {
    // Byte 1439 lies at 93 + 1439 = 1532 of a 1500-byte row, so it comes from the start of the
    // next card row. This fixes how the overhang of the number crop is filled.
    for (int k : {0, 700, 1439}) {
      EXPECT_EQ(crop->data[r * 1440 + k], card[(158 + r) * 1500 + 3 * 31 + k]);
    }
  }
  // CopyCrop hands over a new Mat, which the caller has to delete.
  DeleteMat(crop);
}

TEST(CardFieldsTest, FlatNumberCropIsBlurryAndAnEdgyOneIsNot) {
  std::vector<unsigned char> flat(59 * 1440, 128);
  float blur = 0, extent = 0;
  const ByteMat flat_mat{59, 1440, flat.data()};
  // No edges at all: no sharp share can reach the threshold.
  EXPECT_TRUE(IsNumberCropBlurry(flat_mat, 0.01f, 40.0f, &blur, &extent));

  std::vector<unsigned char> bars(59 * 1440);
  for (int r = 0; r < 59; ++r) {
    for (int k = 0; k < 480; ++k) {
      // Bright blocks 3 pixels wide and 5 rows high stand on a dark ground, giving strong edges
      // both across and down.
      const unsigned char v = ((k / 3) % 2 == 0 && (r / 5) % 2 == 0) ? 250 : 5;
      // With equal channels the gray value is v itself, since the weights 29, 150 and 76 add up to
      // 255.
      for (int p = 0; p < 3; ++p) bars[r * 1440 + 3 * k + p] = v;
    }
  }
  const ByteMat bars_mat{59, 1440, bars.data()};
  EXPECT_FALSE(IsNumberCropBlurry(bars_mat, 0.01f, 40.0f, &blur, &extent));
  EXPECT_GT(blur, 0.01f);
}

// A null Mat gives an empty vector, so a field that was not cut compares unequal to its reference
// instead of crashing the test.
std::vector<unsigned char> Bytes(const card_rectifier::OwnedMat& mat) {
  if (!mat) return {};
  return std::vector<unsigned char>(mat->data, mat->data + static_cast<size_t>(mat->rows) * mat->cols);
}

// Converting only the frame region the warp reads, and warping only the
// fields' part of the normal card, give the fields (or the high-resolution
// card) that converting the whole frame and warping the whole card give,
// whatever the quadrilateral. Pixels outside the region hold a value the
// conversion never writes there.
TEST(CardFieldsTest, FieldsFromTheWarpedRegionEqualFieldsFromTheWholeFrame) {
  constexpr int kW = 320, kH = 240;
  // A full-size luma plane is followed by chroma at half that size: 76800 + 38400 bytes here. The
  // Mat made from it counts the luma rows alone.
  std::vector<unsigned char> nv21(kW * kH * 3 / 2);
  // A fixed seed gives the same noise in each run. The top byte is taken because the low bits of
  // such a generator repeat after short periods.
  uint32_t state = 12345;
  for (unsigned char& b : nv21) {
    state = state * 1103515245u + 12345u;
    b = static_cast<unsigned char>(state >> 24);
  }
  ByteMat frame{kH, kW, nv21.data()};
  std::vector<unsigned char> whole(kH * kW * 3);
  ByteMat whole_mat{kH, 3 * kW, whole.data()};
  CvtColor(&frame, &whole_mat);

  struct Quad {
    card_rectifier::Point tl, tr, bl, br;
  } quads[] = {
      {{60, 50}, {260, 55}, {55, 180}, {262, 190}},        // a card in the frame
      {{-80, -40}, {150, -30}, {-90, 120}, {140, 110}},    // reaching out top-left
      {{250, 200}, {400, 205}, {245, 300}, {410, 310}},    // mostly outside bottom-right
      {{-500, -400}, {-300, -400}, {-500, -250}, {-300, -250}},  // wholly outside
      {{100, 100}, {220, 60}, {90, 160}, {230, 200}},      // strong perspective
      {{262, 190}, {55, 180}, {260, 55}, {60, 50}},        // upside down
      {{10, 10}, {300, 10}, {150, 120}, {150, 120}},       // two corners together
      {{50, 50}, {250, 50}, {250, 200}, {50, 200}},        // bottom corners swapped
      {{0, 0}, {100, 100}, {200, 200}, {300, 300}},        // all on one line
      {{1e20f, 5}, {-1e20f, 5}, {5, 1e20f}, {5, -1e20f}},  // beyond any frame
  };
  for (bool high_res : {false, true}) {
    for (const Quad& q : quads) {
      card_rectifier::Result fast, reference;
      // Both results get the same corners, so a difference in the pixels can come only from the
      // region or from the partial warp.
      for (card_rectifier::Result* r : {&fast, &reference}) {
        r->found = true;
        r->SetCorners(q.tl, q.tr, q.bl, q.br);
      }
      std::vector<unsigned char> part(whole.size(), 0xA5);
      ByteMat part_mat{kH, 3 * kW, part.data()};
      // Starts as the whole frame, which is what has to be converted when CardWarpRegion returns
      // false.
      PixelRegion region{0, 0, kW, kH};
      if (CardWarpRegion(fast, high_res, kW, kH, &region)) {
        EXPECT_LE(0, region.x0);
        EXPECT_LE(region.x1, kW);
      }
      CvtColorRegion(&frame, region, &part_mat);
      // A negative min_zero turns the blur test off, so the noisy number crop cannot cause the
      // three fields to be dropped.
      RectifyAndCut(part_mat, high_res, -1, 40, &fast);

      // The whole card of the whole frame, and the fields cut from it.
      const int rows = high_res ? kHighResCardHeight : kCardHeight;
      const int cols = 3 * (high_res ? kHighResCardWidth : kCardWidth);
      card_rectifier::OwnedMat card(new ByteMat{rows, cols, new unsigned char[rows * cols]});
      // Success is expected for every quadrilateral in the list, the degenerate and far-off ones
      // included.
      ASSERT_EQ(1, card_rectifier::RectifyCard(reference, whole_mat, card.get()));
      const std::string where = std::to_string(q.tl.x) + "," + std::to_string(q.tl.y) +
                                (high_res ? " high" : " normal");
      // At high resolution the rectified card is the only output, so there are no crops to
      // compare.
      if (high_res) {
        EXPECT_EQ(Bytes(card), Bytes(fast.rectified)) << where;
        continue;
      }
      EXPECT_EQ(Bytes(card_rectifier::OwnedMat(CopyCrop(*card, kNumberCrop))), Bytes(fast.number))
          << where;
      EXPECT_EQ(Bytes(card_rectifier::OwnedMat(CopyCrop(*card, kDateCrop))), Bytes(fast.date))
          << where;
      EXPECT_EQ(Bytes(card_rectifier::OwnedMat(CopyCrop(*card, kNameCrop))), Bytes(fast.name))
          << where;
    }
  }
}

TEST(FieldImageTest, PlanarImageRunsColumnAfterColumnPerChannel) {
  // 2 rows x 3 pixels; byte value encodes (row, column, channel).
  std::vector<unsigned char> bgr(2 * 9);
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 3; ++k) {
      // The largest value is 200 + 20 + 1 = 221, so each of the 18 bytes is distinct and fits.
      for (int p = 0; p < 3; ++p) bgr[r * 9 + 3 * k + p] = static_cast<unsigned char>(100 * p + 10 * k + r);
    }
  }
  const ByteMat mat{2, 9, bgr.data()};
  std::unique_ptr<uint8_t[]> planar = ToPlanar(mat);
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < 3; ++k) {
      // A channel takes 2 x 3 = 6 bytes and a column 2. Channel 1, column 2, row 1 is thus at 6 +
      // 4 + 1 = 11 and holds 121.
      for (int r = 0; r < 2; ++r) EXPECT_EQ(planar[p * 6 + k * 2 + r], 100 * p + 10 * k + r);
    }
  }
  // A Mat without rows, or one whose 2-byte rows hold no whole pixel, has no planar form.
  EXPECT_EQ(ToPlanar(ByteMat{0, 9, bgr.data()}), nullptr);
  EXPECT_EQ(ToPlanar(ByteMat{2, 2, bgr.data()}), nullptr);
}

TEST(FieldImageTest, OnlyABlobOfTheFieldsExactSizeIsRead) {
  auto blob_of = [](int rows, int width) {
    std::vector<unsigned char> pixels(static_cast<size_t>(rows) * width * 3, 7);
    const ByteMat mat{rows, 3 * width, pixels.data()};
    unsigned char* blob = nullptr;
    int row_bytes, out_rows, length;
    EXPECT_EQ(MatToRawImage(&mat, &blob, &row_bytes, &out_rows, &length), 0);
    std::vector<unsigned char> bytes(blob, blob + length);
    // The blob is an array allocated for the caller, so it is copied and then released with
    // delete[].
    delete[] blob;
    return bytes;
  };
  const std::vector<unsigned char> date = blob_of(41, 325);
  EXPECT_NE(PlanarFieldFromBlob(date.data(), static_cast<int>(date.size()), kDateField), nullptr);
  // The date blob is intact but holds 41 x 325 pixels where the number field needs 59 x 480, so
  // its size alone must rule it out.
  EXPECT_EQ(PlanarFieldFromBlob(date.data(), static_cast<int>(date.size()), kNumberField), nullptr);
  EXPECT_EQ(PlanarFieldFromBlob(date.data(), 20, kDateField), nullptr);
  EXPECT_EQ(PlanarFieldFromBlob(nullptr, 0, kDateField), nullptr);
}

}  // namespace
}  // namespace commerce_ocr_jni
