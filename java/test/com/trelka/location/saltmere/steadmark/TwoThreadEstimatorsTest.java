package com.trelka.location.saltmere.steadmark;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.trelka.testing.TwoThreads;
import org.junit.Test;

/**
 * Two estimators, each created, fed and deleted on its own Java thread at the same time: one
 * device lies level, the other on its side, and each estimator tracks its own device.
 */
public class TwoThreadEstimatorsTest {
  static final int STEPS = 400;

  /** Creates an estimator on this thread, feeds it the still device and returns its pose. */
  private static EstimatedPose track(boolean onItsSide) {
    Callbacks callbacks = new Callbacks();
    NativeJniWrapper wrapper = new NativeJniWrapper(callbacks);
    long handle = wrapper.newDefaultOnlineEstimator();
    assertNotEquals(0, handle);
    try {
      wrapper.setMainThreadJniEnv(handle);
      wrapper.setCallbackThreadJniEnv(handle);
      assertTrue(wrapper.registerCallbacks(handle, wrapper));
      // Turning every sample 90 degrees about the body y axis lays the device on its side.
      int refused =
          StillDevice.feed(
              (type, t, x, y, z) ->
                  onItsSide
                      ? wrapper.add3AxisMeasurement(handle, type, t, z, y, -x)
                      : wrapper.add3AxisMeasurement(handle, type, t, x, y, z),
              STEPS);
      assertEquals(0, refused);
      assertTrue("poses: " + callbacks.poseCount(), callbacks.poseCount() > 100);
      for (Thread thread : callbacks.poseThreads) assertEquals(Thread.currentThread(), thread);
      EstimatedPose pose = new EstimatedPose();
      assertTrue(wrapper.getLatestPose(handle, pose));
      return pose;
    } finally {
      wrapper.deleteOnlineEstimator(handle);
    }
  }

  @Test
  public void twoEstimatorsOnTwoThreadsTrackTheirOwnDevices() throws Exception {
    for (int round = 0; round < 2; ++round) {
      EstimatedPose[] poses = new EstimatedPose[2];
      TwoThreads.run(() -> poses[0] = track(false), () -> poses[1] = track(true));
      NativeJniWrapperTest.assertLevelAndStill(poses[0]);
      assertEquals(Math.PI / 2, poses[1].tiltRad(), 0.03);
      for (double v : poses[1].velocityMps) assertEquals(0.0, v, 0.05);
    }
  }
}
