package com.trelka.location.saltmere.steadmark;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.trelka.testing.NativeLog;
import java.util.concurrent.atomic.AtomicReference;
import org.junit.After;
import org.junit.Test;

/**
 * An estimator whose environments were recorded on one Java thread and that
 * is then used from another: every call and callback must use its own
 * thread's environment (the JVM runs with -Xcheck:jni).
 */
public class OtherThreadTest {
  static final String TAG = "stead-mark";
  static final int ERROR = 6;
  static final int STEPS = 400;

  private final NativeLog log = new NativeLog();
  private final Callbacks callbacks = new Callbacks();
  private final NativeJniWrapper wrapper = new NativeJniWrapper(callbacks);
  private long handle;

  @After
  public void tearDown() {
    if (handle != 0) wrapper.deleteOnlineEstimator(handle);
    PlatformSensors.reset();
  }

  /** Runs body on a new Java thread and waits for it; its failure is the test's. */
  static Thread onOtherThread(Runnable body) throws Exception {
    AtomicReference<Throwable> failure = new AtomicReference<>();
    Thread thread =
        new Thread(
            () -> {
              try {
                body.run();
              } catch (Throwable t) {
                failure.set(t);
              }
            });
    thread.start();
    thread.join();
    if (failure.get() instanceof Error) throw (Error) failure.get();
    if (failure.get() != null) throw new AssertionError(failure.get());
    return thread;
  }

  private void recordAndRegisterHere() {
    handle = wrapper.newDefaultOnlineEstimator();
    assertNotEquals(0, handle);
    wrapper.setMainThreadJniEnv(handle);
    wrapper.setCallbackThreadJniEnv(handle);
    assertTrue(wrapper.registerCallbacks(handle, wrapper));
  }

  private int push(long target, int steps) {
    return StillDevice.feed(
        (type, t, x, y, z) -> wrapper.add3AxisMeasurement(target, type, t, x, y, z), steps);
  }

  @Test
  public void samplesPushedOnAnotherThreadCallBackOnThatThread() throws Exception {
    recordAndRegisterHere();
    Thread pusher = onOtherThread(() -> assertEquals(0, push(handle, STEPS)));
    assertTrue("poses: " + callbacks.poseCount(), callbacks.poseCount() > 100);
    for (Thread thread : callbacks.poseThreads) assertEquals(pusher, thread);
    assertFalse(callbacks.rates.isEmpty());
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    NativeJniWrapperTest.assertLevelAndStill(pose);
    assertTrue(log.texts(ERROR, TAG).isEmpty());
  }

  @Test
  public void platformEventsOnAnotherThreadsLooperCallBackOnThatThread() throws Exception {
    PlatformSensors.reset();
    recordAndRegisterHere();
    Thread looperThread =
        onOtherThread(
            () -> {
              assertTrue(wrapper.startOnlineEstimator(handle));
              try {
                PlatformSensorRoadTest.injectStill(
                    PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED,
                    PlatformSensors.GYROSCOPE_UNCALIBRATED,
                    STEPS);
              } catch (InterruptedException e) {
                throw new AssertionError(e);
              }
              long deadline = System.nanoTime() + 5_000_000_000L;
              while (callbacks.poseCount() < 100 && System.nanoTime() < deadline) {
                PlatformSensors.pollLooper(50);
              }
              wrapper.stopOnlineEstimator(handle);
            });
    assertTrue("poses: " + callbacks.poseCount(), callbacks.poseCount() >= 100);
    for (Thread thread : callbacks.poseThreads) assertEquals(looperThread, thread);
    assertTrue(log.texts(ERROR, TAG).isEmpty());
  }

  @Test
  public void aThreadOutsideTheVmGetsNoCallbacksYetTheEstimatorGoesOn() throws Exception {
    recordAndRegisterHere();
    assertEquals(0, UnattachedThread.pushStill(handle, STEPS));
    assertEquals(0, callbacks.poseCount());
    java.util.List<String> errors = log.texts(ERROR, TAG);
    assertTrue("errors: " + errors.size(), errors.size() > 100);
    for (String error : errors) {
      assertEquals(
          "Skipping a Java callback: the thread that delivered the sample is not attached to the"
              + " Java VM.",
          error);
    }
    EstimatedPose pose = new EstimatedPose();
    assertTrue(wrapper.getLatestPose(handle, pose));
    NativeJniWrapperTest.assertLevelAndStill(pose);
  }

  @Test
  public void deleteOnAnotherThreadReleasesTheCallbackObjectThere() throws Exception {
    recordAndRegisterHere();
    assertEquals(0, push(handle, STEPS));
    long target = handle;
    onOtherThread(() -> wrapper.deleteOnlineEstimator(target));
    handle = 0;
    assertTrue(log.texts(ERROR, TAG).isEmpty());
  }

  @Test
  public void environmentsRecordedOnAThreadThatHasEndedAreNotUsed() throws Exception {
    onOtherThread(this::recordAndRegisterHere);
    // The recording thread is gone; this one pushes and deletes.
    assertEquals(0, push(handle, STEPS));
    assertTrue("poses: " + callbacks.poseCount(), callbacks.poseCount() > 100);
    for (Thread thread : callbacks.poseThreads) assertEquals(Thread.currentThread(), thread);
    wrapper.deleteOnlineEstimator(handle);
    handle = 0;
    assertTrue(log.texts(ERROR, TAG).isEmpty());
  }
}
