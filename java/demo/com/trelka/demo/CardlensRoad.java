package com.trelka.demo;

import com.trelka.velmora.pvx.ocr.base.OcrImage;
import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import com.trelka.velmora.pvx.ocr.credit.base.ExpDateResult;
import com.trelka.velmora.pvx.ocr.credit.base.NameResult;
import com.trelka.velmora.pvx.ocr.credit.base.PanResult;
import com.trelka.velmora.pvx.ocr.credit.processors.CreditCardRecognizer;
import com.trelka.velmora.pvx.ocr.processors.CardDetector;
import com.trelka.velmora.pvx.ocr.processors.CardRectifier;
import com.trelka.velmora.pvx.ocr.processors.StrictCardDetector;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.zip.GZIPInputStream;
import velmora.graphics.PointF;
import velmora.graphics.Rect;

/**
 * libcardlens: a camera frame with a card in it is searched for the card
 * (line segments, then the strict edge finder), the card is rectified and
 * cut into its fields, and the fields go to the recognizers.
 */
public final class CardlensRoad implements DemoRoad {
  private static final int WIDTH = 1280;
  private static final int HEIGHT = 720;

  @Override
  public String library() {
    return "cardlens";
  }

  @Override
  public void walk(PrintStream out) {
    OcrImage frame = new OcrImage(cardFrame(), OcrImage.FORMAT_NV21, WIDTH, HEIGHT, 0);
    Rect guide = new Rect(230, 101, 1050, 618);

    CardDetector.Options options = new CardDetector.Options();
    options.returnLineSegments = true;
    CardDetector.Result found = CardDetector.nativeDetectCard(frame, guide, options);
    out.println("  line-segment detector: " + found.candidates.length + " candidates from "
        + found.segments.length / 4 + " segments");
    Quadrilateral quad = found.candidates[0].quad;
    out.println("    best: " + corners(quad) + String.format(" score %.3f",
        found.candidates[0].score));

    StrictCardDetector.Result strict =
        StrictCardDetector.nativeDetect(frame, guide, 0.1f, 0f, 0);
    out.println("  strict detector: " + (strict.quad != null ? corners(strict.quad)
        : "edges only, no card"));

    CardRectifier.Result fields = CardRectifier.nativeRectify(frame, quad, false, -1f, 40f);
    out.println("  rectified fields: number " + size(fields.number) + ", date "
        + size(fields.date) + ", name " + size(fields.name));
    CardRectifier.Result blurTested = CardRectifier.nativeRectify(frame, quad, false, 0.01f, 40f);
    out.println("  blur test of the (blank) number field: "
        + (blurTested.blurry ? "blurry, no fields" : "sharp"));

    ExpDateResult date =
        CreditCardRecognizer.nativeGetExpirationDate(fields.date.getData(), null, 2026);
    out.println("  expiration date without a model: status " + date.status + ", \""
        + date.date + "\"");

    // A rendered frame of an embossed card: the number with the built-in
    // model, the date and the name with the trained models shipped as resources.
    byte[] cardFrame = resource("/cardlens/road_frame.nv21.gz", true);
    byte[] dateModel = resource("/com/trelka/velmora/pvx/ocr/credit/expdate_model.bundle", false);
    if (cardFrame == null || dateModel == null) {
      out.println("  rendered card frame or date model missing from the class path");
      return;
    }
    OcrImage card = new OcrImage(cardFrame, OcrImage.FORMAT_NV21, WIDTH, HEIGHT, 0);
    CardDetector.Result cardFound =
        CardDetector.nativeDetectCard(card, guide, new CardDetector.Options());
    if (cardFound == null || cardFound.candidates.length == 0) {
      out.println("  rendered card: not found");
      return;
    }
    CardRectifier.Result cardFields =
        CardRectifier.nativeRectify(card, cardFound.candidates[0].quad, false, -1f, 40f);
    Path picture = Paths.get("cardlens-detection.png").toAbsolutePath();
    try {
      CardPicture.write(picture, cardFrame, WIDTH, HEIGHT, cardFound.candidates[0].quad,
          cardFields.number, cardFields.date, cardFields.name);
      out.println("  wrote the rendered frame with the found card and its fields to " + picture);
    } catch (IOException e) {
      out.println("  could not write " + picture + ": " + e.getMessage());
    }
    PanResult pan = CreditCardRecognizer.nativeGetCreditCardNumbers(
        cardFields.number.getData(), new float[0], new int[0], new boolean[0], false);
    StringBuilder digits = new StringBuilder();
    for (int d : pan.digits) digits.append(d);
    out.println("  card number of the rendered card: " + digits + String.format(
        " (min confidence %.3f, mean %.3f)", pan.minConfidence, pan.meanConfidence));
    ExpDateResult cardDate =
        CreditCardRecognizer.nativeGetExpirationDate(cardFields.date.getData(), dateModel, 2026);
    out.println("  its expiration date: status " + cardDate.status + ", \"" + cardDate.date
        + "\"" + String.format(" (confidence %.3f)", cardDate.confidence));
    byte[] nameModel = resource("/com/trelka/velmora/pvx/ocr/credit/chname_model.bundle", false);
    NameResult name = nameModel == null || cardFields.name == null ? null
        : CreditCardRecognizer.nativeGetCardHolderName(cardFields.name.getData(), "", nameModel, 0);
    out.println("  its cardholder name: " + (name == null ? "no name model or field"
        : "status " + name.status + ", \"" + name.recognizedName + "\""
            + String.format(" (score %.3f)", name.score)));
  }

  private static byte[] resource(String name, boolean gzipped) {
    try (InputStream in = CardlensRoad.class.getResourceAsStream(name)) {
      if (in == null) return null;
      if (!gzipped) return in.readAllBytes();
      try (GZIPInputStream unzipped = new GZIPInputStream(in)) {
        return unzipped.readAllBytes();
      }
    } catch (IOException e) {
      return null;
    }
  }

  private static String corners(Quadrilateral q) {
    return point(q.topLeft) + " " + point(q.topRight) + " " + point(q.bottomRight) + " "
        + point(q.bottomLeft);
  }

  private static String point(PointF p) {
    return String.format("(%.0f, %.0f)", p.x, p.y);
  }

  private static String size(OcrImage image) {
    return image == null ? "none" : (image.getWidth() / 3) + " x " + image.getHeight();
  }

  /** A bright card, turned by 2 degrees, on a dark background. */
  private static byte[] cardFrame() {
    byte[] bytes = new byte[WIDTH * HEIGHT * 3 / 2];
    double a = Math.toRadians(2);
    for (int r = 0; r < HEIGHT; ++r) {
      for (int c = 0; c < WIDTH; ++c) {
        double dx = c + 0.5 - 640;
        double dy = r + 0.5 - 360;
        double u = (dx * Math.cos(a) + dy * Math.sin(a)) / 390;
        double v = (-dx * Math.sin(a) + dy * Math.cos(a)) / 246;
        bytes[r * WIDTH + c] = (byte) (Math.abs(u) <= 1 && Math.abs(v) <= 1 ? 200 : 40);
      }
    }
    for (int i = WIDTH * HEIGHT; i < bytes.length; ++i) bytes[i] = (byte) 128;
    return bytes;
  }
}
