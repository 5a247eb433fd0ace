package com.trelka.velmora.pvx.ocr.credit.processors;

import com.trelka.velmora.pvx.ocr.credit.base.ExpDateResult;
import com.trelka.velmora.pvx.ocr.credit.base.NameResult;
import com.trelka.velmora.pvx.ocr.credit.base.PanResult;
import com.trelka.velmora.pvx.ocr.processors.CardLens;

/** Reads the fields of a rectified card, each from its crop's raw image blob. */
public final class CreditCardRecognizer {
  static {
    CardLens.load();
  }

  private CreditCardRecognizer() {}

  /**
   * digitPositions holds 19 cell positions per caller layout, digitCounts and
   * layoutFlags one value each; no layouts select the built-in ones.
   */
  public static native PanResult nativeGetCreditCardNumbers(byte[] rawImage,
      float[] digitPositions, int[] digitCounts, boolean[] layoutFlags,
      boolean checksumDisabled);

  /**
   * currentYear is the clock's calendar year, which bounds the legal years; a
   * year outside 1900 to 9999 reads no date. A model that cannot be used
   * (malformed, or a parameter text with an unknown key) reads no date either.
   */
  public static native ExpDateResult nativeGetExpirationDate(
      byte[] rawImage, byte[] modelBundle, int currentYear);

  public static native NameResult nativeGetCardHolderName(
      byte[] rawImage, String expectedName, byte[] modelBundle, int level);
}
