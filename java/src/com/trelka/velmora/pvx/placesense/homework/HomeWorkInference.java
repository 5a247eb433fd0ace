package com.trelka.velmora.pvx.placesense.homework;

/**
 * Home/work and commute inference over libmossgate. The caller keeps the
 * serialized detector state and hands it in on every call; the native side
 * answers synchronously, before the call returns, through the two callbacks,
 * which keep what they receive in the last* fields.
 */
public class HomeWorkInference {
  static {
    System.loadLibrary("mossgate");
  }

  /** Options read by the native side on every call. */
  public boolean flagEnableHomeWorkCommuteStats;
  public int currentTimeZoneOffsetMillis;
  public boolean flagComputeHomeWorkV2Features;
  public boolean flagUseHomeWorkClassifier;
  public boolean flagUseHomeWorkV2Heuristics;

  /** What the last onHomeWorkInternalOnly call received (null before). */
  public byte[] lastResult;
  public byte[] lastState;
  public byte[] lastCounters;
  public int homeWorkCallbacks;

  /** What the last onCommuteInternalOnly call received (null before). */
  public byte[] lastCommuteCounters;
  public int lastTransitionCount = -1;
  public byte[][] lastTransitions;
  public int commuteCallbacks;

  /**
   * Clusters the serialized segments into the serialized state and chooses
   * home and work; answers through onHomeWorkInternalOnly.
   */
  public native void nativeHomework(byte[] state, int segmentCount, Object[] segments);

  /** Computes the commute transitions of a state; answers through onCommuteInternalOnly. */
  public native void nativeCommute(byte[] state);

  /** Convenience form: all segments. */
  public void homework(byte[] state, byte[][] segments) {
    nativeHomework(state, segments.length, segments);
  }

  protected void onHomeWorkInternalOnly(byte[] result, byte[] state, byte[] counters) {
    lastResult = result;
    lastState = state;
    lastCounters = counters;
    ++homeWorkCallbacks;
  }

  protected void onCommuteInternalOnly(byte[] counters, int transitionCount, byte[][] transitions) {
    lastCommuteCounters = counters;
    lastTransitionCount = transitionCount;
    lastTransitions = transitions;
    ++commuteCallbacks;
  }
}
