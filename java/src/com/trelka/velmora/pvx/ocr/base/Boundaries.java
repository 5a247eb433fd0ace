package com.trelka.velmora.pvx.ocr.base;

/** The four card edges found by the strict detector; an edge not found is null. */
public class Boundaries {
  public final Edge top;
  public final Edge left;
  public final Edge right;
  public final Edge bottom;

  public Boundaries(Edge top, Edge left, Edge right, Edge bottom) {
    this.top = top;
    this.left = left;
    this.right = right;
    this.bottom = bottom;
  }
}
