package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;
import org.junit.Test;

public class DsssRoundTripTest {
  private static final byte[] MESSAGE = {0x12, (byte) 0xa7, 0x00, (byte) 0xff, 0x3c, 0x55};

  private final NativeEncoder encoder = new NativeEncoder();
  private final NativeDecoder decoder = new NativeDecoder();

  @Test
  public void aTokenEncodedFromJavaDecodesThroughADirectBuffer() {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    Data.EncodeResults encoded = TonecastFixtures.encode(encoder, MESSAGE, 2);
    assertNotNull(encoded.data);
    assertEquals(44100.0f, encoded.sampleRateHz, 0.0f);
    // 17 frames (spacer and 16 symbols) of 127 chips x 15 samples, 16-bit each.
    assertEquals(2 * 17 * 1905, encoded.data.length);
    // The start transition is the token's last 5 ms, faded in.
    assertEquals(2 * Math.round(0.005 * 44100), encoded.startTransition.length);
    int peak = 0;
    for (int i = 0; i < encoded.data.length / 2; ++i) {
      peak = Math.max(peak, Math.abs(TonecastFixtures.sampleAt(encoded.data, i)));
    }
    assertEquals(16384, peak, 1);  // Peak 0.5 of full scale.

    assertTrue(TonecastFixtures.initDsssDecoder(decoder, 0, 44100.0f));
    ByteBuffer recording = TonecastFixtures.recording(encoded.data, 12345, 9001);
    assertTrue(TonecastFixtures.feed(decoder, 0, recording));

    Data.DecodedTokens tokens = new Data.DecodedTokens();
    decoder.nativeGetTokens(0, tokens, 6, 2);
    assertNotNull(tokens.token);
    assertArrayEquals(MESSAGE, tokens.token[0].token);
    // Without CRC stripping the whole token comes back.
    Data.DecodedTokens whole = new Data.DecodedTokens();
    decoder.nativeGetTokens(0, whole, 8, 0);
    assertEquals(8, whole.token[0].token.length);
    byte[] prefix = new byte[6];
    System.arraycopy(whole.token[0].token, 0, prefix, 0, 6);
    assertArrayEquals(MESSAGE, prefix);

    // A split that does not add up, or a CRC length other than 0 and 2, leaves out alone.
    Data.DecodedToken[] sentinel = new Data.DecodedToken[0];
    for (int[] split :
        new int[][] {
          {6, 1}, {7, 1}, {0, 8}, {9, -1}, {Integer.MAX_VALUE, 2}, {8, Integer.MAX_VALUE},
          {Integer.MIN_VALUE, Integer.MIN_VALUE + 8}
        }) {
      tokens.token = sentinel;
      decoder.nativeGetTokens(0, tokens, split[0], split[1]);
      assertSame(sentinel, tokens.token);
    }

    // Wiping forgets the token.
    decoder.nativeWipeInternalData(0);
    decoder.nativeGetTokens(0, tokens, 6, 2);
    assertSame(sentinel, tokens.token);
    decoder.nativeRelease(0);
  }

  @Test
  public void slotsAreSeparateAndTheDefaultSlotStandsApart() {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    Data.EncodeResults encoded = TonecastFixtures.encode(encoder, MESSAGE, 2);
    assertTrue(TonecastFixtures.initDsssDecoder(decoder, -1, 44100.0f));
    assertTrue(TonecastFixtures.initDsssDecoder(decoder, 3, 44100.0f));
    // Handles below 3 exist now but are empty: their calls are harmless no-ops.
    assertEquals(0, decoder.nativeGetMaxSafeInputSize(1));
    assertFalse(decoder.nativeDetectBroadcaster(2));

    int safe = decoder.nativeGetMaxSafeInputSize(3);
    assertTrue(safe > 0);
    assertEquals(0, safe % 2);
    assertEquals(safe, decoder.nativeGetMaxSafeInputSize(-1));

    TonecastFixtures.feed(decoder, 3, TonecastFixtures.recording(encoded.data, 5000, 5000));
    TonecastFixtures.feed(decoder, -1, TonecastFixtures.recording(new byte[0], 60000, 0));

    Data.DecodedTokens fromThree = new Data.DecodedTokens();
    decoder.nativeGetTokens(3, fromThree, 6, 2);
    assertArrayEquals(MESSAGE, fromThree.token[0].token);
    Data.DecodedTokens fromDefault = new Data.DecodedTokens();
    decoder.nativeGetTokens(-1, fromDefault, 6, 2);
    assertNull(fromDefault.token);

    // Re-initialising a slot starts it afresh; releasing empties it.
    assertTrue(TonecastFixtures.initDsssDecoder(decoder, 3, 48000.0f));
    Data.DecodedTokens afresh = new Data.DecodedTokens();
    decoder.nativeGetTokens(3, afresh, 6, 2);
    assertNull(afresh.token);
    decoder.nativeRelease(3);
    assertEquals(0, decoder.nativeGetMaxSafeInputSize(3));
    decoder.nativeRelease(-1);
  }

  @Test
  public void badSplitsAndEmptyTokensEncodeNothing() {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    // A rejected encode still stores empty audio and the sample rate.
    Data.EncodeResults rejected = TonecastFixtures.encode(encoder, MESSAGE, 1);
    assertEquals(0, rejected.data.length);
    assertEquals(0, rejected.startTransition.length);
    assertEquals(44100.0f, rejected.sampleRateHz, 0.0f);
    assertEquals(0, TonecastFixtures.encode(encoder, new byte[8], 2).data.length);

    // An empty token sets nothing at all.
    Data.EncodeResults empty = TonecastFixtures.encode(encoder, new byte[0], 0);
    assertNull(empty.data);
    assertNull(empty.sampleRateHz);

    // Eight bytes without a CRC encode as they are.
    assertEquals(2 * 17 * 1905, TonecastFixtures.encode(encoder, new byte[8], 0).data.length);
  }

  @Test
  public void aSilentTokenIsNoToken() {
    // A 10 Hz carrier makes no whole cycle per frame, so every waveform is silent.
    assertTrue(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, 10.0f, 4, 4, 3, false, 44100, 0.005f));
    Data.EncodeResults silent = TonecastFixtures.encode(encoder, MESSAGE, 2);
    assertEquals(0, silent.data.length);
    assertEquals(0, silent.startTransition.length);
  }

  @Test
  public void absurdConfigurationsFromJavaAreRefused() {
    assertFalse(TonecastFixtures.initDsssDecoder(decoder, 0, 1.0e12f));
    assertFalse(TonecastFixtures.initDsssDecoder(decoder, 0, Float.NaN));
    assertFalse(TonecastFixtures.initDsssDecoder(decoder, Integer.MAX_VALUE, 44100.0f));
    // A huge buffer factor would keep hours of signal.
    assertFalse(decoder.nativeInitializeDsss(
        0, 8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 0.175f, 4.0f, 2,
        44100.0f, 1, 1.0e9f, false));
    assertFalse(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 2000000000, 0.005f));
    assertFalse(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 1 << 28, 18500.0f, 4, 4, 3, false, 44100, 0.005f));
  }
}
