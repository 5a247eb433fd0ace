package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;
import org.junit.Test;

public class DtmfRoundTripTest {
  private static final byte[] MESSAGE = {0x3c, (byte) 0xa5, 0x01};

  private final NativeEncoder encoder = new NativeEncoder();
  private final NativeDecoder decoder = new NativeDecoder();

  private static byte[] twice(byte[] pcm) {
    byte[] both = new byte[2 * pcm.length];
    System.arraycopy(pcm, 0, both, 0, pcm.length);
    System.arraycopy(pcm, 0, both, pcm.length, pcm.length);
    return both;
  }

  @Test
  public void aMultiToneTokenEncodedFromJavaDecodes() {
    // 5-byte tokens (3 message bytes and the CRC), the default tone table, a 50 ms envelope.
    assertTrue(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 16, 0.05f, 2, 0.005f, 0.005f, 0.03f, 0.01f, 0.8f, new float[0]));
    Data.EncodeResults encoded = new Data.EncodeResults();
    encoder.nativeEncode(MESSAGE, encoded, 2);
    assertNotNull(encoded.data);
    assertTrue(encoded.data.length > 0);
    assertEquals(0, encoded.startTransition.length);
    assertEquals(44100.0f, encoded.sampleRateHz, 0.0f);

    assertTrue(decoder.nativeInitializeDtmf(
        1, 5, false, 44100.0f, 16, 0.05f, 2, 0, 2, 44100.0f, 1, 0.005f, 0.005f, 0.03f, 0.01f,
        0.8f, 3.0f, null));
    ByteBuffer recording = TonecastFixtures.recording(twice(encoded.data), 5000, 3000);
    // A multi-tone decoder never reports a broadcaster.
    assertFalse(TonecastFixtures.feed(decoder, 1, recording));
    Data.DecodedTokens tokens = new Data.DecodedTokens();
    decoder.nativeGetTokens(1, tokens, 3, 2);
    assertNotNull(tokens.token);
    assertArrayEquals(MESSAGE, tokens.token[0].token);
    assertTrue(decoder.nativeGetMaxSafeInputSize(1) > 0);
    decoder.nativeRelease(1);
  }

  @Test
  public void anEnvelopeLongerThanTheSymbolIsRefusedAndTheOldEncoderStays() {
    assertTrue(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 16, 0.05f, 2, 0.005f, 0.005f, 0.03f, 0.01f, 0.8f, null));
    assertFalse(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 16, 0.05f, 2, 0.05f, 0.05f, 0.05f, 0.05f, 0.8f, null));
    Data.EncodeResults encoded = new Data.EncodeResults();
    encoder.nativeEncode(MESSAGE, encoded, 2);
    assertTrue(encoded.data.length > 0);

    assertFalse(decoder.nativeInitializeDtmf(
        2, 5, false, 44100.0f, 16, 0.05f, 2, 0, 2, 44100.0f, 1, 0.05f, 0.05f, 0.05f, 0.05f, 0.8f,
        3.0f, null));
  }
}
