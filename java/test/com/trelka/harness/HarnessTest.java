package com.trelka.harness;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.nio.ByteBuffer;
import org.junit.Test;

public class HarnessTest {
  @Test
  public void nativeCodeReadsArrayAndDirectBufferAndFillsTheObject() {
    byte[] bytes = {1, 2, 3, (byte) 0xff};
    ByteBuffer direct = ByteBuffer.allocateDirect(3);
    direct.put((byte) 10).put((byte) 20).put((byte) 0x80);
    HarnessNative.Summary out = new HarnessNative.Summary();

    assertTrue(HarnessNative.summarize(bytes, direct, out));

    assertEquals(4, out.arrayLength);
    assertEquals(1 + 2 + 3 + 255, out.arraySum);
    assertEquals(10 + 20 + 128, out.bufferSum);
    assertEquals("filled by native code", out.label);
  }

  @Test
  public void aHeapBufferIsRefusedWithoutHarm() {
    HarnessNative.Summary out = new HarnessNative.Summary();
    assertFalse(HarnessNative.summarize(new byte[2], ByteBuffer.allocate(2), out));
    assertFalse(HarnessNative.summarize(null, ByteBuffer.allocateDirect(1), out));
    assertEquals(0, out.arrayLength);
  }
}
