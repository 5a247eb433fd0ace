package com.trelka.location.saltmere.steadmark;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.trelka.testing.NativeLog;
import java.util.Arrays;
import java.util.Collections;
import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/**
 * The estimator reading the platform's sensors: started on a Java thread
 * whose looper that thread polls, with events injected from another thread.
 */
public class PlatformSensorRoadTest {
  static final String TAG = "stead-mark";
  static final int ERROR = 6;
  static final int STEPS = 400;

  private final NativeLog log = new NativeLog();
  private final Callbacks callbacks = new Callbacks();
  private final NativeJniWrapper wrapper = new NativeJniWrapper(callbacks);
  private long handle;

  @Before
  public void setUp() {
    PlatformSensors.reset();
    handle = wrapper.newDefaultOnlineEstimator();
    assertNotEquals(0, handle);
    wrapper.setMainThreadJniEnv(handle);
    wrapper.setCallbackThreadJniEnv(handle);
  }

  @After
  public void tearDown() {
    wrapper.deleteOnlineEstimator(handle);
    PlatformSensors.reset();
  }

  /** Injects a still device's platform events from another thread. */
  static void injectStill(int magType, int gyroType, int steps) throws InterruptedException {
    Thread injector =
        new Thread(
            () ->
                StillDevice.feed(
                    (type, t, x, y, z) -> {
                      int platformType =
                          type == NativeJniWrapper.SENSOR_ACCELEROMETER
                              ? PlatformSensors.ACCELEROMETER
                              : type == NativeJniWrapper.SENSOR_GYROSCOPE ? gyroType : magType;
                      // Uncalibrated sensors carry a bias after the reading.
                      float[] data = {x, y, z, 0f, 0f, 0f};
                      if (platformType == PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED) {
                        data = new float[] {x + 1.5f, y, z, 1.5f, 0f, 0f};
                      }
                      return PlatformSensors.injectEvent(platformType, t, data) == 1;
                    },
                    steps));
    injector.start();
    injector.join();
  }

  /** Runs this thread's looper until at least count poses arrived or 5 s passed. */
  private void pollUntilPoses(int count) {
    long deadline = System.nanoTime() + 5_000_000_000L;
    while (callbacks.poseCount() < count && System.nanoTime() < deadline) {
      PlatformSensors.pollLooper(50);
    }
  }

  @Test
  public void sensorEventsRunOnTheStartingThreadsLooper() throws Exception {
    assertTrue(wrapper.isSupported(handle));
    assertTrue(wrapper.registerCallbacks(handle, wrapper));
    assertTrue(wrapper.startOnlineEstimator(handle));
    assertTrue(PlatformSensors.isEnabled(PlatformSensors.ACCELEROMETER));
    assertEquals(10000, PlatformSensors.requestedPeriodUs(PlatformSensors.ACCELEROMETER));
    assertEquals(20000, PlatformSensors.requestedPeriodUs(PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED));
    assertEquals(10000, PlatformSensors.requestedPeriodUs(PlatformSensors.GYROSCOPE_UNCALIBRATED));

    // Nothing runs until this thread's looper does.
    injectStill(PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED, PlatformSensors.GYROSCOPE_UNCALIBRATED, STEPS);
    assertEquals(0, callbacks.poseCount());
    pollUntilPoses(100);
    assertTrue("poses: " + callbacks.poseCount(), callbacks.poseCount() >= 100);
    for (Thread thread : callbacks.poseThreads) assertEquals(Thread.currentThread(), thread);
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    NativeJniWrapperTest.assertLevelAndStill(pose);

    // Starting twice changes nothing.
    log.since();
    assertFalse(wrapper.startOnlineEstimator(handle));
    assertEquals(
        Collections.singletonList("Session start failed. Session is already started."),
        log.texts(ERROR, TAG));

    wrapper.stopOnlineEstimator(handle);
    assertFalse(PlatformSensors.isEnabled(PlatformSensors.ACCELEROMETER));
    assertFalse(wrapper.getLatestPose(handle, new EstimatedPose()));
    // Stopped: the session core is gone, pushed samples are refused.
    assertFalse(wrapper.add3AxisMeasurement(handle, 1, 1, 0f, 0f, 9.81f));

    // A new start begins a fresh estimator that takes the same timeline again.
    int before = callbacks.poseCount();
    assertTrue(wrapper.startOnlineEstimator(handle));
    injectStill(PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED, PlatformSensors.GYROSCOPE_UNCALIBRATED, STEPS);
    pollUntilPoses(before + 100);
    assertTrue(callbacks.poseCount() >= before + 100);
    assertTrue(wrapper.getLatestPose(handle, pose));
    NativeJniWrapperTest.assertLevelAndStill(pose);
  }

