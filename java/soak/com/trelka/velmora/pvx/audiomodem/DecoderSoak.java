package com.trelka.velmora.pvx.audiomodem;

import com.trelka.corvalink.nano.Data;
import com.trelka.soak.Meter;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.BitSet;
import java.util.Random;

/**
 * An hour of 44.1 kHz audio into one decoder: white noise throughout, one token in every 10 s
 * period, each with its own message; the decoder is fed 0.1 s blocks and asked for tokens after
 * each, as an app polls.
 */
public final class DecoderSoak {
  private static final int RATE = 44100;
  private static final int PERIOD_SAMPLES = 10 * RATE;
  private static final int TOKEN_AT = 2 * RATE;
  private static final int BLOCK_SAMPLES = RATE / 10;
  private static final double NOISE_SIGMA = 1000.0;  // 16-bit units
  private static final int HANDLE = 0;

  private DecoderSoak() {}

  private static byte[] message(int period) {
    return new byte[] {'s', 'k', (byte) (period >> 8), (byte) period, 0x5a, (byte) 0xa5};
  }

  public static String run(Meter meter, double fraction) {
    NativeEncoder encoder = new NativeEncoder();
    NativeDecoder decoder = new NativeDecoder();
    if (!TonecastFixtures.initDsssEncoder(encoder)) return "encoder refused its set-up";
    if (!TonecastFixtures.initDsssDecoder(decoder, HANDLE, RATE)) return "decoder refused its set-up";
    int periodsPerChunk = Math.max(1, (int) Math.round(6 * fraction));
    Random random = new Random(7);
    ByteBuffer buffer = ByteBuffer.allocateDirect(2 * PERIOD_SAMPLES).order(ByteOrder.nativeOrder());
    BitSet heard = new BitSet();
    int strangers = 0;
    int period = 0;
    for (int chunk = 0; chunk < Meter.CHUNKS; ++chunk) {
      int heardBefore = heard.cardinality();
      for (int p = 0; p < periodsPerChunk; ++p, ++period) {
        Data.EncodeResults token = TonecastFixtures.encode(encoder, message(period), 2);
        ByteBuffer pcm = ByteBuffer.wrap(token.data).order(ByteOrder.LITTLE_ENDIAN);
        for (int i = 0; i < PERIOD_SAMPLES; ++i) {
          double v = NOISE_SIGMA * random.nextGaussian();
          if (i >= TOKEN_AT && pcm.remaining() >= 2) v += pcm.getShort();
          buffer.putShort(2 * i, (short) Math.max(-32768, Math.min(32767, Math.rint(v))));
        }
        for (int offset = 0; offset < 2 * PERIOD_SAMPLES; offset += 2 * BLOCK_SAMPLES) {
          decoder.nativeProcessSamples(HANDLE, buffer, offset, 2 * BLOCK_SAMPLES);
          decoder.nativeDetectBroadcaster(HANDLE);
          Data.DecodedTokens tokens = new Data.DecodedTokens();
          decoder.nativeGetTokens(HANDLE, tokens, 6, 2);
          if (tokens.token == null) continue;
          for (Data.DecodedToken t : tokens.token) {
            byte[] m = t.token;
            int index = m.length == 6 ? ((m[2] & 0xff) << 8) | (m[3] & 0xff) : -1;
            if (index >= 0 && index <= period && java.util.Arrays.equals(m, message(index))) {
              heard.set(index);
            } else {
              ++strangers;
            }
          }
        }
      }
      meter.chunkDone(String.format("%d s of audio, tokens heard %d/%d", 10 * period,
          heard.cardinality() - heardBefore, periodsPerChunk));
    }
    decoder.nativeRelease(HANDLE);
    System.out.printf("decoder   tokens heard %d of %d, %d other tokens%n", heard.cardinality(),
        period, strangers);
    if (heard.cardinality() < 0.9 * period) return "heard fewer than 90% of the tokens";
    if (strangers > 0) return strangers + " tokens that were never sent";
    return null;
  }
}
