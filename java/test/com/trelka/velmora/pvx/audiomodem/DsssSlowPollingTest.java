package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.Test;

/**
 * An app records in 0.1 s blocks but may ask for tokens far less often: every token a recording
 * holds must decode whatever the query interval, up to the safe input size, even in noise.
 */
public class DsssSlowPollingTest {
  private static final int BLOCK_SAMPLES = 4410;
  private static final int RECORDING_SAMPLES = 4 * 44100;
  private static final int TOKEN_START = 44100;
  private static final double NOISE_SIGMA = 300.0;

  private final NativeEncoder encoder = new NativeEncoder();
  private final NativeDecoder decoder = new NativeDecoder();

  /** The token at 1 s, scaled to a third of the encoder's peak, in Gaussian noise throughout. */
  private static ByteBuffer noisyRecording(byte[] tokenPcm, long seed) {
    Random random = new Random(seed);
    ByteBuffer buffer =
        ByteBuffer.allocateDirect(2 * RECORDING_SAMPLES).order(ByteOrder.nativeOrder());
    for (int i = 0; i < RECORDING_SAMPLES; ++i) {
      double value = NOISE_SIGMA * random.nextGaussian();
      int j = i - TOKEN_START;
      if (j >= 0 && j < tokenPcm.length / 2) value += TonecastFixtures.sampleAt(tokenPcm, j) / 3.0;
      buffer.putShort((short) Math.max(-32768, Math.min(32767, Math.round(value))));
    }
    buffer.clear();
    return buffer;
  }

  /** The query times (in blocks) at which the message came back, querying every `interval`. */
  private List<Integer> decodedAt(ByteBuffer recording, byte[] message, int interval) {
    assertTrue(TonecastFixtures.initDsssDecoder(decoder, 0, 44100.0f));
    List<Integer> hits = new ArrayList<>();
    Data.DecodedTokens tokens = new Data.DecodedTokens();
    for (int block = 1; block * BLOCK_SAMPLES <= RECORDING_SAMPLES; ++block) {
      decoder.nativeProcessSamples(
          0, recording, 2 * (block - 1) * BLOCK_SAMPLES, 2 * BLOCK_SAMPLES);
      if (block % interval != 0) continue;
      tokens.token = null;
      decoder.nativeGetTokens(0, tokens, 6, 2);
      if (tokens.token == null) continue;
      for (Data.DecodedToken token : tokens.token) {
        if (Arrays.equals(message, token.token)) hits.add(block);
      }
    }
    decoder.nativeRelease(0);
    return hits;
  }

  @Test
  public void everyTokenDecodesWhenQueriedOnceASecondOrAtTheSafeInputSize() {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    assertTrue(TonecastFixtures.initDsssDecoder(decoder, 0, 44100.0f));
    int safeBlocks = decoder.nativeGetMaxSafeInputSize(0) / (2 * BLOCK_SAMPLES);
    decoder.nativeRelease(0);
    assertTrue(safeBlocks >= 10);

    // Messages drawn in turn from one generator, each in its own noise; message 77 and
    // "longrn" are ones whose tokens used to come back only while partly buffered.
    Random random = new Random(15);
    List<String> lost = new ArrayList<>();
    for (int n = 0; n <= 77; ++n) {
      byte[] message = new byte[6];
      random.nextBytes(message);
      if (n >= 12 && n != 77) continue;
      if (n == 0) message = "longrn".getBytes(StandardCharsets.US_ASCII);
      Data.EncodeResults encoded = TonecastFixtures.encode(encoder, message, 2);
      ByteBuffer recording = noisyRecording(encoded.data, 1000 + n);
      assertTrue("message " + n + " never decodes", !decodedAt(recording, message, 1).isEmpty());
      for (int interval : new int[] {5, 10, safeBlocks}) {
        if (decodedAt(recording, message, interval).isEmpty()) {
          lost.add("message " + n + " queried every " + interval + " blocks");
        }
      }
    }
    assertEquals(new ArrayList<String>(), lost);
  }
}
