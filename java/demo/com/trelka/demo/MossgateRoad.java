package com.trelka.demo;

import com.trelka.velmora.pvx.placesense.homework.HomeWorkInference;
import com.trelka.wire.ProtoWire;
import com.trelka.wire.ProtoWire.Message;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/**
 * libmossgate: five weeks of stays (home nights, weekday office hours) go in,
 * home and work come out, and then the typical commutes between them.
 */
public final class MossgateRoad implements DemoRoad {
  private static final int MONDAY = 1704067200;  // 2024-01-01 00:00 UTC
  private static final int DAY = 86400;
  private static final int HOUR = 3600;
  private static final int HOME_LAT_E7 = 515000000;
  private static final int WORK_LAT_E7 = 515500000;

  @Override
  public String library() {
    return "mossgate";
  }

  @Override
  public void walk(PrintStream out) {
    HomeWorkInference inference = new HomeWorkInference();
    inference.flagEnableHomeWorkCommuteStats = true;
    inference.homework(new byte[0], weeks(0, 1));
    inference.homework(inference.lastState, weeks(1, 4));

    Message result = Message.parse(inference.lastResult);
    out.println("  home: " + place(result.message(1)));
    out.println("  work: " + place(result.message(2)));
    out.println("  state kept by Java: " + inference.lastState.length + " bytes");

    inference.nativeCommute(inference.lastState);
    out.println("  commutes: " + inference.lastTransitionCount + " transitions");
    for (byte[] bytes : inference.lastTransitions) {
      Message t = Message.parse(bytes);
      int minute = t.message(4).int32(2);
      if (minute >= DAY / 60) continue;  // Monday's two are enough to show
      out.printf("    %s -> %s leaving Monday %02d:%02d (%d%% of the hour's activity)%n",
          t.int32(1) == 1 ? "home" : "work", t.int32(2) == 1 ? "home" : "work",
          minute / 60, minute % 60, t.int32(3));
    }
  }

  private static String place(Message place) {
    double lat = place.message(1).int32(1) / 1e7;
    return String.format("lat %.4f, confidence %d, seen on %d days",
        lat, place.int32(2), place.message(5).int32(1));
  }

  private static byte[] stay(int latE7, int startS, int endS) {
    ProtoWire.Writer location = new ProtoWire.Writer().sfixed32(1, latE7).sfixed32(2, 0).varint(3, 1);
    ProtoWire.Writer interval = new ProtoWire.Writer().varint(1, startS).varint(2, endS);
    return new ProtoWire.Writer().message(1, location).message(2, interval).toByteArray();
  }

  private static byte[][] weeks(int first, int count) {
    List<byte[]> out = new ArrayList<>();
    for (int w = first; w < first + count; ++w) {
      int monday = MONDAY + w * 7 * DAY;
      out.add(stay(HOME_LAT_E7, monday, monday + 8 * HOUR));
      for (int d = 0; d < 5; ++d) {
        int midnight = monday + d * DAY;
        out.add(stay(WORK_LAT_E7, midnight + 8 * HOUR + 1800, midnight + 17 * HOUR));
        out.add(stay(HOME_LAT_E7, midnight + 17 * HOUR + 1800,
            d < 4 ? midnight + DAY + 8 * HOUR : monday + 7 * DAY));
      }
    }
    return out.toArray(new byte[0][]);
  }
}
