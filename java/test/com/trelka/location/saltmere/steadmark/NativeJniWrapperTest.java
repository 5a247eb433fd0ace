package com.trelka.location.saltmere.steadmark;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import com.trelka.testing.NativeLog;
import com.trelka.wire.ProtoWire;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import org.junit.After;
import org.junit.Test;

/** The estimator driven by samples pushed from Java, and what it does with bad input. */
public class NativeJniWrapperTest {
  static final String TAG = "stead-mark";
  static final int DEFAULT = 1;
  static final int WARN = 5;
  static final int ERROR = 6;
  static final String GUARD = "FATAL ERROR. ";
  static final int STEPS = 400;  // 4 s

  private final NativeLog log = new NativeLog();
  private final Callbacks callbacks = new Callbacks();
  private final NativeJniWrapper wrapper = new NativeJniWrapper(callbacks);
  private long handle;

  @After
  public void deleteHandle() {
    wrapper.deleteOnlineEstimator(handle);
  }

  /** Records both environments on this thread and registers the wrapper. */
  private void registerHere() {
    wrapper.setMainThreadJniEnv(handle);
    wrapper.setCallbackThreadJniEnv(handle);
    assertTrue(wrapper.registerCallbacks(handle, wrapper));
  }

  private int push(int steps) {
    return StillDevice.feed(
        (type, t, x, y, z) -> wrapper.add3AxisMeasurement(handle, type, t, x, y, z), steps);
  }

  static void assertLevelAndStill(EstimatedPose pose) {
    assertTrue("tilt " + pose.tiltRad(), pose.tiltRad() < 0.02);
    double norm = 0;
    for (double q : pose.attitude) norm += q * q;
    assertEquals(1.0, norm, 1e-6);
    for (double v : pose.velocityMps) assertEquals(0.0, v, 0.05);
    for (double p : pose.positionM) assertEquals(0.0, p, 0.1);
    assertTrue(pose.headingErrorRad >= 0 && pose.headingErrorRad <= (float) Math.PI);
  }

  @Test
  public void stillDevicePushedFromJavaGivesLevelPosesOnThePushingThread() throws Exception {
    handle = wrapper.newDefaultOnlineEstimator();
    assertNotEquals(0, handle);
    registerHere();
    EstimatedPose pose = new EstimatedPose();
    assertFalse(wrapper.getLatestPose(handle, pose));

    assertEquals(0, push(STEPS));
    assertTrue("poses: " + callbacks.poseCount(), callbacks.poseCount() > 100);
    for (Thread thread : callbacks.poseThreads) assertEquals(Thread.currentThread(), thread);
    assertTrue(wrapper.getLatestPose(handle, pose));
    assertTrue(pose.timestampNanos > StillDevice.START_NS);
    assertTrue(pose.timestampNanos <= StillDevice.lastTimestamp(STEPS));
    assertLevelAndStill(pose);
    assertTrue("rate callbacks: " + callbacks.rates, !callbacks.rates.isEmpty());
    for (float rate : callbacks.rates) assertEquals(50.0f, rate, 10.0f);

    // Stopping a session that never started is refused, yet forgets the pose.
    wrapper.stopOnlineEstimator(handle);
    assertTrue(log.texts(ERROR, TAG).contains("Called Stop() before session has started."));
    EstimatedPose untouched = new EstimatedPose();
    assertFalse(wrapper.getLatestPose(handle, untouched));
    assertEquals(0, untouched.timestampNanos);
  }

  @Test
  public void serializedConfigurations() throws Exception {
    byte[] malformed = {(byte) 0x0a, (byte) 0x7f, 1, 2};  // section longer than the bytes
    assertEquals(0, wrapper.newOnlineEstimatorWithConfig(malformed));
    assertEquals(0, wrapper.newOnlineEstimatorWithConfig(null));
    List<String> errors = log.texts(ERROR, TAG);
    assertEquals(
        Arrays.asList("Error parsing online estimator config.", "Error parsing online estimator config."),
        errors);

    // Every section absent: the filter falls back on its built-in configuration.
    handle = wrapper.newOnlineEstimatorWithConfig(new byte[0]);
    assertNotEquals(0, handle);
    registerHere();
    assertEquals(0, push(STEPS));
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    assertLevelAndStill(pose);
  }

