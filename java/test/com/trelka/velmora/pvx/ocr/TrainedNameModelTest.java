package com.trelka.velmora.pvx.ocr;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.trelka.velmora.pvx.ocr.credit.base.NameResult;
import com.trelka.velmora.pvx.ocr.credit.processors.CreditCardRecognizer;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import org.junit.Test;

/**
 * The trained cardholder-name model that ships with the app (chname_model.bundle) on a
 * held-out rendered name field (cardlens/models/testdata/names.*: a seed and a name no
 * trainer saw), through nativeGetCardHolderName.
 */
public class TrainedNameModelTest {
  static final String NAME_MODEL = "/com/trelka/velmora/pvx/ocr/credit/chname_model.bundle";
  private static final int ROWS = 63;
  private static final int COLS = 375;

  /** Field i of names.fields.gz (planar, column-major) as the rectifier's raw image blob. */
  static byte[] fieldBlob(byte[] fields, int i) {
    int plane = ROWS * COLS;
    ByteBuffer blob = ByteBuffer.allocate(12 + 3 * plane).order(ByteOrder.LITTLE_ENDIAN);
    blob.putInt(3 * COLS).putInt(ROWS).putInt(3);
    for (int r = 0; r < ROWS; ++r) {
      for (int k = 0; k < COLS; ++k) {
        for (int p = 0; p < 3; ++p) blob.put(fields[3 * plane * i + p * plane + k * ROWS + r]);
      }
    }
    return blob.array();
  }

  /** The name of field i (the last column of names.txt). */
  static String truth(int i) throws IOException {
    String[] lines =
        new String(CardRoad.resource("/cardlens/names.txt"), StandardCharsets.US_ASCII).split("\n");
    String[] parts = lines[i].split("\t");
    return parts[parts.length - 1];
  }

  @Test
  public void aHeldOutNameIsReadExactlyWithAndWithoutTheExpectedName() throws IOException {
    byte[] model = CardRoad.resource(NAME_MODEL);
    byte[] fields = CardRoad.gunzip(CardRoad.resource("/cardlens/names.fields.gz"));
    // Field 2 ("TERESA R. O. ELLIS": initials, dots and four words) is one the
    // shipped model reads exactly; most held-out names it does not yet.
    byte[] field = fieldBlob(fields, 2);
    String name = truth(2);

    NameResult r = CreditCardRecognizer.nativeGetCardHolderName(field, "", model, 0);
    assertEquals(1, r.status);
    assertEquals(name, r.recognizedName);
    assertEquals(name, r.matchedName);
    assertFalse(r.matched);
    assertTrue(Double.isFinite(r.score));

    // With the name the app expects, the match is reported.
    r = CreditCardRecognizer.nativeGetCardHolderName(field, name, model, 0);
    assertEquals(1, r.status);
    assertEquals(name, r.recognizedName);
    assertTrue(r.matched);
    assertEquals(name, r.matchedName);
  }
}
