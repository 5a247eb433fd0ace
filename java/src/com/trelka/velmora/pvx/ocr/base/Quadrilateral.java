package com.trelka.velmora.pvx.ocr.base;

import velmora.graphics.PointF;

/** A card outline by its corners, in the upright frame. */
public class Quadrilateral {
  public PointF topLeft;
  public PointF topRight;
  public PointF bottomRight;
  public PointF bottomLeft;

  public Quadrilateral(PointF topLeft, PointF topRight, PointF bottomRight, PointF bottomLeft) {
    this.topLeft = topLeft;
    this.topRight = topRight;
    this.bottomRight = bottomRight;
    this.bottomLeft = bottomLeft;
  }
}
