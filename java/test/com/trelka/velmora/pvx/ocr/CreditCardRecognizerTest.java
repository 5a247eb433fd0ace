package com.trelka.velmora.pvx.ocr;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.trelka.velmora.pvx.ocr.base.Quadrilateral;
import com.trelka.velmora.pvx.ocr.credit.base.ExpDateResult;
import com.trelka.velmora.pvx.ocr.credit.base.NameResult;
import com.trelka.velmora.pvx.ocr.credit.base.PanResult;
import com.trelka.velmora.pvx.ocr.credit.processors.CreditCardRecognizer;
import com.trelka.velmora.pvx.ocr.processors.CardRectifier;
import java.util.Arrays;
import org.junit.Test;

public class CreditCardRecognizerTest {
  private static final int[] NONE = new int[0];

  private static CardRectifier.Result crops() {
    Quadrilateral quad = new Quadrilateral(CardFrames.corner(0), CardFrames.corner(1),
        CardFrames.corner(2), CardFrames.corner(3));
    return CardRectifier.nativeRectify(CardFrames.frame(), quad, false, -1f, 40f);
  }

  /** Well-formed and malformed blobs that are no crop of the field's size. */
  private static byte[][] badBlobs(byte[] crop) {
    return new byte[][] {
      null, new byte[0], new byte[11], Arrays.copyOf(crop, crop.length - 1),
      Arrays.copyOf(crop, 12),
    };
  }

  /** Bundles that cannot be indexed: counts, names or sizes out of their bytes. */
  private static byte[][] malformedBundles(byte[] good) {
    byte[] hugeCount = good.clone();
    hugeCount[3] = 0x7f;
    return new byte[][] {
      new byte[0], new byte[] {1, 0, 0}, new byte[] {1, 0, 0, 0},
      Arrays.copyOf(good, good.length - 4), Arrays.copyOf(good, good.length + 4), hugeCount,
    };
  }

  /** The bundle with the first `from` in its bytes replaced by `to` (as long). */
  private static byte[] withReplaced(byte[] bundle, String from, String to) {
    byte[] f = ModelBundles.text(from);
    byte[] t = ModelBundles.text(to);
    assertEquals(f.length, t.length);
    byte[] out = bundle.clone();
    for (int i = 0; i + f.length <= out.length; ++i) {
      if (Arrays.equals(Arrays.copyOfRange(out, i, i + f.length), f)) {
        System.arraycopy(t, 0, out, i, t.length);
        return out;
      }
    }
    throw new AssertionError(from + " is not in the bundle");
  }

  private static void assertUnrecognizedDate(ExpDateResult r) {
    assertEquals("", r.date);
    assertEquals(0, r.status);
    assertEquals(-1.0, r.confidence, 0);
    assertArrayEquals(NONE, r.firstPositions);
    assertArrayEquals(NONE, r.secondPositions);
  }

  private static void assertUnrecognizedName(NameResult r, int status) {
    assertNull(r.recognizedName);
    assertNull(r.matchedName);
    assertFalse(r.matched);
    assertEquals(status, r.status);
    assertEquals(0.0, r.score, 0);
  }

  @Test
  public void blankNumberFieldAndBadCropsReadNoDigits() {
    byte[] number = crops().number.getData();
    float[] oneLayout = new float[19];
    for (int i = 0; i < 16; ++i) oneLayout[i] = i * 1.2f;
    Object[][] layouts = {
      {new float[0], new int[0], new boolean[0]},
      {oneLayout, new int[] {16}, new boolean[] {false}},
      {null, null, null},
      {new float[3], new int[] {16}, new boolean[] {true}},
      {oneLayout, new int[] {16, 15}, new boolean[1]},
      {oneLayout, new int[] {400}, new boolean[] {false}},
    };
    for (Object[] l : layouts) {
      PanResult r = CreditCardRecognizer.nativeGetCreditCardNumbers(
          number, (float[]) l[0], (int[]) l[1], (boolean[]) l[2], false);
      assertArrayEquals(NONE, r.digits);
      assertEquals(-10000.0, r.minConfidence, 0);
      assertEquals(-10000.0, r.meanConfidence, 0);
    }
    for (byte[] blob : badBlobs(number)) {
      PanResult r = CreditCardRecognizer.nativeGetCreditCardNumbers(
          blob, new float[0], new int[0], new boolean[0], true);
      assertArrayEquals(NONE, r.digits);
      assertEquals(-10000.0, r.minConfidence, 0);
    }
  }

  @Test
  public void expirationDateIsReadWithAConstructedModel() throws Exception {
    byte[] model = ModelBundles.fixture("date_model.bundle");
    byte[] field = ModelBundles.fixture("date_08_29.blob");
    ExpDateResult r = CreditCardRecognizer.nativeGetExpirationDate(field, model, 2026);
    assertEquals(1, r.status);
    assertEquals("08/29", r.date);
    assertTrue("confidence " + r.confidence, r.confidence > 0);
    // Digit cells at windows 20, 29, 47 and 56, two pixels per window.
    int[] expected = {40, 58, 94, 112};
    assertEquals(4, r.firstPositions.length);
    assertEquals(4, r.secondPositions.length);
    for (int d = 0; d < 4; ++d) assertEquals(expected[d], r.firstPositions[d], 2);

    // The same field with the current year far away: no legal year fits.
    r = CreditCardRecognizer.nativeGetExpirationDate(field, model, 2090);
    assertTrue(r.status != 1 || !r.date.equals("08/29"));
    // Years no clock shows are not read at all.
    for (int year : new int[] {-1, 0, 99999, Integer.MIN_VALUE, Integer.MAX_VALUE}) {
      assertUnrecognizedDate(CreditCardRecognizer.nativeGetExpirationDate(field, model, year));
    }
    // A blank date field reads nothing.
    byte[] blank = crops().date.getData();
    r = CreditCardRecognizer.nativeGetExpirationDate(blank, model, 2026);
    assertTrue(r.status <= 0);
    assertEquals("", r.date);
    assertEquals(-1.0, r.confidence, 0);
  }

