package com.trelka.demo;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.Path2D;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Path;
import javax.imageio.ImageIO;

/**
 * A picture of one detection: the camera frame with the found quadrilateral
 * drawn on it, and below it the rectified fields as the recognizers get them.
 */
final class CardPicture {
  private static final int GAP = 8;

  private CardPicture() {}

  /** Writes the picture as a PNG; fields that are null are left out. */
  static void write(Path png, byte[] nv21, int width, int height, Quadrilateral quad,
      OcrImage... fields) throws IOException {
    int pictureHeight = height + GAP;
    for (OcrImage field : fields) {
      if (field != null) pictureHeight += field.getHeight() + GAP;
    }
    BufferedImage picture = new BufferedImage(width, pictureHeight, BufferedImage.TYPE_INT_RGB);
    for (int r = 0; r < height; ++r) {
      for (int c = 0; c < width; ++c) picture.setRGB(c, r, nv21Rgb(nv21, width, height, r, c));
    }
    Graphics2D g = picture.createGraphics();
    g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
    g.setColor(new Color(40, 230, 60));
    g.setStroke(new BasicStroke(3f));
    Path2D.Float outline = new Path2D.Float();
    outline.moveTo(quad.topLeft.x, quad.topLeft.y);
    outline.lineTo(quad.topRight.x, quad.topRight.y);
    outline.lineTo(quad.bottomRight.x, quad.bottomRight.y);
    outline.lineTo(quad.bottomLeft.x, quad.bottomLeft.y);
    outline.closePath();
    g.draw(outline);
    g.dispose();
    int top = height + GAP;
    for (OcrImage field : fields) {
      if (field == null) continue;
      drawBlob(picture, field.getData(), GAP, top);
      top += field.getHeight() + GAP;
    }
    ImageIO.write(picture, "png", png.toFile());
  }

  /** NV21 pixel (r, c) as RGB, with the library's conversion coefficients. */
  private static int nv21Rgb(byte[] nv21, int width, int height, int r, int c) {
    int y = nv21[r * width + c] & 0xff;
    int chroma = width * height + (r / 2) * width + (c & ~1);
    int v = (nv21[chroma] & 0xff) - 128;
    int u = (nv21[chroma + 1] & 0xff) - 128;
    int blue = clamp(y + 1.773 * u);
    int green = clamp(y - 0.714 * v - 0.344 * u);
    int red = clamp(y + 1.403 * v);
    return (red << 16) | (green << 8) | blue;
  }

  private static int clamp(double value) {
    return (int) Math.max(0, Math.min(255, value));
  }

  /** A raw image blob (row bytes, rows, 3, then B, G, R rows) at (left, top). */
  private static void drawBlob(BufferedImage picture, byte[] blob, int left, int top) {
    int rowBytes = littleEndianInt(blob, 0);
    int rows = littleEndianInt(blob, 4);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < rowBytes / 3; ++c) {
        int at = 12 + r * rowBytes + 3 * c;
        int rgb = ((blob[at + 2] & 0xff) << 16) | ((blob[at + 1] & 0xff) << 8) | (blob[at] & 0xff);
        if (left + c < picture.getWidth()) picture.setRGB(left + c, top + r, rgb);
      }
    }
  }

  private static int littleEndianInt(byte[] bytes, int at) {
    return (bytes[at] & 0xff) | (bytes[at + 1] & 0xff) << 8 | (bytes[at + 2] & 0xff) << 16
        | (bytes[at + 3] & 0xff) << 24;
  }
}
