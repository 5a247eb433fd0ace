package com.trelka.location.saltmere.steadmark;

/**
 * The Java face of libkestrine's online pose estimator. Each estimator is a
 * native handle (0 when creation failed); every native method but the two
 * constructors takes it first. The three callback methods below are what the
 * native side calls once this object is registered with registerCallbacks;
 * they forward to the listener.
 *
 * <p>Threads: platform sensor events, and their callbacks, run on the thread
 * that called startOnlineEstimator, whenever its looper runs. Samples pushed
 * with add3AxisMeasurement are processed, and their callbacks run, on the
 * pushing thread. Record the environments (setCallbackThreadJniEnv,
 * setMainThreadJniEnv) before registering; each callback then runs through
 * the environment of the thread that delivers it, whichever thread that is,
 * and delete may be called on any thread. A callback may stop the estimator,
 * register callbacks again or delete it; a delete from a callback takes
 * effect, with no further callback, once the work that reached it is done.
 * A deleted or made-up handle is refused like 0.
 */
public class NativeJniWrapper {
  static {
    System.loadLibrary("kestrine");
  }

  /** Sensor types of the add methods. */
  public static final int SENSOR_ACCELEROMETER = 1;
  public static final int SENSOR_GYROSCOPE = 2;
  public static final int SENSOR_MAGNETOMETER = 3;

  /** What the estimator reports. */
  public interface Listener {
    /** The filter started over at this state time. */
    default void onFilterReInit(long timestampNanos) {}

    /** A new pose is ready for getLatestPose. */
    default void onPoseUpdate() {}

    /** The pose rate settled at or changed to this rate. */
    default void onPoseRateChange(float rateHz) {}
  }

  private volatile Listener listener;

  public NativeJniWrapper() {}

  public NativeJniWrapper(Listener listener) {
    this.listener = listener;
  }

  public void setListener(Listener listener) {
    this.listener = listener;
  }

  /** Called by the native side with signature (J)V. */
  public void onFilterReInit(long timestampNanos) {
    Listener current = listener;
    if (current != null) current.onFilterReInit(timestampNanos);
  }

  /** Called by the native side with signature ()V. */
  public void onPoseUpdate() {
    Listener current = listener;
    if (current != null) current.onPoseUpdate();
  }

  /** Called by the native side with signature (F)V. */
  public void onPoseRateChange(float rateHz) {
    Listener current = listener;
    if (current != null) current.onPoseRateChange(rateHz);
  }

  /** An estimator with the built-in filter configuration. */
  public native long newDefaultOnlineEstimator();

  /** An estimator from a serialized configuration; 0 when it does not decode. */
  public native long newOnlineEstimatorWithConfig(byte[] configuration);

  /** Gravity, magnetic reference and initial calibrations of a serialized trace metadata. */
  public native void configureMetadata(long handle, byte[] metadata);

  /** Stops a started estimator and frees it; the handle is dead afterwards (refused like 0). */
  public native void deleteOnlineEstimator(long handle);

  public native boolean add3AxisMeasurement(
      long handle, int sensorType, long timestampNanos, float x, float y, float z);

  public native boolean add3AxisBias(
      long handle, int sensorType, long timestampNanos, float x, float y, float z);

  /** Copies the latest pose into pose; false before the first pose. */
  public native boolean getLatestPose(long handle, Object pose);

  public native boolean isSupported(long handle);

  public native boolean startOnlineEstimator(long handle);

  public native void stopOnlineEstimator(long handle);

  /** Registers the object whose onFilterReInit, onPoseUpdate and onPoseRateChange are called. */
  public native boolean registerCallbacks(long handle, Object callbacks);

  public native void setMainThreadJniEnv(long handle);

  public native void setCallbackThreadJniEnv(long handle);
}
