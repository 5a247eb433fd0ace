package com.trelka.velmora.pvx.ocr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import com.trelka.velmora.pvx.ocr.processors.BlurDetectorImpl;
import com.trelka.velmora.pvx.ocr.processors.CardDetector;
import com.trelka.velmora.pvx.ocr.processors.CardRectifier;
import com.trelka.velmora.pvx.ocr.processors.StrictCardDetector;
import java.lang.reflect.Field;
import velmora.graphics.PointF;
import velmora.graphics.Rect;
import org.junit.Test;

/** Whatever Java hands in, the process stays alive and the answer is sane. */
public class CardInputRobustnessTest {
  private static final Rect GUIDE = CardFrames.guide();

  private static OcrImage[] badFrames() {
    return new OcrImage[] {
      null,
      new OcrImage(null, OcrImage.FORMAT_NV21, 640, 480, 0),
      new OcrImage(new byte[0], OcrImage.FORMAT_NV21, 640, 480, 0),
      new OcrImage(new byte[640 * 480 - 1], OcrImage.FORMAT_NV21, 640, 480, 90),
      new OcrImage(new byte[100], OcrImage.FORMAT_NV21, -10, 10, 0),
      new OcrImage(new byte[100], OcrImage.FORMAT_NV21, 0, 0, 0),
      new OcrImage(new byte[100], OcrImage.FORMAT_NV21, Integer.MAX_VALUE, 2, 0),
      new OcrImage(new byte[100], 42, 10, 10, 0),
    };
  }

  @Test
  public void malformedFramesAreRefused() {
    Quadrilateral quad = new Quadrilateral(
        new PointF(0, 0), new PointF(10, 0), new PointF(10, 6), new PointF(0, 6));
    for (OcrImage frame : badFrames()) {
      assertNull(CardDetector.nativeDetectCard(frame, GUIDE, new CardDetector.Options()));
      assertNull(StrictCardDetector.nativeDetect(frame, GUIDE, 0.1f, 0f, 90));
      CardRectifier.Result r = CardRectifier.nativeRectify(frame, quad, false, 0.01f, 40f);
      assertNotNull(r);
      assertNull(r.number);
      assertNull(r.rectified);
    }
  }

  @Test
  public void oddArgumentsAroundAGoodFrameStayHarmless() {
    OcrImage frame = CardFrames.frame();
    // No guide, no options, guides outside or reversed, tiny frames.
    assertNotNull(CardDetector.nativeDetectCard(frame, null, null));
    assertNotNull(CardDetector.nativeDetectCard(frame, new Rect(5000, 5000, -5000, -5000), null));
    assertNull(StrictCardDetector.nativeDetect(frame, null, 0.1f, 0f, 0));
    // A card-shaped guide whose strips lie outside the frame finds no edge.
    StrictCardDetector.Result strict =
        StrictCardDetector.nativeDetect(frame, new Rect(-4000, -3000, 4000, 2045), 0.1f, 0f, 0);
    assertNotNull(strict);
    assertNull(strict.quad);
    assertNull(strict.boundaries.top);
    assertNull(strict.boundaries.left);
    assertNull(strict.boundaries.bottom);
    assertNull(strict.boundaries.right);
    // Strips five guides wide or of negative width, a threshold that is no
    // number, a rotation that is no quarter turn: no card.
    strict = StrictCardDetector.nativeDetect(frame, GUIDE, 5f, Float.NaN, 45);
    assertNotNull(strict);
    assertNull(strict.quad);
    strict = StrictCardDetector.nativeDetect(frame, GUIDE, -1f, 0f, 180);
    assertNotNull(strict);
    assertNull(strict.quad);
    OcrImage tiny = new OcrImage(new byte[8 * 6 * 3 / 2], OcrImage.FORMAT_NV21, 8, 6, 33);
    assertNotNull(CardDetector.nativeDetectCard(tiny, GUIDE, new CardDetector.Options()));

    // Quads missing corners, far outside the frame or not numbers at all.
    PointF nan = new PointF(Float.NaN, Float.POSITIVE_INFINITY);
    Quadrilateral[] quads = {
      null,
      new Quadrilateral(null, new PointF(1, 1), new PointF(2, 2), new PointF(3, 3)),
      new Quadrilateral(nan, nan, nan, nan),
      new Quadrilateral(new PointF(-1e9f, -1e9f), new PointF(1e9f, -1e9f),
          new PointF(1e9f, 1e9f), new PointF(-1e9f, 1e9f)),
    };
    for (Quadrilateral quad : quads) {
      assertNotNull(CardRectifier.nativeRectify(frame, quad, false, 0.01f, 40f));
      assertNotNull(CardRectifier.nativeRectify(frame, quad, true, -1f, 40f));
    }
  }

  @Test
  public void detectorOptionsThatAreNotNumbersProposeNoCard() throws Exception {
    OcrImage frame = CardFrames.frame();
    assertTrue(CardDetector.nativeDetectCard(frame, GUIDE, new CardDetector.Options())
        .candidates.length >= 1);
    for (Field field : CardDetector.Options.class.getFields()) {
      if (field.getType() != float.class) continue;
      boolean weight = field.getName().endsWith("Weight");
      float[] values = weight
          ? new float[] {Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY}
          : new float[] {Float.NaN};
      for (float value : values) {
        CardDetector.Options options = new CardDetector.Options();
        field.setFloat(options, value);
        CardDetector.Result result = CardDetector.nativeDetectCard(frame, GUIDE, options);
        assertNotNull(field.getName(), result);
        // The tolerance in force follows from the frame, whatever Java says.
        if (field.getName().equals("cornerOutsideImageTolerance")) continue;
        assertEquals(field.getName() + " = " + value, 0, result.candidates.length);
      }
    }
  }

  @Test
  public void blurTestRefusesRegionsAndBuffersThatDoNotFit() {
    byte[] gray = new byte[64 * 32];
    byte[] matrix = new byte[64 * 32 * 4];
    byte[] row = new byte[64 * 4];
    // Fitting arguments run the test (a flat image is blurry).
    assertTrue(BlurDetectorImpl.isBlurryNative(gray, 64, 32, 0, 0, 64, 32, matrix, row));
    Object[][] cases = {
      {null, matrix, row, 0, 0, 64, 32},
      {gray, null, row, 0, 0, 64, 32},
      {gray, matrix, null, 0, 0, 64, 32},
      {new byte[10], matrix, row, 0, 0, 64, 32},
      {gray, new byte[16], row, 0, 0, 64, 32},
      {gray, matrix, new byte[4], 0, 0, 64, 32},
      {gray, matrix, row, -8, 0, 64, 32},
      {gray, matrix, row, 0, 0, 72, 32},
      {gray, matrix, row, 0, 0, 64, 40},
      {gray, matrix, row, 32, 16, 8, 8},
      {gray, matrix, row, Integer.MIN_VALUE, 0, Integer.MAX_VALUE, 32},
    };
    for (Object[] c : cases) {
      assertFalse(BlurDetectorImpl.isBlurryNative((byte[]) c[0], 64, 32, (Integer) c[3],
          (Integer) c[4], (Integer) c[5], (Integer) c[6], (byte[]) c[1], (byte[]) c[2]));
    }
  }
}
