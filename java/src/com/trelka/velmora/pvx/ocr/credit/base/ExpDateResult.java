package com.trelka.velmora.pvx.ocr.credit.base;

/** An expiration-date reading; status below 1 means no date. */
public class ExpDateResult {
  public final String date;
  public final int status;
  public final double confidence;
  public final int[] firstPositions;
  public final int[] secondPositions;

  public ExpDateResult(String date, int status, double confidence, int[] firstPositions,
      int[] secondPositions) {
    this.date = date;
    this.status = status;
    this.confidence = confidence;
    this.firstPositions = firstPositions;
    this.secondPositions = secondPositions;
  }
}
