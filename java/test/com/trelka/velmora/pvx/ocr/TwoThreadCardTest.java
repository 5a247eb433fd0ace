package com.trelka.velmora.pvx.ocr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import com.trelka.testing.TwoThreads;
import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import com.trelka.velmora.pvx.ocr.processors.CardDetector;
import com.trelka.velmora.pvx.ocr.processors.StrictCardDetector;
import org.junit.Test;
import velmora.graphics.PointF;
import velmora.graphics.Rect;

/**
 * Two card detectors, each on its own Java thread at the same time, one on an upright frame and
 * one on the frame held at 90 degrees, then both reading the road frame with the shared models.
 */
public class TwoThreadCardTest {
  private static final int ROUNDS = 3;

  private static void assertHasCorner(Quadrilateral q, PointF expected) {
    boolean seen = false;
    for (PointF p : new PointF[] {q.topLeft, q.topRight, q.bottomRight, q.bottomLeft}) {
      seen |= CardFrames.distance(expected, p) < 6;
    }
    assertTrue(q + " has no corner near " + expected, seen);
  }

  private static void detectUpright() {
    OcrImage frame = CardFrames.frame();
    for (int round = 0; round < ROUNDS; ++round) {
      CardDetector.Result found =
          CardDetector.nativeDetectCard(frame, CardFrames.guide(), new CardDetector.Options());
      assertNotNull(found);
      assertTrue(found.candidates.length >= 1);
      for (int k = 0; k < 4; ++k) assertHasCorner(found.candidates[0].quad, CardFrames.corner(k));
      StrictCardDetector.Result strict =
          StrictCardDetector.nativeDetect(frame, CardFrames.guide(), 0.1f, 0f, 0);
      assertNotNull(strict);
      assertNotNull(strict.quad);
      for (int k = 0; k < 4; ++k) assertHasCorner(strict.quad, CardFrames.corner(k));
    }
  }

  private static void detectTurned() {
    OcrImage turned = new OcrImage(CardFrames.nv21(), OcrImage.FORMAT_NV21, CardFrames.WIDTH,
        CardFrames.HEIGHT, 90);
    Rect guide = new Rect(CardFrames.HEIGHT - 618, 230, CardFrames.HEIGHT - 101, 1050);
    for (int round = 0; round < ROUNDS; ++round) {
      CardDetector.Result found =
          CardDetector.nativeDetectCard(turned, guide, new CardDetector.Options());
      assertNotNull(found);
      assertTrue(found.candidates.length >= 1);
      // The upright card is the sensor card turned clockwise: (x, y) -> (H - y, x).
      for (int k = 0; k < 4; ++k) {
        PointF sensor = CardFrames.corner(k);
        assertHasCorner(found.candidates[0].quad, new PointF(CardFrames.HEIGHT - sensor.y, sensor.x));
      }
    }
  }

  private static void readRoadFrame() throws Exception {
    byte[] nv21 = CardRoad.gunzip(CardRoad.resource("/cardlens/road_frame.nv21.gz"));
    CardRoad.Reading r =
        CardRoad.read(nv21, 1280, 720, CardRoad.resource(CardRoad.DATE_MODEL), 2026);
    assertEquals(CardRoadTest.NUMBER, r.number);
    assertEquals(CardRoadTest.DATE, r.date);
  }

  @Test
  public void twoDetectorsOnTwoThreadsFindTheirOwnCards() throws Exception {
    TwoThreads.run(
        () -> {
          detectUpright();
          readRoadFrame();
        },
        () -> {
          detectTurned();
          readRoadFrame();
        });
  }
}
