package com.trelka.velmora.pvx.ocr.processors;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import velmora.graphics.Rect;

/** Proposes card quadrilaterals near a guide rectangle from line segments. */
public final class CardDetector {
  static {
    CardLens.load();
  }

  private CardDetector() {}

  /** Detector settings read by the native side. */
  public static class Options {
    public float cameraHorizontalFov = 38f;
    public float cornerOutsideImageTolerance = 20f;
    public float cornerAngleTolerance = 20f;
    public float areaToleranceFactor = 2f;
    public float minPerimeterCoverageFraction = 0.3f;
    public float maxGeometricError = 8f;
    public float maxSlant = 45f;
    public float maxTiltDeviation = 90f;
    public float maxDistance = 240f;
    public float areaDeviationWeight = 1f;
    public float cornerAngleDeviationWeight = 1f;
    public float aspectRatioDeviationWeight = 1f;
    public float perimeterCoverageWeight = 1f;
    public boolean returnLineSegments = false;
  }

  /** One proposed card with its score. */
  public static class CandidateDetection {
    public final Quadrilateral quad;
    public final float score;

    public CandidateDetection(Quadrilateral quad, float score) {
      this.quad = quad;
      this.score = score;
    }
  }

  /** Candidates best first; segments as x1, y1, x2, y2 quadruples, or null. */
  public static class Result {
    public final CandidateDetection[] candidates;
    public final float[] segments;

    public Result(CandidateDetection[] candidates, float[] segments) {
      this.candidates = candidates;
      this.segments = segments;
    }
  }

  public static native Result nativeDetectCard(OcrImage image, Rect roi, Options options);
}
