package com.trelka.location.saltmere.steadmark;

import com.trelka.soak.Meter;
import java.util.Random;

/**
 * An hour of IMU samples at 200 Hz (accelerometer and gyroscope, the magnetometer at 50 Hz) of a
 * device lying level with sensor noise, pushed from Java into one estimator; the latest pose is
 * read after every chunk and must stay level.
 */
public final class EstimatorSoak {
  private static final long PERIOD_NS = 5_000_000L;
  private static final int STEPS_PER_HOUR = 3600 * 200;

  private EstimatorSoak() {}

  /** Counts callbacks without keeping anything. */
  private static final class Counts implements NativeJniWrapper.Listener {
    long poses;
    long reinits;

    @Override
    public void onFilterReInit(long timestampNanos) {
      ++reinits;
    }

    @Override
    public void onPoseUpdate() {
      ++poses;
    }

    @Override
    public void onPoseRateChange(float rateHz) {}
  }

  public static String run(Meter meter, double fraction) {
    Counts counts = new Counts();
    NativeJniWrapper wrapper = new NativeJniWrapper(counts);
    long handle = wrapper.newDefaultOnlineEstimator();
    if (handle == 0) return "no estimator";
    wrapper.setMainThreadJniEnv(handle);
    wrapper.setCallbackThreadJniEnv(handle);
    if (!wrapper.registerCallbacks(handle, wrapper)) return "callbacks not registered";
    Random random = new Random(5);
    int stepsPerChunk = (int) Math.round(fraction * STEPS_PER_HOUR / Meter.CHUNKS);
    long refused = 0;
    String wrong = null;
    EstimatedPose pose = new EstimatedPose();
    long step = 0;
    for (int chunk = 0; chunk < Meter.CHUNKS; ++chunk) {
      for (int i = 0; i < stepsPerChunk; ++i, ++step) {
        long t = StillDevice.START_NS + step * PERIOD_NS;
        if (!wrapper.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_ACCELEROMETER, t,
            noise(random, 0.02), noise(random, 0.02), StillDevice.GRAVITY + noise(random, 0.02))) {
          ++refused;
        }
        if (!wrapper.add3AxisMeasurement(handle, NativeJniWrapper.SENSOR_GYROSCOPE, t,
            noise(random, 0.002), noise(random, 0.002), noise(random, 0.002))) {
          ++refused;
        }
        if (step % 4 == 0 && !wrapper.add3AxisMeasurement(handle,
            NativeJniWrapper.SENSOR_MAGNETOMETER, t, noise(random, 0.3),
            StillDevice.MAG_NORTH_UT + noise(random, 0.3), StillDevice.MAG_UP_UT + noise(random, 0.3))) {
          ++refused;
        }
      }
      boolean have = wrapper.getLatestPose(handle, pose);
      double tilt = have ? pose.tiltRad() : Double.NaN;
      if (wrong == null && !(tilt < 0.05)) wrong = "tilt " + tilt + " after chunk " + (chunk + 1);
      meter.chunkDone(String.format("%.0f s of samples, poses %d, re-inits %d, tilt %.4f rad",
          step * PERIOD_NS / 1e9, counts.poses, counts.reinits, tilt));
    }
    wrapper.deleteOnlineEstimator(handle);
    if (wrong == null && refused > 0) wrong = refused + " samples refused";
    return wrong;
  }

  private static float noise(Random random, double sigma) {
    return (float) (sigma * random.nextGaussian());
  }
}
