package com.trelka.velmora.pvx.ocr.processors;

/** The blur test over a gray region that the caller supplies. */
public final class BlurDetectorImpl {
  static {
    CardLens.load();
  }

  private BlurDetectorImpl() {}

  /**
   * gray holds width x height bytes; the region is [left, right) x [top, bottom).
   * matrixBuffer needs 4 bytes per region pixel, rowBuffer 4 bytes per pixel of
   * the region's larger side.
   */
  public static native boolean isBlurryNative(byte[] gray, int width, int height, int left,
      int top, int right, int bottom, byte[] matrixBuffer, byte[] rowBuffer);
}
