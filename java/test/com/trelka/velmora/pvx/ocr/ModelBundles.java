package com.trelka.velmora.pvx.ocr;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/** Model bundles written from Java, and the fixtures the build writes. */
final class ModelBundles {
  private ModelBundles() {}

  private static int padded(int n) {
    return (n + 3) & ~3;
  }

  /**
   * uint32 count N, N NUL-terminated names padded to 4 bytes, N uint32 sizes,
   * N contents padded to 4 bytes.
   */
  static byte[] bundle(String[] names, byte[][] contents) {
    int length = 4;
    for (int i = 0; i < names.length; ++i) {
      length += padded(names[i].length() + 1) + 4 + padded(contents[i].length);
    }
    ByteBuffer b = ByteBuffer.allocate(length).order(ByteOrder.LITTLE_ENDIAN);
    b.putInt(names.length);
    for (String name : names) {
      byte[] bytes = name.getBytes(StandardCharsets.US_ASCII);
      b.put(bytes);
      b.position(b.position() + padded(bytes.length + 1) - bytes.length);
    }
    for (byte[] content : contents) b.putInt(content.length);
    for (byte[] content : contents) {
      b.put(content);
      b.position(b.position() + padded(content.length) - content.length);
    }
    return b.array();
  }

  static byte[] text(String s) {
    return s.getBytes(StandardCharsets.US_ASCII);
  }

  /** A file written by the build for these tests. */
  static byte[] fixture(String name) throws IOException {
    String dir = System.getenv("KC_TEST_FIXTURES");
    if (dir == null) throw new IOException("KC_TEST_FIXTURES is not set");
    return Files.readAllBytes(Paths.get(dir, "cardlens", name));
  }
}