  private static byte[] delayBuffer(boolean enabled, long delayNs) {
    return new ProtoWire.Writer()
        .message(5, new ProtoWire.Writer().varint(1, enabled ? 1 : 0).varint(2, delayNs))
        .toByteArray();
  }

  @Test
  public void delayBufferFromTheConfiguration() throws Exception {
    handle = wrapper.newOnlineEstimatorWithConfig(delayBuffer(true, 0));
    registerHere();
    assertTrue(
        log.texts(WARN, TAG)
            .contains("Buffer time delay: 0 is not positive. Proceeding without the time delay buffer."));
    wrapper.deleteOnlineEstimator(handle);

    // A 50 ms buffer reorders samples; an out-of-order one is refused.
    handle = wrapper.newOnlineEstimatorWithConfig(delayBuffer(true, 50_000_000L));
    registerHere();
    assertEquals(0, push(STEPS));
    assertTrue(callbacks.poseCount() > 100);
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    assertLevelAndStill(pose);
    log.since();
    assertFalse(wrapper.add3AxisMeasurement(handle, 1, StillDevice.START_NS, 0f, 0f, 9.81f));
    assertTrue(log.texts(ERROR, TAG).contains(GUARD));
  }

  @Test
  public void callsBeforeAnySessionCoreAreRefused() throws Exception {
    handle = wrapper.newDefaultOnlineEstimator();
    assertFalse(wrapper.add3AxisMeasurement(handle, 1, 1000, 0f, 0f, 9.81f));
    assertFalse(wrapper.add3AxisBias(handle, 2, 1000, 0.01f, 0f, 0f));
    wrapper.configureMetadata(handle, new byte[0]);
    wrapper.configureMetadata(handle, new byte[] {(byte) 0xff});
    wrapper.configureMetadata(handle, null);
    assertEquals(
        Arrays.asList(
            "Add3AxisMeasurement failed. session_ is null.",
            "Add3AxisBias failed. session_ is null.",
            "ConfigureMetadata() called before Start()",
            "Failed to parse inertial_trace_metadata proto",
            "Failed to parse inertial_trace_metadata proto"),
        log.texts(ERROR, TAG));
  }

  @Test
  public void badArgumentsFromJavaAreRefusedAndTheProcessLives() throws Exception {
    // Handle 0: every call refused with the guard line; delete does nothing.
    assertFalse(wrapper.add3AxisMeasurement(0, 1, 1000, 0f, 0f, 9.81f));
    assertFalse(wrapper.add3AxisBias(0, 2, 1000, 0f, 0f, 0f));
    assertFalse(wrapper.getLatestPose(0, new EstimatedPose()));
    assertFalse(wrapper.isSupported(0));
    assertFalse(wrapper.startOnlineEstimator(0));
    assertFalse(wrapper.registerCallbacks(0, wrapper));
    wrapper.stopOnlineEstimator(0);
    wrapper.configureMetadata(0, new byte[0]);
    wrapper.setMainThreadJniEnv(0);
    wrapper.setCallbackThreadJniEnv(0);
    wrapper.deleteOnlineEstimator(0);
    assertEquals(Collections.nCopies(10, GUARD), log.texts(ERROR, TAG));

    handle = wrapper.newDefaultOnlineEstimator();
    // No callback object, or one without the three methods.
    assertFalse(wrapper.registerCallbacks(handle, null));
    assertFalse(wrapper.registerCallbacks(handle, new Object()));
    assertEquals(Arrays.asList(GUARD, GUARD), log.texts(ERROR, TAG));

    registerHere();
    assertFalse(wrapper.add3AxisMeasurement(handle, 7, 1000, 1f, 2f, 3f));
    assertFalse(wrapper.add3AxisMeasurement(handle, 0, 1000, 1f, 2f, 3f));
    assertFalse(wrapper.add3AxisBias(handle, 1, 1000, 0.1f, 0f, 0f));
    List<NativeLog.Entry> entries = log.since();
    assertEquals("Unsupported sensor type: 7. Skipping the online estimation for current sensor updated.",
        find(entries, ERROR, "Unsupported sensor type: 7"));
    assertEquals("Skipped calibration due to unsupported sensor type: 1",
        find(entries, DEFAULT, "Skipped calibration"));

    // Non-finite samples are the estimator's to refuse; the session goes on.
    wrapper.add3AxisMeasurement(handle, 1, 1000, Float.NaN, 0f, 9.81f);
    wrapper.add3AxisMeasurement(handle, 2, 1000, Float.POSITIVE_INFINITY, 0f, 0f);
    assertEquals(0, push(STEPS));
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    assertLevelAndStill(pose);
    // A pose but no pose object.
    assertFalse(wrapper.getLatestPose(handle, null));
  }

