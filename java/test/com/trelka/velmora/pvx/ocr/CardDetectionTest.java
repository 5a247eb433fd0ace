package com.trelka.velmora.pvx.ocr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import com.trelka.velmora.pvx.ocr.processors.CardDetector;
import com.trelka.velmora.pvx.ocr.processors.CardRectifier;
import com.trelka.velmora.pvx.ocr.processors.StrictCardDetector;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import velmora.graphics.PointF;
import velmora.graphics.Rect;
import org.junit.Test;

public class CardDetectionTest {
  private static void assertNear(PointF expected, PointF actual, float tolerance) {
    assertTrue(actual + " is not near " + expected,
        CardFrames.distance(expected, actual) < tolerance);
  }

  private static void assertQuadNearCard(Quadrilateral quad, float tolerance) {
    assertNear(CardFrames.corner(0), quad.topLeft, tolerance);
    assertNear(CardFrames.corner(1), quad.topRight, tolerance);
    assertNear(CardFrames.corner(2), quad.bottomRight, tolerance);
    assertNear(CardFrames.corner(3), quad.bottomLeft, tolerance);
  }

  private static Quadrilateral cardQuad() {
    return new Quadrilateral(CardFrames.corner(0), CardFrames.corner(1), CardFrames.corner(2),
        CardFrames.corner(3));
  }

  /** Bytes per row, rows and channels of a raw image blob. */
  private static int[] blobHeader(byte[] blob) {
    ByteBuffer b = ByteBuffer.wrap(blob).order(ByteOrder.LITTLE_ENDIAN);
    return new int[] {b.getInt(0), b.getInt(4), b.getInt(8)};
  }

  @Test
  public void lineSegmentDetectorFindsTheCardAndReturnsItsSegments() {
    CardDetector.Options options = new CardDetector.Options();
    options.returnLineSegments = true;
    CardDetector.Result result =
        CardDetector.nativeDetectCard(CardFrames.frame(), CardFrames.guide(), options);
    assertNotNull(result);
    assertTrue(result.candidates.length >= 1 && result.candidates.length <= 5);
    assertQuadNearCard(result.candidates[0].quad, 6);
    assertNotNull(result.segments);
    assertTrue(result.segments.length >= 16);
    assertEquals(0, result.segments.length % 4);

    options.returnLineSegments = false;
    result = CardDetector.nativeDetectCard(CardFrames.frame(), CardFrames.guide(), options);
    assertNull(result.segments);
  }

  @Test
  public void uprightCoordinatesFollowTheOrientation() {
    // The same sensor frame held at 90 degrees: the upright card is the
    // sensor card turned clockwise, (x, y) -> (H - y, x).
    OcrImage turned = new OcrImage(CardFrames.nv21(), OcrImage.FORMAT_NV21, CardFrames.WIDTH,
        CardFrames.HEIGHT, 90);
    Rect guide = new Rect(CardFrames.HEIGHT - 618, 230, CardFrames.HEIGHT - 101, 1050);
    CardDetector.Result result =
        CardDetector.nativeDetectCard(turned, guide, new CardDetector.Options());
    assertNotNull(result);
    assertTrue(result.candidates.length >= 1);
    // The sensor's top-left corner lands on the upright top-right side.
    PointF sensorTopLeft = CardFrames.corner(0);
    PointF expected = new PointF(CardFrames.HEIGHT - sensorTopLeft.y, sensorTopLeft.x);
    boolean seen = false;
    Quadrilateral q = result.candidates[0].quad;
    for (PointF p : new PointF[] {q.topLeft, q.topRight, q.bottomRight, q.bottomLeft}) {
      seen |= CardFrames.distance(expected, p) < 6;
    }
    assertTrue(seen);

    // Rectifying the turned frame with its upright quad maps the corners back
    // to the sensor frame: the crops lie on the card.
    CardRectifier.Result crops = CardRectifier.nativeRectify(turned, q, false, -1f, 40f);
    assertNotNull(crops.number);
    byte[] number = crops.number.getData();
    assertEquals(200, number[12 + 30 * 1440 + 720] & 0xff, 3);
  }

