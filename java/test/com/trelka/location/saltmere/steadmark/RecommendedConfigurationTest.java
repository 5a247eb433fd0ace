package com.trelka.location.saltmere.steadmark;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.util.Random;
import org.junit.After;
import org.junit.Test;

/**
 * The recommended configuration on samples as a phone delivers them: a gyroscope offset, noise on
 * every axis, the accelerometer on its own clock. The phone lies level, turns by 90 degrees and
 * lies still again; the poses must stay level, keep the heading and report no speed.
 */
public class RecommendedConfigurationTest {
  static final long START_NS = 3_000_000_000L;
  static final long PERIOD_NS = 10_000_000L;
  static final double GRAVITY = 9.81;
  // The estimator's default reference field: 46.483 uT, inclination 58.0 and declination 11.7
  // degrees (x east, y north, z up).
  static final double INCLINATION = 1.0129842497207;
  static final double DECLINATION = 0.203936874958726;
  static final double FIELD_UT = 46.483;
  static final double[] GYRO_OFFSET = {0.012, -0.015, 0.018};  // rad/s

  private final Callbacks callbacks = new Callbacks();
  private final NativeJniWrapper wrapper = new NativeJniWrapper(callbacks);
  private final Random random = new Random(20261227);
  private long handle;

  @After
  public void deleteHandle() {
    wrapper.deleteOnlineEstimator(handle);
  }

  /** Heading of the device's y axis, clockwise from north, radians. */
  static double heading(EstimatedPose pose) {
    double x = pose.attitude[0], y = pose.attitude[1], z = pose.attitude[2], w = pose.attitude[3];
    double east = 2 * (x * y - w * z);
    double north = 1 - 2 * (x * x + z * z);
    return Math.atan2(east, north);
  }

  static double angleDifference(double a, double b) {
    return Math.abs(Math.atan2(Math.sin(a - b), Math.cos(a - b)));
  }

  private float noisy(double value, double sigma) {
    return (float) (value + sigma * random.nextGaussian());
  }

  /**
   * Pushes a level phone whose heading moves from {@code from} to {@code to} (radians) over the
   * steps at a constant rate; returns the refused samples.
   */
  private int push(int firstStep, int steps, double from, double to) {
    double rate = (to - from) / (steps * PERIOD_NS * 1e-9);  // heading, rad/s
    int refused = 0;
    double fx = FIELD_UT * Math.sin(DECLINATION) * Math.cos(INCLINATION);
    double fy = FIELD_UT * Math.cos(DECLINATION) * Math.cos(INCLINATION);
    double fz = -FIELD_UT * Math.sin(INCLINATION);
    for (int i = 0; i < steps; ++i) {
      long t = START_NS + (firstStep + i) * PERIOD_NS;
      double psi = from + rate * i * PERIOD_NS * 1e-9;
      // Heading turns clockwise: the body turns by -rate about up.
      if (!wrapper.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_GYROSCOPE, t,
          noisy(GYRO_OFFSET[0], 0.002), noisy(GYRO_OFFSET[1], 0.002),
          noisy(-rate + GYRO_OFFSET[2], 0.002))) {
        ++refused;
      }
      if (!wrapper.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_ACCELEROMETER,
          t + 2_500_000L, noisy(0, 0.02), noisy(0, 0.02), noisy(GRAVITY, 0.02))) {
        ++refused;
      }
      if ((firstStep + i) % 2 == 0) {
        double c = Math.cos(psi), s = Math.sin(psi);
        if (!wrapper.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_MAGNETOMETER,
            t + 7_000_000L, noisy(c * fx - s * fy, 0.4), noisy(s * fx + c * fy, 0.4),
            noisy(fz, 0.4))) {
          ++refused;
        }
      }
    }
    return refused;
  }

  private void assertPose(String phase, double expectedHeading) {
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    double tiltDeg = Math.toDegrees(pose.tiltRad());
    double headingDeg = Math.toDegrees(angleDifference(heading(pose), expectedHeading));
    double speed = Math.sqrt(pose.velocityMps[0] * pose.velocityMps[0]
        + pose.velocityMps[1] * pose.velocityMps[1] + pose.velocityMps[2] * pose.velocityMps[2]);
    assertTrue(phase + ": tilt " + tiltDeg + " deg", tiltDeg < 1.0);
    assertTrue(phase + ": heading off by " + headingDeg + " deg", headingDeg < 3.0);
    assertTrue(phase + ": speed " + speed + " m/s", speed < 0.05);
  }

  @Test
  public void aNoisyPhoneWithAGyroscopeOffsetStaysLevelAndKeepsItsHeading() throws Exception {
    handle = wrapper.newOnlineEstimatorWithConfig(RecommendedConfiguration.bytes());
    assertNotEquals(0, handle);
    wrapper.setMainThreadJniEnv(handle);
    wrapper.setCallbackThreadJniEnv(handle);
    assertTrue(wrapper.registerCallbacks(handle, wrapper));

    double start = Math.toRadians(45);
    double turned = Math.toRadians(135);
    assertEquals(0, push(0, 3000, start, start));  // 30 s still
    assertTrue("poses: " + callbacks.poseCount(), callbacks.poseCount() > 1000);
    // The initialisation waited for the magnetometer: one, at the first pairs.
    assertEquals(1, callbacks.reinitTimes.size());
    assertTrue(callbacks.reinitTimes.get(0) < START_NS + 1_000_000_000L);
    assertPose("still", start);

    assertEquals(0, push(3000, 200, start, turned));  // a 90 degree turn in 2 s
    assertEquals(0, push(3200, 1000, turned, turned));  // 10 s still
    assertPose("after the turn", turned);
  }
}
