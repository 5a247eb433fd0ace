package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import org.junit.Test;

public class FlarewaveRoadTest {
  private static final byte[] MESSAGE = {0x01, 0x23, 0x45, 0x67, (byte) 0x89, (byte) 0xab};

  private final NativeEncoder encoder = new NativeEncoder();
  private final NativeDecoder decoder = new NativeDecoder();

  private boolean initFlarewave(int handle, float recordingRate) {
    return decoder.nativeInitializeDsss(
        handle, 8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 0.175f, 4.0f, 2,
        recordingRate, 1, 3.0f, true);
  }

  @Test
  public void theGatedDecoderFindsTheTokenThroughEitherCall() {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    Data.EncodeResults encoded = TonecastFixtures.encode(encoder, MESSAGE, 2);
    for (boolean raw : new boolean[] {true, false}) {
      assertTrue(initFlarewave(7, 44100.0f));
      ByteBuffer recording = TonecastFixtures.recording(encoded.data, 30000, 20000);
      // Searching: nothing is decoded yet, so nothing is reported.
      assertFalse(decoder.nativeDetectBroadcaster(7));
      int offset = 0;
      while (offset < recording.capacity()) {
        int length = Math.min(8192, recording.capacity() - offset);
        if (raw) {
          decoder.nativeProcessSamplesWithFlarewave(7, recording, offset, length);
        } else {
          decoder.nativeProcessSamples(7, recording, offset, length);
        }
        offset += length;
      }
      Data.DecodedTokens tokens = new Data.DecodedTokens();
      decoder.nativeGetTokens(7, tokens, 6, 2);
      assertNotNull(tokens.token);
      assertArrayEquals(MESSAGE, tokens.token[0].token);
    }
    decoder.nativeRelease(7);
  }

  @Test
  public void rawSamplesAreIgnoredByAnUngatedDecoder() {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    Data.EncodeResults encoded = TonecastFixtures.encode(encoder, MESSAGE, 2);
    assertTrue(TonecastFixtures.initDsssDecoder(decoder, 8, 44100.0f));
    ByteBuffer recording = TonecastFixtures.recording(encoded.data, 3000, 20000);
    decoder.nativeProcessSamplesWithFlarewave(8, recording, 0, recording.capacity());
    Data.DecodedTokens tokens = new Data.DecodedTokens();
    decoder.nativeGetTokens(8, tokens, 6, 2);
    assertNull(tokens.token);
    decoder.nativeRelease(8);
  }

  @Test
  public void stereoBuffersComeBackUntouched() {
    assertTrue(decoder.nativeInitializeDsss(
        10, 8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 0.175f, 4.0f, 2,
        44100.0f, 2, 3.0f, true));
    ByteBuffer buffer = ByteBuffer.allocateDirect(2 * 4000).order(ByteOrder.nativeOrder());
    for (int i = 0; i < 4000; ++i) buffer.putShort(2 * i, (short) (i % 2 == 0 ? -1000 : 3 * i));
    decoder.nativeProcessSamplesWithFlarewave(10, buffer, 0, buffer.capacity());
    decoder.nativeProcessSamples(10, buffer, 0, buffer.capacity());
    for (int i = 0; i < 4000; ++i) {
      assertEquals(i % 2 == 0 ? -1000 : (short) (3 * i), buffer.getShort(2 * i));
    }
    decoder.nativeRelease(10);
  }

  @Test
  public void aRecordingRateTooLowForTheDetectorIsRefused() {
    assertFalse(initFlarewave(9, 36993.0f));
    assertTrue(initFlarewave(9, 48000.0f));
    decoder.nativeRelease(9);
  }
}