  private static String find(List<NativeLog.Entry> entries, int priority, String prefix) {
    for (NativeLog.Entry entry : entries) {
      if (entry.priority == priority && entry.tag.equals(TAG) && entry.text.startsWith(prefix)) {
        return entry.text;
      }
    }
    fail("no line starting with " + prefix + " in " + entries);
    return null;
  }

  /** A pose class without the heading field. */
  public static final class PoseWithoutHeading {
    public long timestampNanos = -1;

    public void setAttitude(double x, double y, double z, double w) {}

    public void setVelocityMps(double x, double y, double z) {}

    public void setPositionM(double x, double y, double z) {}
  }

  /** A pose class whose setter throws. */
  public static final class ThrowingPose extends EstimatedPose {
    @Override
    public void setVelocityMps(double x, double y, double z) {
      throw new IllegalStateException("setter refuses");
    }
  }

  @Test
  public void poseObjectsThatDoNotFit() throws Exception {
    handle = wrapper.newDefaultOnlineEstimator();
    registerHere();
    push(STEPS);

    PoseWithoutHeading partial = new PoseWithoutHeading();
    try {
      wrapper.getLatestPose(handle, partial);
      fail("the failed field lookup stays pending for Java");
    } catch (NoSuchFieldError expected) {
      // the lookup's own error
    }
    assertEquals(-1, partial.timestampNanos);
    assertEquals(Collections.singletonList(GUARD), log.texts(ERROR, TAG));

    // A setter that throws: described, cleared, logged; the other setters
    // and the fields are still written.
    long other = wrapper.newDefaultOnlineEstimator();
    try {
      wrapper.setCallbackThreadJniEnv(other);
      assertTrue(wrapper.registerCallbacks(other, wrapper));
      StillDevice.feed((type, t, x, y, z) -> wrapper.add3AxisMeasurement(other, type, t, x, y, z), STEPS);
      log.since();
      ThrowingPose pose = new ThrowingPose();
      assertTrue(wrapper.getLatestPose(other, pose));
      assertTrue(pose.timestampNanos > 0);
      assertLevelAndStill(pose);
      assertArrayEquals(new double[3], pose.velocityMps, 0.0);
      assertEquals(Collections.singletonList(GUARD), log.texts(ERROR, TAG));
    } finally {
      wrapper.deleteOnlineEstimator(other);
    }
  }

  @Test
  public void aThrowingCallbackNeverStopsTheEstimator() throws Exception {
    final int[] calls = {0};
    wrapper.setListener(
        new NativeJniWrapper.Listener() {
          @Override
          public void onPoseUpdate() {
            ++calls[0];
            throw new IllegalStateException("listener refuses");
          }
        });
    handle = wrapper.newDefaultOnlineEstimator();
    registerHere();
    assertEquals(0, push(STEPS));
    assertTrue(calls[0] > 100);
    List<String> errors = log.texts(ERROR, TAG);
    assertEquals(Collections.nCopies(calls[0], GUARD), errors);
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    assertLevelAndStill(pose);
  }

  @Test
  public void biasesPushedFromJava() throws Exception {
    handle = wrapper.newDefaultOnlineEstimator();
    registerHere();
    // A zero bias equals the starting one; the others are taken.
    assertTrue(wrapper.add3AxisBias(handle, 2, 1000, 0f, 0f, 0f));
    assertTrue(wrapper.add3AxisBias(handle, 2, 2000, 0.001f, 0f, 0f));
    assertTrue(wrapper.add3AxisBias(handle, 3, 3000, 5f, -3f, 1f));
    assertTrue(wrapper.add3AxisBias(handle, 3, 4000, 5f, -3f, 1f));
    assertTrue(log.texts(ERROR, TAG).isEmpty());
  }
}
