package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.trelka.testing.NativeLog;
import java.util.List;
import java.util.function.Consumer;
import java.util.function.Predicate;
import java.util.function.Supplier;
import org.junit.Test;

/**
 * Initialize arguments the modem cannot work with, each refused with false and one error line in
 * this same JVM, which must stay alive throughout; the slot keeps the decoder it held.
 */
public class InitializerArgumentsTest {
  private static final int HANDLE = 4;

  private final NativeDecoder decoder = new NativeDecoder();
  private final NativeEncoder encoder = new NativeEncoder();

  /** Every argument of NativeDecoder.nativeInitializeDsss, at the defaults. */
  static final class DsssDecoderArgs {
    int tokenBytes = 8;
    int taps = 7;
    int codeNumber = 0;
    float sampleRate = 44100.0f;
    int upsampling = 15;
    float carrier = 18500.0f;
    int bitsPerSymbol = 4;
    int minCycles = 4;
    int decimation = 3;
    float acquisitionWindow = 0.175f;
    float broadcasterThreshold = 4.0f;
    int candidates = 2;
    float recordingRate = 44100.0f;
    int channels = 1;
    float bufferFactor = 3.0f;
    boolean flarewave = false;

    boolean init(NativeDecoder decoder) {
      return decoder.nativeInitializeDsss(
          HANDLE, tokenBytes, false, false, taps, codeNumber, sampleRate, upsampling, carrier,
          bitsPerSymbol, minCycles, decimation, false, acquisitionWindow, broadcasterThreshold,
          candidates, recordingRate, channels, bufferFactor, flarewave);
    }
  }

  /** Every argument of NativeDecoder.nativeInitializeDtmf, at working values. */
  static final class DtmfDecoderArgs {
    int tokenBytes = 5;
    float sampleRate = 44100.0f;
    int decimation = 16;
    float window = 0.05f;
    int tonesPerSymbol = 2;
    int candidates = 2;
    float recordingRate = 44100.0f;
    int channels = 1;
    float attack = 0.005f;
    float decay = 0.005f;
    float sustain = 0.03f;
    float release = 0.01f;
    float sustainAmplitude = 0.8f;
    float bufferFactor = 3.0f;
    float[] tones = null;

    boolean init(NativeDecoder decoder) {
      return decoder.nativeInitializeDtmf(
          HANDLE, tokenBytes, false, sampleRate, decimation, window, tonesPerSymbol, 0, candidates,
          recordingRate, channels, attack, decay, sustain, release, sustainAmplitude,
          bufferFactor, tones);
    }
  }

  private static final class Case<T> {
    final String name;
    final Consumer<T> change;

    Case(String name, Consumer<T> change) {
      this.name = name;
      this.change = change;
    }
  }

  private static <T> Case<T> c(String name, Consumer<T> change) {
    return new Case<>(name, change);
  }

  /**
   * Each case's change to the defaults is refused with one error line, and the slot keeps the
   * decoder of the last good initialize.
   */
  private <T> void assertRefused(List<Case<T>> cases, Supplier<T> defaults, Predicate<T> init)
      throws Exception {
    assertTrue(init.test(defaults.get()));
    int safe = decoder.nativeGetMaxSafeInputSize(HANDLE);
    NativeLog log = new NativeLog();
    for (Case<T> bad : cases) {
      T args = defaults.get();
      bad.change.accept(args);
      assertFalse(bad.name, init.test(args));
      assertOneErrorLine(bad.name, log);
      assertEquals(bad.name, safe, decoder.nativeGetMaxSafeInputSize(HANDLE));
    }
  }

  private static <T> void assertAccepted(
      List<Case<T>> cases, Supplier<T> defaults, Predicate<T> init) {
    for (Case<T> edge : cases) {
      T args = defaults.get();
      edge.change.accept(args);
      assertTrue(edge.name, init.test(args));
    }
  }

  private static void assertOneErrorLine(String name, NativeLog log) throws Exception {
    List<NativeLog.Entry> entries = log.since();
    assertEquals(name + ": " + entries, 1, entries.size());
    assertEquals(name + ": " + entries, 6, entries.get(0).priority);
  }

