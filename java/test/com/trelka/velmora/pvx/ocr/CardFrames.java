package com.trelka.velmora.pvx.ocr;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import velmora.graphics.PointF;
import velmora.graphics.Rect;

/** Synthetic camera frames: a bright card on a dark background, in NV21. */
final class CardFrames {
  static final int WIDTH = 1280;
  static final int HEIGHT = 720;
  static final float CENTER_X = 640;
  static final float CENTER_Y = 360;
  static final float CARD_WIDTH = 780;
  static final float CARD_HEIGHT = 492;
  static final float DEGREES = 2;

  private CardFrames() {}

  /** Corner k (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left). */
  static PointF corner(int k) {
    float u = (k == 1 || k == 2) ? 1 : -1;
    float v = (k >= 2) ? 1 : -1;
    double a = Math.toRadians(DEGREES);
    float x = u * CARD_WIDTH / 2;
    float y = v * CARD_HEIGHT / 2;
    return new PointF((float) (CENTER_X + x * Math.cos(a) - y * Math.sin(a)),
        (float) (CENTER_Y + x * Math.sin(a) + y * Math.cos(a)));
  }

  /** NV21 bytes of the card frame (luma 200 on 40, neutral chroma). */
  static byte[] nv21() {
    byte[] bytes = new byte[WIDTH * HEIGHT * 3 / 2];
    double a = Math.toRadians(DEGREES);
    double cos = Math.cos(a);
    double sin = Math.sin(a);
    for (int r = 0; r < HEIGHT; ++r) {
      for (int c = 0; c < WIDTH; ++c) {
        double dx = c + 0.5 - CENTER_X;
        double dy = r + 0.5 - CENTER_Y;
        double u = (dx * cos + dy * sin) / (CARD_WIDTH / 2);
        double v = (-dx * sin + dy * cos) / (CARD_HEIGHT / 2);
        boolean inside = Math.abs(u) <= 1 && Math.abs(v) <= 1;
        bytes[r * WIDTH + c] = (byte) (inside ? 200 : 40);
      }
    }
    for (int i = WIDTH * HEIGHT; i < bytes.length; ++i) bytes[i] = (byte) 128;
    return bytes;
  }

  static OcrImage frame() {
    return new OcrImage(nv21(), OcrImage.FORMAT_NV21, WIDTH, HEIGHT, 0);
  }

  /** A card-shaped guide rectangle a little larger than the card. */
  static Rect guide() {
    return new Rect(230, 101, 1050, 618);
  }

  static float distance(PointF a, PointF b) {
    return (float) Math.hypot(a.x - b.x, a.y - b.y);
  }
}
