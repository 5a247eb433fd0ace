package com.trelka.velmora.pvx.audiomodem;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;

/**
 * Run in a child JVM by the boundary test: makes one kind of call Java must not make, or calls
 * everything before any initialize, so the parent can watch the process end or go on.
 */
public final class BoundaryProbe {
  private BoundaryProbe() {}

  public static void main(String[] args) {
    NativeDecoder decoder = new NativeDecoder();
    String probe = args[0];
    if (probe.equals("uninitialized")) {
      decoder.nativeProcessSamples(-1, ByteBuffer.allocateDirect(8), 0, 8);
      decoder.nativeGetTokens(-1, new Data.DecodedTokens(), 6, 2);
      decoder.nativeDetectBroadcaster(-1);
      decoder.nativeWipeInternalData(-1);
      System.out.println("max safe input " + decoder.nativeGetMaxSafeInputSize(-1));
      new NativeEncoder().nativeEncode(new byte[] {1}, new Data.EncodeResults(), 0);
      System.out.println("probe done");
      return;
    }
    if (!TonecastFixtures.initDsssDecoder(decoder, 0, 44100.0f)) throw new AssertionError();
    ByteBuffer direct = ByteBuffer.allocateDirect(12);
    switch (probe) {
      case "heap":
        decoder.nativeProcessSamples(0, ByteBuffer.allocate(12), 0, 12);
        break;
      case "null":
        decoder.nativeProcessSamples(0, null, 0, 12);
        break;
      case "odd-length":
        decoder.nativeProcessSamples(0, direct, 0, 3);
        break;
      case "beyond":
        decoder.nativeProcessSamplesWithFlarewave(0, direct, 8, 6);
        break;
      case "huge":
        decoder.nativeProcessSamples(0, direct, Integer.MAX_VALUE - 1, Integer.MAX_VALUE - 1);
        break;
      case "negative-offset":
        decoder.nativeProcessSamples(0, direct, -2, 4);
        break;
      case "odd-offset":
        decoder.nativeProcessSamples(0, direct, 1, 4);
        break;
      case "negative-length":
        // Passes the checks and reads nothing.
        decoder.nativeProcessSamples(0, direct, 10, -2);
        System.out.println("probe done");
        return;
      default:
        throw new AssertionError(probe);
    }
    System.out.println("probe survived");
  }
}
