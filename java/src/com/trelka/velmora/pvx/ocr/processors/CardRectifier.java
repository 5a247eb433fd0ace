package com.trelka.velmora.pvx.ocr.processors;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;

/** Warps a found card onto a fixed-size image and cuts out its fields. */
public final class CardRectifier {
  static {
    CardLens.load();
  }

  private CardRectifier() {}

  /** Field crops (normal resolution) or the rectified card (high resolution). */
  public static class Result {
    public final OcrImage number;
    public final OcrImage date;
    public final OcrImage name;
    public final OcrImage rectified;
    public final boolean blurry;

    public Result(OcrImage number, OcrImage date, OcrImage name, OcrImage rectified,
        boolean blurry) {
      this.number = number;
      this.date = date;
      this.name = name;
      this.rectified = rectified;
      this.blurry = blurry;
    }
  }

  public static native Result nativeRectify(
      OcrImage image, Quadrilateral quad, boolean highRes, float minZero, float edgeThreshold);
}
