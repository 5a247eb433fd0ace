package com.trelka.velmora.pvx.audiomodem;

import com.trelka.corvalink.nano.Data;

/** libtonecast's one process-wide encoder. Any thread may call; calls take turns. */
public final class NativeEncoder {
  static {
    System.loadLibrary("tonecast");
  }

  public native boolean nativeInitializeDsss(
      int tokenLengthBytes,
      boolean addChecksumSymbol,
      boolean highPassAboveCarrier,
      int numberOfTaps,
      int codeNumber,
      float sampleRate,
      int upsamplingFactor,
      float desiredCarrierFrequency,
      int bitsPerSymbol,
      int minCyclesPerFrame,
      int basebandDecimationFactor,
      boolean quadrature,
      int broadcastSampleRateHz,
      float startTransitionDurationSeconds);

  public native boolean nativeInitializeDtmf(
      int tokenLengthBytes,
      boolean addChecksumSymbol,
      float sampleRate,
      int basebandDecimationFactor,
      float windowDurationSeconds,
      int tonesPerSymbol,
      float attackSeconds,
      float decaySeconds,
      float sustainSeconds,
      float releaseSeconds,
      float sustainAmplitude,
      float[] toneFrequencies);

  public native void nativeEncode(byte[] tokenBytes, Data.EncodeResults results, int numCrcCheckBytes);

  public native void nativeRelease();
}
