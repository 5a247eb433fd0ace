package com.trelka.location.saltmere.steadmark;

/** The pose that NativeJniWrapper.getLatestPose fills in. */
public class EstimatedPose {
  /** State time, nanoseconds. */
  public long timestampNanos;
  /** Bound of the heading error, radians. */
  public float headingErrorRad;
  /** Body to navigation frame (x east, y north, z up) quaternion: x, y, z, w. */
  public final double[] attitude = new double[4];
  /** Velocity in the navigation frame, m/s. */
  public final double[] velocityMps = new double[3];
  /** Position in the navigation frame, m. */
  public final double[] positionM = new double[3];

  public void setAttitude(double x, double y, double z, double w) {
    attitude[0] = x;
    attitude[1] = y;
    attitude[2] = z;
    attitude[3] = w;
  }

  public void setVelocityMps(double x, double y, double z) {
    velocityMps[0] = x;
    velocityMps[1] = y;
    velocityMps[2] = z;
  }

  public void setPositionM(double x, double y, double z) {
    positionM[0] = x;
    positionM[1] = y;
    positionM[2] = z;
  }

  /** Tilt from level, radians: the angle between the body z axis and up. */
  public double tiltRad() {
    double x = attitude[0], y = attitude[1];
    double s = Math.sqrt(Math.min(1.0, x * x + y * y));
    return 2.0 * Math.asin(s);
  }
}