  @Test
  public void expirationDateWithoutAUsableModelIsUnrecognized() {
    byte[] date = crops().date.getData();
    assertUnrecognizedDate(CreditCardRecognizer.nativeGetExpirationDate(date, null, 2026));
    // Well-formed bundles whose model cannot drive the recognizer.
    byte[] noArrays = ModelBundles.bundle(new String[] {"params_expdate.txt"},
        new byte[][] {ModelBundles.text("num_classes: 13\n")});
    byte[] noParams = ModelBundles.bundle(new String[0], new byte[0][]);
    assertUnrecognizedDate(CreditCardRecognizer.nativeGetExpirationDate(date, noArrays, 2026));
    assertUnrecognizedDate(CreditCardRecognizer.nativeGetExpirationDate(date, noParams, 2026));
    for (byte[] bundle : malformedBundles(noArrays)) {
      assertUnrecognizedDate(CreditCardRecognizer.nativeGetExpirationDate(date, bundle, 2026));
    }
    for (byte[] blob : badBlobs(date)) {
      assertUnrecognizedDate(CreditCardRecognizer.nativeGetExpirationDate(blob, noArrays, 2026));
    }
  }

  @Test
  public void aModelWhoseParameterTextHoldsAnUnknownKeyIsUnusable() throws Exception {
    // One changed byte of a key, as app data can arrive; the JVM lives on.
    byte[] date = withReplaced(
        ModelBundles.fixture("date_model.bundle"), "use_quantization", "uxe_quantization");
    assertUnrecognizedDate(CreditCardRecognizer.nativeGetExpirationDate(
        ModelBundles.fixture("date_08_29.blob"), date, 2026));
    byte[] name = withReplaced(
        ModelBundles.fixture("name_model.bundle"), "sigmoid_alpha", "sigmoid_alpxa");
    NameResult r = CreditCardRecognizer.nativeGetCardHolderName(
        ModelBundles.fixture("name_kalo_meride.blob"), "", name, 0);
    assertTrue(r.status <= 0);
    assertUnrecognizedName(r, r.status);
  }

  @Test
  public void cardholderNameIsReadWithAConstructedModel() throws Exception {
    byte[] model = ModelBundles.fixture("name_model.bundle");
    byte[] field = ModelBundles.fixture("name_kalo_meride.blob");

    NameResult r = CreditCardRecognizer.nativeGetCardHolderName(field, "", model, 0);
    assertEquals(1, r.status);
    assertEquals("KALO MERIDE", r.recognizedName);
    // Nothing to match against: the matched name repeats the recognised one.
    assertEquals("KALO MERIDE", r.matchedName);
    assertFalse(r.matched);
    assertTrue(Double.isFinite(r.score));

    r = CreditCardRecognizer.nativeGetCardHolderName(field, "KALO MERIDE", model, 0);
    assertEquals(1, r.status);
    assertTrue(r.matched);
    assertEquals("KALO MERIDE", r.matchedName);

    r = CreditCardRecognizer.nativeGetCardHolderName(field, null, model, 0);
    assertEquals("KALO MERIDE", r.recognizedName);

    // An empty field has no text line: the recognizer's own status.
    r = CreditCardRecognizer.nativeGetCardHolderName(
        ModelBundles.fixture("name_blank.blob"), "", model, 0);
    assertTrue(r.status < 0);
    assertUnrecognizedName(r, r.status);
  }

  @Test
  public void cardholderNameWithoutAUsableModelOrFieldIsUnrecognized() throws Exception {
    byte[] model = ModelBundles.fixture("name_model.bundle");
    byte[] field = ModelBundles.fixture("name_kalo_meride.blob");
    assertUnrecognizedName(CreditCardRecognizer.nativeGetCardHolderName(field, "", null, 0), 0);
    for (byte[] bundle : malformedBundles(model)) {
      assertUnrecognizedName(
          CreditCardRecognizer.nativeGetCardHolderName(field, "KALO", bundle, 0), 0);
    }
    for (byte[] blob : badBlobs(field)) {
      assertUnrecognizedName(CreditCardRecognizer.nativeGetCardHolderName(blob, "", model, 0), 0);
    }
    // The number crop is no name field.
    assertUnrecognizedName(
        CreditCardRecognizer.nativeGetCardHolderName(crops().number.getData(), "", model, 0), 0);
    // A level the recognizer does not support.
    NameResult r = CreditCardRecognizer.nativeGetCardHolderName(field, "", model, 7);
    assertTrue(r.status <= 0);
    assertNull(r.recognizedName);
    assertNotNull(r);
  }
}
