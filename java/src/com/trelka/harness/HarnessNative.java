package com.trelka.harness;

import java.nio.ByteBuffer;

/** Entry point of the harness's own JNI library. */
public final class HarnessNative {
  static {
    System.loadLibrary("jniharness");
  }

  private HarnessNative() {}

  /** What summarize fills in. */
  public static final class Summary {
    public int arrayLength;
    public long arraySum;
    public long bufferSum;
    public String label;

    public void setLabel(String label) {
      this.label = label;
    }
  }

  /** Sums the unsigned bytes of an array and of a direct buffer into out. */
  public static native boolean summarize(byte[] bytes, ByteBuffer direct, Summary out);
}