  @Test
  public void badSpreadSpectrumDecoderArgumentsAreRefused() throws Exception {
    List<Case<DsssDecoderArgs>> cases =
        List.of(
            c("4 taps", a -> a.taps = 4),
            c("12 taps", a -> a.taps = 12),
            c("code 3 of 6 taps", a -> {
              a.taps = 6;
              a.codeNumber = 3;
            }),
            c("code -1", a -> a.codeNumber = -1),
            c("3 bits per symbol", a -> a.bitsPerSymbol = 3),
            c("0 bits per symbol", a -> a.bitsPerSymbol = 0),
            c("16 bits per symbol", a -> a.bitsPerSymbol = 16),
            c("no upsampling", a -> a.upsampling = 0),
            c("decimation 0", a -> a.decimation = 0),
            c("decimation 4 of 15", a -> a.decimation = 4),
            c("negative decimation", a -> a.decimation = -3),
            c("carrier NaN", a -> a.carrier = Float.NaN),
            c("carrier infinite", a -> a.carrier = Float.POSITIVE_INFINITY),
            c("carrier 0", a -> a.carrier = 0.0f),
            c("carrier negative", a -> a.carrier = -18500.0f),
            c("carrier above Nyquist", a -> a.carrier = 22051.0f),
            c("negative cycles", a -> a.minCycles = -1),
            c("huge cycles", a -> a.minCycles = Integer.MAX_VALUE),
            c("modem rate 0", a -> a.sampleRate = 0.0f),
            c("recording rate 1 Hz", a -> a.recordingRate = 1.0f),
            c("recording rate 3 Hz", a -> a.recordingRate = 3.0f),
            c("acquisition window -1 s", a -> a.acquisitionWindow = -1.0f),
            c("acquisition window 0 s", a -> a.acquisitionWindow = 0.0f),
            c("acquisition window NaN", a -> a.acquisitionWindow = Float.NaN),
            c("threshold NaN", a -> a.broadcasterThreshold = Float.NaN),
            c("threshold infinite", a -> a.broadcasterThreshold = Float.POSITIVE_INFINITY),
            c("no candidates", a -> a.candidates = 0),
            c("more candidates than ranked", a -> a.candidates = 7),
            c("no channels", a -> a.channels = 0),
            c("no token", a -> a.tokenBytes = 0),
            c("flarewave at 8 kHz", a -> {
              a.flarewave = true;
              a.recordingRate = 8000.0f;
            }));
    assertRefused(cases, DsssDecoderArgs::new, a -> a.init(decoder));
    // Edge values the modem takes.
    List<Case<DsssDecoderArgs>> edges =
        List.of(
            c("carrier at Nyquist", a -> a.carrier = 22050.0f),
            c("5 taps, code 2", a -> {
              a.taps = 5;
              a.codeNumber = 2;
            }),
            c("8 bits per symbol", a -> a.bitsPerSymbol = 8),
            c("6 candidates", a -> a.candidates = 6),
            c("recording rate 8 kHz", a -> a.recordingRate = 8000.0f),
            c("negative threshold", a -> a.broadcasterThreshold = -1.0f));
    assertAccepted(edges, DsssDecoderArgs::new, a -> a.init(decoder));
    decoder.nativeRelease(HANDLE);
  }

