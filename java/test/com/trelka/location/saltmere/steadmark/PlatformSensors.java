package com.trelka.location.saltmere.steadmark;

/** Test-only control of the platform's sensor stand-in and the calling thread's looper. */
final class PlatformSensors {
  static {
    System.loadLibrary("kestrineplatformtesting");
  }

  static final int ACCELEROMETER = 1;
  static final int MAGNETIC_FIELD = 2;
  static final int GYROSCOPE = 4;
  static final int MAGNETIC_FIELD_UNCALIBRATED = 14;
  static final int GYROSCOPE_UNCALIBRATED = 16;

  private PlatformSensors() {}

  static native void reset();

  static native void setAvailableTypes(int[] types);

  /** Delivers an event to every queue with that sensor enabled; how many got it. */
  static native int injectEvent(int type, long timestampNanos, float[] data);

  /** One poll of the calling thread's looper, running the callbacks that have work. */
  static native int pollLooper(int timeoutMillis);

  static native boolean isEnabled(int type);

  static native int requestedPeriodUs(int type);
}
