package com.trelka.location.saltmere.steadmark;

/**
 * The configuration an app should pass to {@link NativeJniWrapper#newOnlineEstimatorWithConfig}
 * instead of relying on {@link NativeJniWrapper#newDefaultOnlineEstimator}, whose built-in
 * configuration only integrates the gyroscope and never corrects: corrections on, attitude with
 * zero-velocity updates, an initialisation that waits for magnetometer samples, a gyroscope-offset
 * uncertainty of 0.02 rad/s and a magnetometer sigma of 4 uT with its model verifier on. Its
 * accuracy is listed in the README. The bytes are the encoding of
 * kestrine/config/recommended_configuration.txtpb.
 */
public final class RecommendedConfiguration {
  private RecommendedConfiguration() {}

  /** A fresh copy of the serialized configuration. */
  public static byte[] bytes() {
    return BYTES.clone();
  }

  private static final byte[] BYTES = {
      10, -106, 2, 8, 2, 32, 3, 50, -125, 2, 10, -111, 1, 9, -102, -103, -103, -103, -103, -103,
      -71, 63, 17, -102, -103, -103, -103, -103, -103, -71, 63, 25, -102, -103, -103, -103, -103,
      -103, -71, 63, 33, -102, -103, -103, -103, -103, -103, -71, 63, 41, -102, -103, -103, -103,
      -103, -103, -71, 63, 49, -102, -103, -103, -103, -103, -103, -71, 63, 57, 101, -39, -68, 63,
      24, 87, -74, 63, 65, 101, -39, -68, 63, 24, 87, -74, 63, 73, 101, -39, -68, 63, 24, 87, -74,
      63, 81, 123, 20, -82, 71, -31, 122, -108, 63, 89, 123, 20, -82, 71, -31, 122, -108, 63, 97,
      123, 20, -82, 71, -31, 122, -108, 63, 105, 101, -39, -68, 63, 24, 87, -74, 63, 113, 86, 2, 49,
      34, -76, -110, -28, 62, 121, 86, 2, 49, 34, -76, -110, -28, 62, -127, 1, 86, 2, 49, 34, -76,
      -110, -28, 62, 18, 63, 57, -81, -37, 114, -66, 112, -104, 92, 63, 65, -81, -37, 114, -66, 112,
      -104, 92, 63, 73, -81, -37, 114, -66, 112, -104, 92, 63, 81, -116, 124, -11, 49, 90, -32, 38,
      63, 89, -116, 124, -11, 49, 90, -32, 38, 63, 97, -116, 124, -11, 49, 90, -32, 38, 63, 105,
      -116, 124, -11, 49, 90, -32, 38, 63, 26, 20, 13, 0, 0, -128, 63, 21, 0, 0, -128, 64, 29, -51,
      -52, -52, 61, 37, 0, 0, -128, 62, 42, 22, 8, 10, 16, 5, 24, -128, -88, -42, -71, 7, 32, 5, 45,
      0, 0, -56, 65, 53, 0, 0, 32, 65, 58, 10, 10, 4, 24, 1, 32, 1, 18, 2, 8, 1,
  };
}
