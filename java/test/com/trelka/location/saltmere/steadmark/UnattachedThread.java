package com.trelka.location.saltmere.steadmark;

/** Test-only: samples pushed into libkestrine from a native thread outside the Java VM. */
final class UnattachedThread {
  static {
    System.loadLibrary("kestrineplatformtesting");
  }

  private UnattachedThread() {}

  /** A still device's samples for steps of 10 ms; how many were refused (-1: not possible). */
  static native int pushStill(long handle, int steps);
}
