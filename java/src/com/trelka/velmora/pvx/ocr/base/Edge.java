package com.trelka.velmora.pvx.ocr.base;

import velmora.graphics.PointF;

/** A card edge as a line: a point on it and its direction. */
public class Edge {
  public final PointF point;
  public final PointF direction;

  public Edge(PointF point, PointF direction) {
    this.point = point;
    this.direction = direction;
  }
}
