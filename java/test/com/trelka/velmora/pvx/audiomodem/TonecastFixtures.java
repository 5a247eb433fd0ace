package com.trelka.velmora.pvx.audiomodem;

import com.trelka.corvalink.nano.Data;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** Modem set-ups and PCM plumbing shared by the libtonecast JVM tests. */
final class TonecastFixtures {
  static final float RATE = 44100.0f;
  /** Message bytes plus two CRC bytes. */
  static final int TOKEN_BYTES = 8;

  private TonecastFixtures() {}

  /** The default spread-spectrum modem: 7-tap code 0, 18.5 kHz carrier, 4 bits per symbol. */
  static boolean initDsssEncoder(NativeEncoder encoder) {
    return encoder.nativeInitializeDsss(
        TOKEN_BYTES, false, false, 7, 0, RATE, 15, 18500.0f, 4, 4, 3, false, (int) RATE, 0.005f);
  }

  static boolean initDsssDecoder(NativeDecoder decoder, int handle, float recordingRate) {
    return decoder.nativeInitializeDsss(
        handle, TOKEN_BYTES, false, false, 7, 0, RATE, 15, 18500.0f, 4, 4, 3, false, 0.175f, 4.0f,
        2, recordingRate, 1, 3.0f, false);
  }

  static Data.EncodeResults encode(NativeEncoder encoder, byte[] message, int crcBytes) {
    Data.EncodeResults results = new Data.EncodeResults();
    encoder.nativeEncode(message, results, crcBytes);
    return results;
  }

  /** A direct buffer in native order: lead bytes of silence, the PCM, trail bytes of silence. */
  static ByteBuffer recording(byte[] littleEndianPcm, int leadSamples, int trailSamples) {
    int samples = leadSamples + littleEndianPcm.length / 2 + trailSamples;
    ByteBuffer buffer = ByteBuffer.allocateDirect(2 * samples).order(ByteOrder.nativeOrder());
    for (int i = 0; i < leadSamples; ++i) buffer.putShort((short) 0);
    ByteBuffer pcm = ByteBuffer.wrap(littleEndianPcm).order(ByteOrder.LITTLE_ENDIAN);
    while (pcm.remaining() >= 2) buffer.putShort(pcm.getShort());
    for (int i = 0; i < trailSamples; ++i) buffer.putShort((short) 0);
    buffer.clear();
    return buffer;
  }

  /**
   * Feeds the whole buffer in blocks of varying size through byte offsets into the one buffer;
   * true when the decoder heard a broadcaster after some block.
   */
  static boolean feed(NativeDecoder decoder, int handle, ByteBuffer buffer) {
    int[] blockSamples = {4096, 577, 20000, 1, 3333};
    boolean heard = false;
    int offset = 0;
    for (int i = 0; offset < buffer.capacity(); ++i) {
      int length = Math.min(2 * blockSamples[i % blockSamples.length], buffer.capacity() - offset);
      decoder.nativeProcessSamples(handle, buffer, offset, length);
      heard |= decoder.nativeDetectBroadcaster(handle);
      offset += length;
    }
    return heard;
  }

  static short sampleAt(byte[] littleEndianPcm, int index) {
    return (short) ((littleEndianPcm[2 * index] & 0xff) | (littleEndianPcm[2 * index + 1] << 8));
  }
}
