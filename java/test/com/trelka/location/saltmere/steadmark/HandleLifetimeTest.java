package com.trelka.location.saltmere.steadmark;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.trelka.testing.NativeLog;
import java.util.Collections;
import org.junit.After;
import org.junit.Test;

/**
 * Handles used the way a buggy app uses them: deleted twice, used after
 * delete, made up, deleted from inside the pose callback. Each is refused
 * like handle 0 and the process lives (also under the sanitizers).
 */
public class HandleLifetimeTest {
  static final String TAG = "stead-mark";
  static final int ERROR = 6;
  static final String GUARD = "FATAL ERROR. ";
  static final int STEPS = 400;

  private final NativeLog log = new NativeLog();
  private final Callbacks callbacks = new Callbacks();
  private final NativeJniWrapper wrapper = new NativeJniWrapper(callbacks);

  @After
  public void tearDown() {
    PlatformSensors.reset();
  }

  private long registeredHandle() {
    long handle = wrapper.newDefaultOnlineEstimator();
    assertNotEquals(0, handle);
    wrapper.setMainThreadJniEnv(handle);
    wrapper.setCallbackThreadJniEnv(handle);
    assertTrue(wrapper.registerCallbacks(handle, wrapper));
    return handle;
  }

  /** Makes the first pose callback delete handle[0]; counts the pose callbacks. */
  private int[] deleteOnFirstPose(long[] handle) {
    int[] poses = {0};
    wrapper.setListener(
        new NativeJniWrapper.Listener() {
          @Override
          public void onPoseUpdate() {
            if (++poses[0] == 1) wrapper.deleteOnlineEstimator(handle[0]);
          }
        });
    return poses;
  }

  /** Every call on a dead handle: refused, one guard line each. */
  private void assertRefused(long handle) throws Exception {
    log.since();
    assertFalse(wrapper.add3AxisMeasurement(handle, 1, 1000, 0f, 0f, 9.81f));
    assertFalse(wrapper.add3AxisBias(handle, 2, 1000, 0.1f, 0f, 0f));
    assertFalse(wrapper.getLatestPose(handle, new EstimatedPose()));
    assertFalse(wrapper.isSupported(handle));
    assertFalse(wrapper.startOnlineEstimator(handle));
    assertFalse(wrapper.registerCallbacks(handle, wrapper));
    wrapper.stopOnlineEstimator(handle);
    wrapper.configureMetadata(handle, new byte[0]);
    wrapper.setMainThreadJniEnv(handle);
    wrapper.setCallbackThreadJniEnv(handle);
    wrapper.deleteOnlineEstimator(handle);
    assertEquals(Collections.nCopies(11, GUARD), log.texts(ERROR, TAG));
  }

  @Test
  public void deletedAndMadeUpHandlesAreRefused() throws Exception {
    long handle = registeredHandle();
    assertEquals(0, StillDevice.feed(
        (type, t, x, y, z) -> wrapper.add3AxisMeasurement(handle, type, t, x, y, z), STEPS));
    wrapper.deleteOnlineEstimator(handle);
    assertRefused(handle);

    long live = registeredHandle();
    try {
      for (long madeUp : new long[] {12345L, -1L, Long.MIN_VALUE, live + 8, live ^ (1L << 40)}) {
        assertRefused(madeUp);
      }
      // The live handle next to them is untouched.
      assertTrue(wrapper.add3AxisMeasurement(live, 1, 1000, 0f, 0f, 9.81f));
    } finally {
      wrapper.deleteOnlineEstimator(live);
    }
  }

  @Test
  public void deleteFromInsideThePoseCallbackOfAPushedSample() throws Exception {
    long[] handle = {registeredHandle()};
    int[] poses = deleteOnFirstPose(handle);
    int refused = StillDevice.feed(
        (type, t, x, y, z) -> wrapper.add3AxisMeasurement(handle[0], type, t, x, y, z), STEPS);
    assertEquals(1, poses[0]);
    assertTrue("refused " + refused, refused > 2 * STEPS - 10);
    assertRefused(handle[0]);
  }

  @Test
  public void deleteFromInsideThePoseCallbackOfAPlatformEvent() throws Exception {
    PlatformSensors.reset();
    long[] handle = {registeredHandle()};
    int[] poses = deleteOnFirstPose(handle);
    assertTrue(wrapper.startOnlineEstimator(handle[0]));
    PlatformSensorRoadTest.injectStill(
        PlatformSensors.MAGNETIC_FIELD_UNCALIBRATED, PlatformSensors.GYROSCOPE_UNCALIBRATED, STEPS);
    for (int i = 0; i < 20; ++i) PlatformSensors.pollLooper(10);
    assertEquals(1, poses[0]);
    // The delete stopped the sensors once the events in hand were done.
    assertFalse(PlatformSensors.isEnabled(PlatformSensors.ACCELEROMETER));
    assertFalse(PlatformSensors.isEnabled(PlatformSensors.GYROSCOPE_UNCALIBRATED));
    assertRefused(handle[0]);
  }
}
