package com.trelka.velmora.pvx.audiomodem;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;

/**
 * libtonecast's decoders, addressed by handle: -1 is the default decoder,
 * other handles are those this process initialized. Any thread may call; calls on one handle
 * must not overlap.
 */
public final class NativeDecoder {
  static {
    System.loadLibrary("tonecast");
  }

  public native boolean nativeInitializeDsss(
      int handle,
      int tokenLengthBytes,
      boolean addChecksumSymbol,
      boolean useDesignedFilter,
      int numberOfTaps,
      int codeNumber,
      float sampleRate,
      int upsamplingFactor,
      float desiredCarrierFrequency,
      int bitsPerSymbol,
      int minCyclesPerFrame,
      int basebandDecimationFactor,
      boolean quadrature,
      float acquisitionWindowDurationSeconds,
      float broadcasterThreshold,
      int maxCandidatesToReturn,
      float recordingSampleRateHz,
      int numChannels,
      float bufferDurationFactor,
      boolean useFlarewave);

  public native boolean nativeInitializeDtmf(
      int handle,
      int tokenLengthBytes,
      boolean addChecksumSymbol,
      float sampleRate,
      int basebandDecimationFactor,
      float windowDurationSeconds,
      int tonesPerSymbol,
      int unused,
      int maxCandidatesPerDecodeTokenCall,
      float recordingSampleRateHz,
      int numChannels,
      float attackSeconds,
      float decaySeconds,
      float sustainSeconds,
      float releaseSeconds,
      float sustainAmplitude,
      float bufferDurationFactor,
      float[] toneFrequencies);

  /** 16-bit PCM in native byte order from a direct buffer. */
  public native void nativeProcessSamples(
      int handle, ByteBuffer buffer, int offsetBytes, int lengthBytes);

  public native void nativeProcessSamplesWithFlarewave(
      int handle, ByteBuffer buffer, int offsetBytes, int lengthBytes);

  public native void nativeGetTokens(
      int handle, Data.DecodedTokens out, int numMessageBytes, int numCrcCheckBytes);

  public native boolean nativeDetectBroadcaster(int handle);

  public native void nativeWipeInternalData(int handle);

  /** Bytes of 16-bit samples one call may pass without pushing out a token. */
  public native int nativeGetMaxSafeInputSize(int handle);

  public native void nativeRelease(int handle);
}
