package com.trelka.velmora.pvx.ocr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import java.io.IOException;
import org.junit.Test;

/**
 * A rendered camera frame of a card, tilted by 12 degrees on a cluttered background
 * (cardlens/models/testdata/road_frame.nv21.gz), through the whole road: detection,
 * rectification, the number with the built-in model, the date with the shipped date model.
 */
public class CardRoadTest {
  private static final int WIDTH = 1280;
  private static final int HEIGHT = 720;
  // The frame's truth (road_frame.txt beside it).
  static final String NUMBER = "5223387582219482";
  static final String DATE = "12/27";

  private static CardRoad.Reading readRoadFrame() throws IOException {
    byte[] nv21 = CardRoad.gunzip(CardRoad.resource("/cardlens/road_frame.nv21.gz"));
    assertEquals(WIDTH * HEIGHT * 3 / 2, nv21.length);
    return CardRoad.read(nv21, WIDTH, HEIGHT, CardRoad.resource(CardRoad.DATE_MODEL), 2026);
  }

  @Test
  public void numberAndDateOfACardFrameAreReadExactly() throws IOException {
    CardRoad.Reading r = readRoadFrame();
    assertEquals(NUMBER, r.number);
    assertTrue("min " + r.minConfidence + ", mean " + r.meanConfidence,
        r.minConfidence > 0 && r.minConfidence <= r.meanConfidence && r.meanConfidence <= 1);
    assertEquals(DATE, r.date);
    assertEquals(1, r.dateStatus);
  }
}
