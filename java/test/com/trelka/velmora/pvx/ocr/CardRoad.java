package com.trelka.velmora.pvx.ocr;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.credit.base.ExpDateResult;
import com.trelka.velmora.pvx.ocr.credit.base.PanResult;
import com.trelka.velmora.pvx.ocr.credit.processors.CreditCardRecognizer;
import com.trelka.velmora.pvx.ocr.processors.CardDetector;
import com.trelka.velmora.pvx.ocr.processors.CardRectifier;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.zip.GZIPInputStream;
import velmora.graphics.Rect;

/**
 * The app's road for one camera frame: card detection in the guide, rectification, then the
 * number with the built-in model and the date with the shipped date model. Its main method
 * walks a folder of rendered frames for the model report: lines "name width height" in
 * frames.txt, each frame in name.nv21; one line "name number date" per frame on stdout.
 */
final class CardRoad {
  static final Rect GUIDE = new Rect(230, 101, 1050, 618);
  static final String DATE_MODEL = "/com/trelka/velmora/pvx/ocr/credit/expdate_model.bundle";
  /**
   * The rendered frames' camera (card_frames.py: a focal length of 1100 px at 1280 columns),
   * in degrees. An app tells the detector its own camera's field of view; the road does the
   * same, or the pose check judges tilted cards through a camera that did not take them.
   */
  static final float CAMERA_HORIZONTAL_FOV = (float) Math.toDegrees(2 * Math.atan(640.0 / 1100.0));

  /** What the road read: digits as a string ("" for none), the date ("" for none). */
  static final class Reading {
    String number = "";
    double minConfidence = -10000;
    double meanConfidence = -10000;
    String date = "";
    int dateStatus = 0;
  }

  private CardRoad() {}

  static byte[] resource(String name) throws IOException {
    try (InputStream in = CardRoad.class.getResourceAsStream(name)) {
      if (in == null) throw new IOException("no resource " + name);
      return in.readAllBytes();
    }
  }

  static byte[] gunzip(byte[] bytes) throws IOException {
    try (GZIPInputStream in = new GZIPInputStream(new java.io.ByteArrayInputStream(bytes));
        ByteArrayOutputStream out = new ByteArrayOutputStream()) {
      in.transferTo(out);
      return out.toByteArray();
    }
  }

  static Reading read(byte[] nv21, int width, int height, byte[] dateModel, int year) {
    Reading reading = new Reading();
    OcrImage frame = new OcrImage(nv21, OcrImage.FORMAT_NV21, width, height, 0);
    CardDetector.Options options = new CardDetector.Options();
    options.cameraHorizontalFov = CAMERA_HORIZONTAL_FOV;
    CardDetector.Result found = CardDetector.nativeDetectCard(frame, GUIDE, options);
    if (found == null || found.candidates.length == 0) return reading;
    CardRectifier.Result fields =
        CardRectifier.nativeRectify(frame, found.candidates[0].quad, false, -1f, 40f);
    if (fields == null || fields.number == null) return reading;
    PanResult pan = CreditCardRecognizer.nativeGetCreditCardNumbers(
        fields.number.getData(), new float[0], new int[0], new boolean[0], false);
    StringBuilder digits = new StringBuilder();
    for (int d : pan.digits) digits.append(d);
    reading.number = digits.toString();
    reading.minConfidence = pan.minConfidence;
    reading.meanConfidence = pan.meanConfidence;
    if (dateModel != null && fields.date != null) {
      ExpDateResult date =
          CreditCardRecognizer.nativeGetExpirationDate(fields.date.getData(), dateModel, year);
      reading.dateStatus = date.status;
      reading.date = date.status >= 1 ? date.date : "";
    }
    return reading;
  }

  public static void main(String[] args) throws IOException {
    Path dir = Paths.get(args[0]);
    int year = Integer.parseInt(args[1]);
    byte[] model = resource(DATE_MODEL);
    List<String> lines = Files.readAllLines(dir.resolve("frames.txt"));
    for (String line : lines) {
      String[] parts = line.split(" ");
      byte[] nv21 = Files.readAllBytes(dir.resolve(parts[0] + ".nv21"));
      Reading r = read(nv21, Integer.parseInt(parts[1]), Integer.parseInt(parts[2]), model, year);
      System.out.println(parts[0] + " " + (r.number.isEmpty() ? "-" : r.number) + " "
          + (r.date.isEmpty() ? "-" : r.date) + String.format(" %.4f", r.minConfidence));
    }
  }
}
