package com.trelka.velmora.pvx.placesense.homework;

import com.trelka.wire.ProtoWire;
import java.util.ArrayList;
import java.util.List;

/**
 * Serialized stay segments of a regular working week, all in UTC: home
 * until 08:00, work 08:30 to 17:00 on weekdays, home from 17:30 and over
 * the weekend. Home and work lie about 5.5 km apart on the zero meridian,
 * so their mean solar time is UTC too.
 */
final class Stays {
  static final int MONDAY = 1704067200;  // 2024-01-01 00:00 UTC
  static final int DAY = 86400;
  static final int HOUR = 3600;
  static final int HOME_LAT_E7 = 515000000;
  static final int WORK_LAT_E7 = 515500000;
  static final int LNG_E7 = 0;

  private Stays() {}

  static byte[] segment(int latE7, int startS, int endS) {
    ProtoWire.Writer location =
        new ProtoWire.Writer().sfixed32(1, latE7).sfixed32(2, LNG_E7).varint(3, 1);
    ProtoWire.Writer interval = new ProtoWire.Writer().varint(1, startS).varint(2, endS);
    return new ProtoWire.Writer().message(1, location).message(2, interval).toByteArray();
  }

  /** Weeks first to first + count - 1, counted from MONDAY. */
  static byte[][] weeks(int first, int count) {
    List<byte[]> out = new ArrayList<>();
    for (int w = first; w < first + count; ++w) {
      int monday = MONDAY + w * 7 * DAY;
      out.add(segment(HOME_LAT_E7, monday, monday + 8 * HOUR));
      for (int d = 0; d < 5; ++d) {
        int midnight = monday + d * DAY;
        out.add(segment(WORK_LAT_E7, midnight + 8 * HOUR + 1800, midnight + 17 * HOUR));
        int homeUntil = d < 4 ? midnight + DAY + 8 * HOUR : monday + 7 * DAY;
        out.add(segment(HOME_LAT_E7, midnight + 17 * HOUR + 1800, homeUntil));
      }
    }
    return out.toArray(new byte[0][]);
  }
}
