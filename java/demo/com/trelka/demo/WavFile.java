package com.trelka.demo;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

/** Writes 16-bit little-endian mono PCM as a RIFF WAVE file that any audio player opens. */
final class WavFile {
  private WavFile() {}

  static void writeMono16(Path path, byte[] littleEndianPcm, int sampleRateHz) throws IOException {
    ByteBuffer header = ByteBuffer.allocate(44).order(ByteOrder.LITTLE_ENDIAN);
    header.put(new byte[] {'R', 'I', 'F', 'F'}).putInt(36 + littleEndianPcm.length);
    header.put(new byte[] {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    header.putInt(16).putShort((short) 1).putShort((short) 1);  // PCM, one channel.
    header.putInt(sampleRateHz).putInt(2 * sampleRateHz);  // Byte rate.
    header.putShort((short) 2).putShort((short) 16);  // Bytes per frame, bits per sample.
    header.put(new byte[] {'d', 'a', 't', 'a'}).putInt(littleEndianPcm.length);
    byte[] file = new byte[44 + littleEndianPcm.length];
    System.arraycopy(header.array(), 0, file, 0, 44);
    System.arraycopy(littleEndianPcm, 0, file, 44, littleEndianPcm.length);
    Files.write(path, file);
  }
}