  @Test
  public void registeringAfterStartIsRefusedYetRebuildsTheCore() throws Exception {
    assertTrue(wrapper.registerCallbacks(handle, wrapper));
    assertTrue(wrapper.startOnlineEstimator(handle));
    log.since();
    Callbacks second = new Callbacks();
    NativeJniWrapper other = new NativeJniWrapper(second);
    assertTrue(wrapper.registerCallbacks(handle, other));
    assertEquals(
        Collections.nCopies(3, "callback cannot be registered after Session started"),
        log.texts(ERROR, TAG));
    // The earlier callbacks now call the new object.
    injectStill(PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED, PlatformSensors.GYROSCOPE_UNCALIBRATED, STEPS);
    long deadline = System.nanoTime() + 5_000_000_000L;
    while (second.poseCount() < 100 && System.nanoTime() < deadline) PlatformSensors.pollLooper(50);
    assertTrue(second.poseCount() >= 100);
    assertEquals(0, callbacks.poseCount());
  }

  @Test
  public void plainSensorsStandInForMissingUncalibratedOnes() throws Exception {
    PlatformSensors.setAvailableTypes(
        new int[] {PlatformSensors.ACCELEROMETER, PlatformSensors.MAGNETIC_FIELD, PlatformSensors.GYROSCOPE});
    assertTrue(wrapper.isSupported(handle));
    assertTrue(wrapper.registerCallbacks(handle, wrapper));
    assertTrue(wrapper.startOnlineEstimator(handle));
    assertEquals(20000, PlatformSensors.requestedPeriodUs(PlatformSensors.MAGNETIC_FIELD));
    assertEquals(10000, PlatformSensors.requestedPeriodUs(PlatformSensors.GYROSCOPE));
    injectStill(PlatformSensors.MAGNETIC_FIELD, PlatformSensors.GYROSCOPE, STEPS);
    pollUntilPoses(100);
    assertTrue(callbacks.poseCount() >= 100);
  }

  @Test
  public void aDeviceWithoutAccelerometerIsNotSupported() throws Exception {
    PlatformSensors.setAvailableTypes(new int[] {PlatformSensors.MAGNETIC_FIELD, PlatformSensors.GYROSCOPE});
    assertFalse(wrapper.isSupported(handle));
    log.since();
    assertFalse(wrapper.startOnlineEstimator(handle));
    assertEquals(
        Arrays.asList("Session start failed. Required sensors are not supported. "),
        filterStart(log.texts(ERROR, TAG)));
  }

  private static java.util.List<String> filterStart(java.util.List<String> texts) {
    java.util.List<String> out = new java.util.ArrayList<>();
    for (String text : texts) if (text.startsWith("Session start failed.")) out.add(text);
    return out;
  }

  @Test
  public void deletingAStartedEstimatorStopsItsSensors() throws Exception {
    assertTrue(wrapper.registerCallbacks(handle, wrapper));
    assertTrue(wrapper.startOnlineEstimator(handle));
    assertTrue(PlatformSensors.isEnabled(PlatformSensors.GYROSCOPE_UNCALIBRATED));
    wrapper.deleteOnlineEstimator(handle);
    handle = 0;
    assertFalse(PlatformSensors.isEnabled(PlatformSensors.GYROSCOPE_UNCALIBRATED));
    assertFalse(PlatformSensors.isEnabled(PlatformSensors.ACCELEROMETER));
  }

  @Test
  public void startingWithoutRegisteringRunsTheEstimatorSilently() throws Exception {
    assertTrue(wrapper.startOnlineEstimator(handle));
    injectStill(PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED, PlatformSensors.GYROSCOPE_UNCALIBRATED, 100);
    for (int i = 0; i < 5; ++i) PlatformSensors.pollLooper(10);
    assertEquals(0, callbacks.poseCount());
    // No pose callback: poses are dropped, so there is nothing to read.
    assertFalse(wrapper.getLatestPose(handle, new EstimatedPose()));
  }
}
