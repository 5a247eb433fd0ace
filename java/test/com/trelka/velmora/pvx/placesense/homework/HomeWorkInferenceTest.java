package com.trelka.velmora.pvx.placesense.homework;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import com.trelka.testing.NativeLog;
import com.trelka.wire.ProtoWire;
import com.trelka.wire.ProtoWire.Message;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

public class HomeWorkInferenceTest {
  static final String TAG =
      "java/com/trelka/velmora/pvxcore/integ/modules/placesense/jni/"
          + "com_trelka_velmora_pvx_placesense_homework";
  static final int ERROR = 6;
  static final int VERBOSE = 2;

  private final NativeLog log = new NativeLog();

  @Test
  public void twoWeeksOfStaysGiveHomeWorkAndAStateThatCarriesOn() throws Exception {
    HomeWorkInference inference = new HomeWorkInference();
    inference.homework(new byte[0], Stays.weeks(0, 2));

    assertEquals(1, inference.homeWorkCallbacks);
    Message result = Message.parse(inference.lastResult);
    Message home = result.message(1);
    Message work = result.message(2);
    assertEquals(Stays.HOME_LAT_E7, home.message(1).int32(1));
    assertEquals(Stays.WORK_LAT_E7, work.message(1).int32(1));
    // Home: 120.5 h a week with 79 h of night; work: 8.5 h a day with 8 h of
    // daytime. The last home stay ends at midnight, on a fifteenth day.
    assertEquals(99, home.int32(2));
    assertEquals(97, work.int32(2));
    assertEquals(15, home.message(5).int32(1));
    assertEquals(10, work.message(5).int32(1));
    Message interval = home.message(3);
    assertEquals(Stays.MONDAY, interval.int32(1));
    assertEquals(Stays.MONDAY + 14 * Stays.DAY, interval.int32(2));
    assertEquals(0, inference.lastCounters.length);

    Message state = Message.parse(inference.lastState);
    assertEquals(2, state.int32(1));
    assertEquals(60, state.int32(6));
    List<Message> clusters = state.messages(3);
    assertEquals(2, clusters.size());
    int homeIndex = state.int32(7);
    int workIndex = state.int32(8);
    assertNotEquals(homeIndex, workIndex);
    assertEquals(1, clusters.get(homeIndex).int32(5));
    assertEquals(2, clusters.get(workIndex).int32(5));

    // The next call continues from the returned state: same places, longer stays.
    inference.homework(inference.lastState, Stays.weeks(2, 1));
    assertEquals(2, inference.homeWorkCallbacks);
    Message next = Message.parse(inference.lastResult);
    assertEquals(22, next.message(1).message(5).int32(1));
    assertEquals(15, next.message(2).message(5).int32(1));
    assertEquals(2, Message.parse(inference.lastState).messages(3).size());
  }

  @Test
  public void optionFieldsAreReadAndTracedInOrder() throws Exception {
    HomeWorkInference inference = new HomeWorkInference();
    inference.flagEnableHomeWorkCommuteStats = true;
    inference.currentTimeZoneOffsetMillis = -3600500;
    inference.flagComputeHomeWorkV2Features = true;
    inference.flagUseHomeWorkClassifier = true;
    inference.homework(new byte[0], new byte[0][]);

    assertEquals(
        Arrays.asList(
            "JNI: hw_commute_stats_enabled = 1",
            "JNI: timezone_offset_millis = -3600500",
            "JNI: compute_hw_v2_features = 1",
            "JNI: use_hw_classifier = 1",
            "JNI: use_hw_v2_heuristics = 0"),
        log.texts(VERBOSE, TAG));
    assertEquals(1, inference.homeWorkCallbacks);
    assertEquals(0, inference.lastCounters.length);  // -3600 s is a valid offset
  }

  @Test
  public void anEmptyStateWithoutSegmentsAnswersAFreshState() {
    HomeWorkInference inference = new HomeWorkInference();
    inference.nativeHomework(new byte[0], 0, new Object[0]);

    assertEquals(1, inference.homeWorkCallbacks);
    assertEquals(0, inference.lastResult.length);
    assertEquals(0, inference.lastCounters.length);
    Message state = Message.parse(inference.lastState);
    assertEquals(2, state.fieldCount());
    assertEquals(2, state.int32(1));
    assertEquals(60, state.int32(6));
  }

