package com.trelka.velmora.pvx.ocr.base;

/**
 * An image handed to or returned by libcardlens. Camera frames carry NV21
 * bytes (format 17) with their size and orientation in degrees; the field
 * crops that the rectifier returns carry a raw image blob (format 0, width
 * = bytes per row, height = rows, orientation 0).
 */
public class OcrImage {
  public static final int FORMAT_RAW = 0;
  public static final int FORMAT_NV21 = 17;
  public static final int FORMAT_JPEG = 256;

  private final byte[] data;
  private final int format;
  private final int width;
  private final int height;
  private final int orientation;

  public OcrImage(byte[] data, int format, int width, int height, int orientation) {
    this.data = data;
    this.format = format;
    this.width = width;
    this.height = height;
    this.orientation = orientation;
  }

  public byte[] getData() {
    return data;
  }

  public int getFormat() {
    return format;
  }

  public int getWidth() {
    return width;
  }

  public int getHeight() {
    return height;
  }

  public int getOrientation() {
    return orientation;
  }
}
