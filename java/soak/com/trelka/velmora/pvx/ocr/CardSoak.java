package com.trelka.velmora.pvx.ocr;

import com.trelka.soak.Meter;
import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.processors.CardDetector;
import com.trelka.velmora.pvx.ocr.processors.StrictCardDetector;
import velmora.graphics.Rect;

/**
 * 20,000 camera frames: the synthetic card frame upright and held at 90 degrees in turn through
 * both detectors, and every tenth frame the rendered road frame through the whole road
 * (detection, rectification, number and date recognition).
 */
public final class CardSoak {
  private static final int FRAMES = 20_000;

  private CardSoak() {}

  public static String run(Meter meter, double fraction) throws Exception {
    OcrImage upright = CardFrames.frame();
    OcrImage turned = new OcrImage(CardFrames.nv21(), OcrImage.FORMAT_NV21, CardFrames.WIDTH,
        CardFrames.HEIGHT, 90);
    Rect turnedGuide = new Rect(CardFrames.HEIGHT - 618, 230, CardFrames.HEIGHT - 101, 1050);
    byte[] road = CardRoad.gunzip(CardRoad.resource("/cardlens/road_frame.nv21.gz"));
    byte[] dateModel = CardRoad.resource(CardRoad.DATE_MODEL);
    int frames = Math.max(Meter.CHUNKS, (int) Math.round(fraction * FRAMES));
    int frame = 0;
    int missed = 0;
    int misread = 0;
    for (int chunk = 0; chunk < Meter.CHUNKS; ++chunk) {
      for (int end = Meter.itemsBy(chunk, frames); frame < end; ++frame) {
        if (frame % 10 == 9) {
          CardRoad.Reading r = CardRoad.read(road, 1280, 720, dateModel, 2026);
          if (!CardRoadTest.NUMBER.equals(r.number) || !CardRoadTest.DATE.equals(r.date)) {
            ++misread;
          }
        } else if (frame % 2 == 0) {
          CardDetector.Result found =
              CardDetector.nativeDetectCard(upright, CardFrames.guide(), new CardDetector.Options());
          StrictCardDetector.Result strict =
              StrictCardDetector.nativeDetect(upright, CardFrames.guide(), 0.1f, 0f, 0);
          if (found == null || found.candidates.length == 0 || strict == null || strict.quad == null) {
            ++missed;
          }
        } else {
          CardDetector.Result found =
              CardDetector.nativeDetectCard(turned, turnedGuide, new CardDetector.Options());
          if (found == null || found.candidates.length == 0) ++missed;
        }
      }
      meter.chunkDone(String.format("%d frames, missed %d, misread %d", frame, missed, misread));
    }
    if (missed + misread > 0) return missed + " frames without a card, " + misread + " misread";
    return null;
  }
}