  @Test
  public void problemsInsideTheDetectorAreCounted() {
    // {zone offset in ms, stored state, expected counter type}
    Object[][] cases = {
      {86400000, new byte[0], 4},  // a full day is out of range
      {0, new ProtoWire.Writer().varint(1, 3).toByteArray(), 5},  // unknown state version
    };
    for (Object[] c : cases) {
      HomeWorkInference inference = new HomeWorkInference();
      inference.currentTimeZoneOffsetMillis = (Integer) c[0];
      inference.homework((byte[]) c[1], new byte[0][]);
      assertEquals(1, inference.homeWorkCallbacks);
      List<Message> counters = Message.parse(inference.lastCounters).messages(1);
      assertEquals(1, counters.size());
      assertEquals((int) (Integer) c[2], counters.get(0).int32(1));
      assertEquals(1, counters.get(0).int32(2));
      assertEquals(2, Message.parse(inference.lastState).int32(1));
    }
  }

  @Test
  public void badInputFromJavaIsLoggedAndAnsweredWithoutCallback() throws Exception {
    byte[] good = Stays.segment(Stays.HOME_LAT_E7, Stays.MONDAY, Stays.MONDAY + Stays.HOUR);
    byte[] corrupt = {0x0a, 0x05, 0x0d};  // a location that runs past the end
    String badState = "JNI failed to deserialize DetectorState.";
    String badSegment = "JNI failed to deserialize Segment.";
    // {what, state, segment count, segments, expected error line}
    Object[][] cases = {
      {"malformed state", new byte[] {0x0a, 0x05}, 0, new Object[0], badState},
      {"null state", null, 0, new Object[0], badState},
      {"corrupt third segment", new byte[0], 3, new Object[] {good, good, corrupt}, badSegment},
      {"null segment", new byte[0], 2, new Object[] {good, null}, badSegment},
      {"segment not a byte array", new byte[0], 1, new Object[] {"segment"}, badSegment},
      {"null segment array", new byte[0], 1, null, badSegment},
      {"count beyond the array", new byte[0], 3, new Object[] {good, good}, badSegment},
      {"negative count", new byte[0], -1, new Object[] {good}, badSegment},
      {"huge count", new byte[0], Integer.MAX_VALUE, new Object[] {good}, badSegment},
    };
    for (Object[] c : cases) {
      HomeWorkInference inference = new HomeWorkInference();
      inference.nativeHomework((byte[]) c[1], (Integer) c[2], (Object[]) c[3]);
      assertEquals((String) c[0], 0, inference.homeWorkCallbacks);
      assertEquals((String) c[0], Arrays.asList((String) c[4]), log.texts(ERROR, TAG));
    }

    // The library is still fine, and a count below the array's length takes
    // only the first segments.
    HomeWorkInference inference = new HomeWorkInference();
    inference.nativeHomework(new byte[0], 1, new Object[] {good, corrupt});
    assertEquals(1, inference.homeWorkCallbacks);
    assertEquals(1, Message.parse(inference.lastState).messages(3).size());
    assertNotNull(inference.lastResult);
    assertTrue(log.texts(ERROR, TAG).isEmpty());
  }

  /** The counters as {type, count} pairs, in order. */
  private static List<List<Integer>> counters(byte[] bytes) {
    List<List<Integer>> out = new ArrayList<>();
    for (Message counter : Message.parse(bytes).messages(1)) {
      out.add(Arrays.asList(counter.int32(1), counter.int32(2)));
    }
    return out;
  }

  @Test
  public void aStayFromTheFutureCannotFreezeTheDetector() throws Exception {
    HomeWorkInference inference = new HomeWorkInference();
    inference.homework(new byte[0], Stays.weeks(0, 2));
    byte[] twoWeeks = inference.lastState;

    // A stay stamped in 2036 is refused like one out of order; the next
    // week's stays still count.
    byte[] future = Stays.segment(Stays.HOME_LAT_E7, 2082758400, 2082758400 + Stays.HOUR);
    inference.homework(twoWeeks, new byte[][] {future});
    assertEquals(Arrays.asList(Arrays.asList(1, 1)), counters(inference.lastCounters));
    inference.homework(inference.lastState, Stays.weeks(2, 1));
    assertEquals(0, inference.lastCounters.length);
    assertEquals(22, Message.parse(inference.lastResult).message(1).message(5).int32(1));

    // A state that already ended in 2036 is brought back to now, once and
    // counted, keeping its clusters; a stay from now on is taken.
    byte[] lastEnd = new ProtoWire.Writer().varint(10, 2082758400).toByteArray();
    byte[] frozen = Arrays.copyOf(twoWeeks, twoWeeks.length + lastEnd.length);
    System.arraycopy(lastEnd, 0, frozen, twoWeeks.length, lastEnd.length);
    int now = (int) (System.currentTimeMillis() / 1000);
    inference.homework(
        frozen, new byte[][] {Stays.segment(Stays.HOME_LAT_E7, now + 5, now + 65)});
    assertEquals(Arrays.asList(Arrays.asList(4, 1)), counters(inference.lastCounters));
    Message state = Message.parse(inference.lastState);
    assertEquals(now + 65, state.int32(10));
    assertEquals(2, state.messages(3).size());
  }
}
