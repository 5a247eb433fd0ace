package com.trelka.demo;

import com.trelka.location.saltmere.steadmark.EstimatedPose;
import com.trelka.location.saltmere.steadmark.NativeJniWrapper;
import java.io.PrintStream;

/**
 * libkestrine: three seconds of a phone lying still and level on a table
 * (accelerometer and gyroscope at 100 Hz, magnetometer at 50 Hz) are pushed
 * from Java; the estimator reports poses through its callbacks and the last
 * one is read back.
 */
public final class KestrineRoad implements DemoRoad {
  private static final long START_NS = 1_000_000_000L;
  private static final long PERIOD_NS = 10_000_000L;
  private static final int STEPS = 300;

  private int poses;
  private float rateHz;

  @Override
  public String library() {
    return "kestrine";
  }

  @Override
  public void walk(PrintStream out) {
    NativeJniWrapper estimator =
        new NativeJniWrapper(
            new NativeJniWrapper.Listener() {
              @Override
              public void onPoseUpdate() {
                ++poses;
              }

              @Override
              public void onPoseRateChange(float rate) {
                rateHz = rate;
              }
            });
    long handle = estimator.newDefaultOnlineEstimator();
    try {
      estimator.setMainThreadJniEnv(handle);
      estimator.setCallbackThreadJniEnv(handle);
      estimator.registerCallbacks(handle, estimator);
      for (int i = 0; i < STEPS; ++i) {
        long t = START_NS + i * PERIOD_NS;
        estimator.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_ACCELEROMETER, t, 0f, 0f, 9.81f);
        estimator.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_GYROSCOPE, t, 0f, 0f, 0f);
        if (i % 2 == 0) {
          estimator.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_MAGNETOMETER, t, 0f, 21.3f, -41.9f);
        }
      }
      out.printf("  %d samples pushed, %d poses, pose rate %.1f Hz%n", STEPS * 5 / 2, poses, rateHz);
      EstimatedPose pose = new EstimatedPose();
      if (estimator.getLatestPose(handle, pose)) {
        out.printf("  at t=%.2f s: tilt %.3f deg, heading bound %.1f deg%n",
            pose.timestampNanos / 1e9, Math.toDegrees(pose.tiltRad()),
            Math.toDegrees(pose.headingErrorRad));
        out.printf("  velocity (%.3f, %.3f, %.3f) m/s, position (%.3f, %.3f, %.3f) m%n",
            pose.velocityMps[0], pose.velocityMps[1], pose.velocityMps[2],
            pose.positionM[0], pose.positionM[1], pose.positionM[2]);
      } else {
        out.println("  no pose yet");
      }
    } finally {
      estimator.deleteOnlineEstimator(handle);
    }
  }
}
