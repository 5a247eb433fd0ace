package com.trelka.location.saltmere.steadmark;

/**
 * Samples of a device lying level and still, facing north: accelerometer and
 * gyroscope at 100 Hz, magnetometer at 50 Hz, in the estimator's units.
 */
final class StillDevice {
  static final long START_NS = 1_000_000_000L;
  static final long PERIOD_NS = 10_000_000L;
  static final float GRAVITY = 9.81f;
  // Field of 47 uT at an inclination of about 63 degrees, no declination.
  static final float MAG_NORTH_UT = 21.3f;
  static final float MAG_UP_UT = -41.9f;

  /** Receives one sample. */
  interface Sink {
    boolean add(int sensorType, long timestampNanos, float x, float y, float z);
  }

  private StillDevice() {}

  /** Feeds steps of 10 ms; returns how many samples the sink refused. */
  static int feed(Sink sink, int steps) {
    int refused = 0;
    for (int i = 0; i < steps; ++i) {
      long t = START_NS + i * PERIOD_NS;
      if (!sink.add(NativeJniWrapper.SENSOR_ACCELEROMETER, t, 0f, 0f, GRAVITY)) ++refused;
      if (!sink.add(NativeJniWrapper.SENSOR_GYROSCOPE, t, 0f, 0f, 0f)) ++refused;
      if (i % 2 == 0 && !sink.add(NativeJniWrapper.SENSOR_MAGNETOMETER, t, 0f, MAG_NORTH_UT, MAG_UP_UT)) {
        ++refused;
      }
    }
    return refused;
  }

  static long lastTimestamp(int steps) {
    return START_NS + (steps - 1) * PERIOD_NS;
  }
}
