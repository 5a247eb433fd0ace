package com.trelka.velmora.pvx.ocr.processors;

import com.trelka.velmora.pvx.ocr.base.Boundaries;
import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import velmora.graphics.Rect;

/** Looks for the card's edges in strips along a guide rectangle. */
public final class StrictCardDetector {
  static {
    CardLens.load();
  }

  private StrictCardDetector() {}

  /** The edges found, and the card's corners when all fit (else null). */
  public static class Result {
    public final Boundaries boundaries;
    public final Quadrilateral quad;

    public Result(Boundaries boundaries, Quadrilateral quad) {
      this.boundaries = boundaries;
      this.quad = quad;
    }
  }

  public static native Result nativeDetect(
      OcrImage image, Rect roi, float borderFraction, float minHoughVariation, int rotation);
}
