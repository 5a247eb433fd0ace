package com.trelka.velmora.pvx.placesense.homework;

import com.trelka.soak.Meter;
import com.trelka.wire.ProtoWire.Message;
import java.util.ArrayList;
import java.util.List;

/**
 * 10,000 home/work calls, each with the stays of the next six hours of a person who sleeps at
 * home and works weekdays 08:30-17:00, each handing in the state the call before returned (about
 * seven years of stays); a commute call after every hundredth.
 */
public final class HomeWorkSoak {
  private static final int CALLS = 10_000;
  private static final int WINDOW = 6 * Stays.HOUR;

  private HomeWorkSoak() {}

  /** Adds the part of [startS, endS) inside [from, to) at lat, if any. */
  private static void clip(List<byte[]> out, int lat, int startS, int endS, int from, int to) {
    int s = Math.max(startS, from);
    int e = Math.min(endS, to);
    if (s < e) out.add(Stays.segment(lat, s, e));
  }

  /** The stays inside [from, from + WINDOW). */
  static byte[][] window(int from) {
    List<byte[]> out = new ArrayList<>();
    int to = from + WINDOW;
    for (int day = (from - Stays.MONDAY) / Stays.DAY; Stays.MONDAY + day * Stays.DAY < to; ++day) {
      int midnight = Stays.MONDAY + day * Stays.DAY;
      boolean weekday = day % 7 < 5;
      if (!weekday) {
        clip(out, Stays.HOME_LAT_E7, midnight, midnight + Stays.DAY, from, to);
        continue;
      }
      clip(out, Stays.HOME_LAT_E7, midnight, midnight + 8 * Stays.HOUR, from, to);
      clip(out, Stays.WORK_LAT_E7, midnight + 8 * Stays.HOUR + 1800, midnight + 17 * Stays.HOUR,
          from, to);
      clip(out, Stays.HOME_LAT_E7, midnight + 17 * Stays.HOUR + 1800, midnight + Stays.DAY, from,
          to);
    }
    return out.toArray(new byte[0][]);
  }

  public static String run(Meter meter, double fraction) throws Exception {
    HomeWorkInference inference = new HomeWorkInference();
    byte[] state = new byte[0];
    int calls = Math.max(Meter.CHUNKS, (int) Math.round(fraction * CALLS));
    int call = 0;
    String wrong = null;
    for (int chunk = 0; chunk < Meter.CHUNKS; ++chunk) {
      for (int end = Meter.itemsBy(chunk, calls); call < end; ++call) {
        int callbacks = inference.homeWorkCallbacks;
        inference.homework(state, window(Stays.MONDAY + call * WINDOW));
        if (inference.homeWorkCallbacks != callbacks + 1 || inference.lastState == null) {
          return "call " + call + " gave no answer";
        }
        state = inference.lastState;
        if (call % 100 == 99) inference.nativeCommute(state);
      }
      Message result = Message.parse(inference.lastResult);
      int homeLat = result.message(1).message(1).int32(1);
      int workLat = result.message(2).message(1).int32(1);
      boolean lost = homeLat != Stays.HOME_LAT_E7 || workLat != Stays.WORK_LAT_E7;
      if (wrong == null && call > 4 * 28 && lost) {
        wrong = "home " + homeLat + ", work " + workLat + " after call " + call;
      }
      meter.chunkDone(String.format("%d calls, state %d bytes, home %d, work %d, commutes %d",
          call, state.length, homeLat, workLat, inference.commuteCallbacks));
    }
    return wrong;
  }
}
