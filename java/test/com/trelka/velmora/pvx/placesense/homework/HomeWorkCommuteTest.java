package com.trelka.velmora.pvx.placesense.homework;

import static org.junit.Assert.assertEquals;

import com.trelka.testing.NativeLog;
import com.trelka.wire.ProtoWire.Message;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import org.junit.Test;

public class HomeWorkCommuteTest {
  private final NativeLog log = new NativeLog();

  /** A state whose home and work have seen four weeks of weekday commutes. */
  private static byte[] commutingState(HomeWorkInference inference) {
    inference.flagEnableHomeWorkCommuteStats = true;
    // The first week finds home and work, which then start their weekly buckets.
    inference.homework(new byte[0], Stays.weeks(0, 1));
    inference.homework(inference.lastState, Stays.weeks(1, 4));
    return inference.lastState;
  }

  @Test
  public void weekdayCommutesBecomeOneTransitionPerDayAndDirection() throws Exception {
    HomeWorkInference inference = new HomeWorkInference();
    byte[] state = commutingState(inference);
    log.since();
    inference.nativeCommute(state);

    assertEquals(1, inference.commuteCallbacks);
    assertEquals(0, inference.lastCommuteCounters.length);
    assertEquals(10, inference.lastTransitionCount);
    assertEquals(10, inference.lastTransitions.length);
    for (int i = 0; i < 10; ++i) {
      Message t = Message.parse(inference.lastTransitions[i]);
      boolean toWork = i < 5;
      int day = i % 5;
      String what = "transition " + i;
      assertEquals(what, toWork ? 1 : 2, t.int32(1));
      assertEquals(what, toWork ? 2 : 1, t.int32(2));
      // Nothing else happens in the departure hour: all of it is commuting.
      assertEquals(what, 100, t.int32(3));
      Message peak = t.message(4);
      assertEquals(what, 1, peak.int32(1));
      assertEquals(what, day * 1440 + (toWork ? 8 : 17) * 60, peak.int32(2));
      assertEquals(what, 60, peak.int32(3));
      assertEquals(what, Collections.singletonList(100), peak.packedInt32(4));
      Message travel = t.message(5);
      assertEquals(what, peak.int32(2), travel.int32(2));
      assertEquals(what, Collections.singletonList(100), travel.packedInt32(4));  // within the hour
    }
    assertEquals(
        Collections.singletonList("JNI: 10 transitions"),
        log.texts(HomeWorkInferenceTest.VERBOSE, HomeWorkInferenceTest.TAG).subList(5, 6));
  }

  @Test
  public void turningCommuteStatisticsOffDropsTheBuckets() {
    HomeWorkInference inference = new HomeWorkInference();
    byte[] state = commutingState(inference);
    inference.flagEnableHomeWorkCommuteStats = false;
    inference.homework(state, new byte[0][]);
    inference.nativeCommute(inference.lastState);

    assertEquals(1, inference.commuteCallbacks);
    assertEquals(0, inference.lastTransitionCount);
  }

  @Test
  public void noHomeOrWorkMeansNoTransitions() {
    HomeWorkInference inference = new HomeWorkInference();
    inference.nativeCommute(new byte[0]);
    assertEquals(1, inference.commuteCallbacks);
    assertEquals(0, inference.lastTransitionCount);
    assertEquals(0, inference.lastTransitions.length);
    assertEquals(0, inference.lastCommuteCounters.length);
  }

  @Test
  public void aBadStateIsLoggedAndAnsweredWithoutCallback() throws Exception {
    HomeWorkInference inference = new HomeWorkInference();
    List<String> expected = Arrays.asList("JNI failed to deserialize DetectorState.");
    inference.nativeCommute(new byte[] {(byte) 0xff});
    assertEquals(expected, log.texts(HomeWorkInferenceTest.ERROR, HomeWorkInferenceTest.TAG));
    inference.nativeCommute(null);
    assertEquals(expected, log.texts(HomeWorkInferenceTest.ERROR, HomeWorkInferenceTest.TAG));
    assertEquals(0, inference.commuteCallbacks);
  }
}
