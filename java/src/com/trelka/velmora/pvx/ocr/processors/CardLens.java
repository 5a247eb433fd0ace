package com.trelka.velmora.pvx.ocr.processors;

/** Loads libcardlens once for every class with native methods. */
public final class CardLens {
  static {
    System.loadLibrary("cardlens");
  }

  private CardLens() {}

  /** Makes sure the library is loaded. */
  public static void load() {}
}
