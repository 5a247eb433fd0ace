package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertTrue;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Random;
import org.junit.Test;

/**
 * Tokens encoded from Java, played through a room as a phone hears it (the two clocks apart,
 * the microphone's band, noise), decode from Java.
 */
public class ChannelRoundTripTest {
  private final NativeEncoder encoder = new NativeEncoder();
  private final NativeDecoder decoder = new NativeDecoder();

  /** What happens to the played samples on their way to the recording. */
  static final class Channel {
    double clockPpm;  // Recording clock faster (positive) than the player's.
    double lowCutHz;  // Band edges of the microphone path, Hz.
    double highCutHz;
    double noiseSigma;  // White noise, 16-bit units.
    long seed;

    /** The recording: silence, the played samples, silence, all through the channel. */
    ByteBuffer record(byte[] littleEndianPcm, int leadSamples, int trailSamples, double rate) {
      ByteBuffer played = ByteBuffer.wrap(littleEndianPcm).order(ByteOrder.LITTLE_ENDIAN);
      double[] x = new double[leadSamples + littleEndianPcm.length / 2 + trailSamples];
      for (int i = leadSamples; played.remaining() >= 2; ++i) x[i] = played.getShort();
      // The recorder samples the played signal at its own clock: linear interpolation.
      double step = 1.0 / (1.0 + clockPpm * 1e-6);
      int n = (int) ((x.length - 1) / step);
      double[] y = new double[n];
      for (int i = 0; i < n; ++i) {
        double t = i * step;
        int j = (int) t;
        double f = t - j;
        y[i] = (1.0 - f) * x[j] + f * x[Math.min(j + 1, x.length - 1)];
      }
      // Fourth-order high-pass and low-pass: two passes of each second-order section.
      for (int pass = 0; pass < 2; ++pass) {
        biquad(y, lowCutHz, rate, true);
        biquad(y, highCutHz, rate, false);
      }
      Random random = new Random(seed);
      ByteBuffer recording = ByteBuffer.allocateDirect(2 * n).order(ByteOrder.nativeOrder());
      for (double v : y) {
        double noisy = Math.rint(v + noiseSigma * random.nextGaussian());
        recording.putShort((short) Math.max(-32768, Math.min(32767, noisy)));
      }
      recording.clear();
      return recording;
    }

    /** A Butterworth section (Q = 1/sqrt(2)) in place. */
    private static void biquad(double[] y, double cutoffHz, double rate, boolean highPass) {
      double w = 2.0 * Math.PI * cutoffHz / rate;
      double alpha = Math.sin(w) / Math.sqrt(2.0);
      double cos = Math.cos(w);
      double b0 = highPass ? (1.0 + cos) / 2.0 : (1.0 - cos) / 2.0;
      double b1 = highPass ? -(1.0 + cos) : 1.0 - cos;
      double a0 = 1.0 + alpha;
      double a1 = -2.0 * cos;
      double a2 = 1.0 - alpha;
      double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
      for (int i = 0; i < y.length; ++i) {
        double x0 = y[i];
        double out = (b0 * x0 + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = out;
        y[i] = out;
      }
    }
  }

  /**
   * Feeds the recording in 0.1 s blocks and asks for tokens after each, as an app polls; true
   * when some query found the message, failing on any other token.
   */
  private boolean decodes(int handle, ByteBuffer recording, byte[] message, int crcBytes) {
    boolean found = false;
    int block = 2 * 4410;
    for (int offset = 0; offset < recording.capacity(); offset += block) {
      decoder.nativeProcessSamples(
          handle, recording, offset, Math.min(block, recording.capacity() - offset));
      Data.DecodedTokens tokens = new Data.DecodedTokens();
      decoder.nativeGetTokens(handle, tokens, message.length, crcBytes);
      if (tokens.token == null) continue;
      for (Data.DecodedToken token : tokens.token) assertArrayEquals(message, token.token);
      found = true;
    }
    return found;
  }

  @Test
  public void spreadSpectrumTokensSurviveDriftBandLimitAndNoise() {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    byte[][] messages = {
      {'r', 'o', 'o', 'm', '#', '1'}, {0x00, (byte) 0xff, 0x12, 0x34, 0x56, 0x78}, {9, 8, 7, 6, 5, 4}
    };
    double[] ppms = {200.0, -200.0, 500.0};
    for (int i = 0; i < messages.length; ++i) {
      Data.EncodeResults encoded = TonecastFixtures.encode(encoder, messages[i], 2);
      Channel channel = new Channel();
      channel.clockPpm = ppms[i];
      channel.lowCutHz = 100.0;
      channel.highCutHz = 20000.0;
      channel.noiseSigma = 1500.0;  // About 0 dB against the token's band.
      channel.seed = 11 + i;
      assertTrue(TonecastFixtures.initDsssDecoder(decoder, 5, 44100.0f));
      ByteBuffer recording = channel.record(encoded.data, 20000 + 3000 * i, 30000, 44100.0);
      assertTrue("message " + i, decodes(5, recording, messages[i], 2));
    }
    decoder.nativeRelease(5);
  }

  @Test
  public void multiToneTokensSurviveATelephoneBandAndNoise() {
    // The default tone table, a 50 ms envelope, 3 message bytes and the CRC.
    assertTrue(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 16, 0.05f, 2, 0.005f, 0.005f, 0.03f, 0.01f, 0.8f, null));
    byte[][] messages = {{0x3c, (byte) 0xa5, 0x01}, {(byte) 0xff, 0x00, 0x7e}};
    for (int i = 0; i < messages.length; ++i) {
      Data.EncodeResults encoded = TonecastFixtures.encode(encoder, messages[i], 2);
      // The token at a quarter of full scale, played twice.
      byte[] twice = new byte[2 * encoded.data.length];
      ByteBuffer quiet = ByteBuffer.wrap(twice).order(ByteOrder.LITTLE_ENDIAN);
      for (int copy = 0; copy < 2; ++copy) {
        ByteBuffer pcm = ByteBuffer.wrap(encoded.data).order(ByteOrder.LITTLE_ENDIAN);
        while (pcm.remaining() >= 2) quiet.putShort((short) (pcm.getShort() / 4));
      }
      Channel channel = new Channel();
      channel.clockPpm = i == 0 ? 200.0 : -300.0;
      channel.lowCutHz = 300.0;
      channel.highCutHz = 3400.0;
      channel.noiseSigma = 1000.0;
      channel.seed = 21 + i;
      assertTrue(decoder.nativeInitializeDtmf(
          6, 5, false, 44100.0f, 16, 0.05f, 2, 0, 2, 44100.0f, 1, 0.005f, 0.005f, 0.03f, 0.01f,
          0.8f, 3.0f, null));
      ByteBuffer recording = channel.record(twice, 7000, 20000, 44100.0);
      assertTrue("message " + i, decodes(6, recording, messages[i], 2));
    }
    decoder.nativeRelease(6);
  }
}
