package com.trelka.velmora.pvx.ocr.credit.base;

/** A cardholder-name reading; status below 1 means no name. */
public class NameResult {
  public final String recognizedName;
  public final String matchedName;
  public final boolean matched;
  public final int status;
  public final double score;

  public NameResult(String recognizedName, String matchedName, boolean matched, int status,
      double score) {
    this.recognizedName = recognizedName;
    this.matchedName = matchedName;
    this.matched = matched;
    this.status = status;
    this.score = score;
  }
}
