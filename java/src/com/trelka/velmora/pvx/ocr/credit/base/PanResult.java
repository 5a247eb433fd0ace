package com.trelka.velmora.pvx.ocr.credit.base;

/** A card number reading: digits (empty when none) and confidences. */
public class PanResult {
  public final int[] digits;
  public final double minConfidence;
  public final double meanConfidence;

  public PanResult(int[] digits, double minConfidence, double meanConfidence) {
    this.digits = digits;
    this.minConfidence = minConfidence;
    this.meanConfidence = meanConfidence;
  }
}