  @Test
  public void strictDetectorFindsTheEdgesInsideTheGuide() {
    StrictCardDetector.Result result =
        StrictCardDetector.nativeDetect(CardFrames.frame(), CardFrames.guide(), 0.1f, 0f, 0);
    assertNotNull(result);
    assertNotNull(result.boundaries);
    assertNotNull(result.boundaries.top);
    assertNotNull(result.boundaries.bottom);
    assertNotNull(result.quad);
    assertQuadNearCard(result.quad, 4);

    // A square guide is not card-shaped: nothing to look for.
    assertNull(StrictCardDetector.nativeDetect(
        CardFrames.frame(), new Rect(100, 100, 600, 600), 0.1f, 0f, 0));
  }

  @Test
  public void rectifierCutsTheThreeFieldsAsRawImageBlobs() {
    CardRectifier.Result result =
        CardRectifier.nativeRectify(CardFrames.frame(), cardQuad(), false, -1f, 40f);
    assertFalse(result.blurry);
    assertNull(result.rectified);
    int[][] sizes = {{1440, 59}, {975, 41}, {1125, 63}};
    OcrImage[] crops = {result.number, result.date, result.name};
    for (int i = 0; i < 3; ++i) {
      OcrImage crop = crops[i];
      assertNotNull(crop);
      assertEquals(0, crop.getFormat());
      assertEquals(sizes[i][0], crop.getWidth());
      assertEquals(sizes[i][1], crop.getHeight());
      assertEquals(0, crop.getOrientation());
      assertEquals(12 + sizes[i][0] * sizes[i][1], crop.getData().length);
      int[] header = blobHeader(crop.getData());
      assertEquals(sizes[i][0], header[0]);
      assertEquals(sizes[i][1], header[1]);
      assertEquals(3, header[2]);
      // Inside the card: the card's luma 200 in every channel.
      assertEquals(200, crop.getData()[12 + 30 * sizes[i][0] + 300] & 0xff, 3);
    }
  }

  @Test
  public void highResolutionGivesOnlyTheRectifiedCard() {
    CardRectifier.Result result =
        CardRectifier.nativeRectify(CardFrames.frame(), cardQuad(), true, 0.5f, 40f);
    assertNull(result.number);
    assertNull(result.date);
    assertNull(result.name);
    assertFalse(result.blurry);
    assertEquals(3000, result.rectified.getWidth());
    assertEquals(630, result.rectified.getHeight());
  }

  @Test
  public void aBlurryNumberFieldGivesNoFields() {
    // The card is flat grey: its number field has no sharp edge at all.
    CardRectifier.Result result =
        CardRectifier.nativeRectify(CardFrames.frame(), cardQuad(), false, 0.01f, 40f);
    assertTrue(result.blurry);
    assertNull(result.number);
    assertNull(result.date);
    assertNull(result.name);
    assertNull(result.rectified);
  }

  @Test
  public void jpegFramesAreRefused() {
    OcrImage jpeg = new OcrImage(CardFrames.nv21(), OcrImage.FORMAT_JPEG, CardFrames.WIDTH,
        CardFrames.HEIGHT, 0);
    assertNull(CardDetector.nativeDetectCard(jpeg, CardFrames.guide(), new CardDetector.Options()));
    assertNull(StrictCardDetector.nativeDetect(jpeg, CardFrames.guide(), 0.1f, 0f, 0));
    CardRectifier.Result result = CardRectifier.nativeRectify(jpeg, cardQuad(), false, -1f, 40f);
    assertNotNull(result);
    assertFalse(result.blurry);
    assertNull(result.number);
    assertNull(result.date);
    assertNull(result.name);
    assertNull(result.rectified);
  }
}