  @Test
  public void badMultiToneDecoderArgumentsAreRefused() throws Exception {
    List<Case<DtmfDecoderArgs>> cases =
        List.of(
            c("recording rate 1 Hz", a -> a.recordingRate = 1.0f),
            c("modem rate 0", a -> a.sampleRate = 0.0f),
            c("decimation 0", a -> a.decimation = 0),
            c("window 0 s", a -> a.window = 0.0f),
            c("window NaN", a -> a.window = Float.NaN),
            c("window shorter than a decimated sample", a -> a.window = 1.0e-5f),
            c("tone NaN", a -> a.tones = new float[] {700, 800, Float.NaN, 1000}),
            c("tone negative", a -> a.tones = new float[] {-700, 800, 900, 1000}),
            c("tone above Nyquist", a -> a.tones = new float[] {700, 800, 900, 30000}),
            c("two tones", a -> a.tones = new float[] {700, 800}),
            c("no tones per symbol", a -> a.tonesPerSymbol = 0),
            c("three of the default tones", a -> a.tonesPerSymbol = 3),
            c("three of ten tones", a -> {
              a.tones = new float[] {700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600};
              a.tonesPerSymbol = 3;
            }),
            c("more tones per symbol than tones", a -> {
              a.tones = new float[] {700, 800, 900, 1000};
              a.tonesPerSymbol = 5;
            }),
            c("no candidates", a -> a.candidates = 0),
            c("more candidates than ranked", a -> a.candidates = 7),
            c("no token", a -> a.tokenBytes = 0),
            c("no channels", a -> a.channels = 0),
            c("attack NaN", a -> a.attack = Float.NaN),
            c("sustain NaN", a -> a.sustain = Float.NaN),
            c("release infinite", a -> a.release = Float.POSITIVE_INFINITY));
    assertRefused(cases, DtmfDecoderArgs::new, a -> a.init(decoder));
    // An empty or missing table keeps the default tones; one tone per symbol of three is fine.
    List<Case<DtmfDecoderArgs>> edges =
        List.of(
            c("empty table", a -> a.tones = new float[0]),
            c("one of three tones", a -> {
              a.tones = new float[] {700, 900, 1100};
              a.tonesPerSymbol = 1;
            }),
            c("recording rate 48 kHz", a -> a.recordingRate = 48000.0f));
    assertAccepted(edges, DtmfDecoderArgs::new, a -> a.init(decoder));
    decoder.nativeRelease(HANDLE);
  }

  @Test
  public void badEncoderArgumentsAreRefused() throws Exception {
    NativeLog log = new NativeLog();
    // Spread-spectrum: the same coder predicates as the decoder.
    assertFalse(encoder.nativeInitializeDsss(
        8, false, false, 7, 4, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 44100, 0.005f));
    assertOneErrorLine("code 4", log);
    assertFalse(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, Float.NaN, 4, 4, 3, false, 44100, 0.005f));
    assertOneErrorLine("carrier NaN", log);
    assertFalse(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 5, 4, 3, false, 44100, 0.005f));
    assertOneErrorLine("5 bits per symbol", log);
    assertFalse(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 2, false, 44100, 0.005f));
    assertOneErrorLine("decimation 2 of 15", log);
    // Broadcast rates whose Nyquist frequency lies below the token's content, which reaches
    // carrier + code band + highest tone = 20418 Hz by default, and negative transitions.
    for (int rate : new int[] {8000, 32000, 36000, 40000, 40834}) {
      assertFalse(encoder.nativeInitializeDsss(
          8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, rate, 0.005f));
      assertOneErrorLine("broadcast at " + rate + " Hz", log);
    }
    assertFalse(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 44100, -0.005f));
    assertOneErrorLine("negative transition", log);
    for (int rate : new int[] {40838, 44100, 48000}) {
      assertTrue(encoder.nativeInitializeDsss(
          8, false, true, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, rate, 0.0f));
    }
    // A lower carrier fits a lower rate.
    assertTrue(encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, 8000.0f, 4, 4, 3, false, 22050, 0.005f));
    // Multi-tone.
    assertFalse(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 16, 0.05f, 2, 0.005f, 0.005f, 0.03f, 0.01f, 0.8f,
        new float[] {700, 800, 900, 23000}));
    assertOneErrorLine("tone above Nyquist", log);
    assertFalse(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 0, 0.05f, 2, 0.005f, 0.005f, 0.03f, 0.01f, 0.8f, null));
    assertOneErrorLine("decimation 0", log);
    assertFalse(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 16, 0.05f, 4, 0.005f, 0.005f, 0.03f, 0.01f, 0.8f, null));
    assertOneErrorLine("four of the default tones", log);
    assertFalse(encoder.nativeInitializeDtmf(
        5, false, 44100.0f, 16, 0.05f, 2, Float.NaN, 0.005f, 0.03f, 0.01f, 0.8f, null));
    assertOneErrorLine("attack NaN", log);
    // The encoder still works.
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    assertTrue(TonecastFixtures.encode(encoder, new byte[8], 0).data.length > 0);
  }
}
