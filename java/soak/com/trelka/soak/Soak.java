package com.trelka.soak;

import com.trelka.location.saltmere.steadmark.EstimatorSoak;
import com.trelka.velmora.pvx.audiomodem.DecoderSoak;
import com.trelka.velmora.pvx.ocr.CardSoak;
import com.trelka.velmora.pvx.placesense.homework.HomeWorkSoak;
import java.util.Arrays;
import java.util.List;

/**
 * Long runs through the JNI libraries: an hour of audio with tokens in noise into a decoder, an
 * hour of 200 Hz IMU samples into an estimator, 10,000 home/work calls with the state handed
 * back, 20,000 card frames; signal fed as fast as it runs. Usage: Soak [decoder] [estimator]
 * [homework] [cards] (none: all four; the environment's SOAK_RUNS when set); SOAK_FRACTION=F in
 * the environment runs F of each (a quick look). Exits 1 when a run's memory grows after its
 * warm-up or its results go wrong.
 */
public final class Soak {
  /** One soak run: fills the meter's chunks; returns null, or what went wrong with its results. */
  interface Run {
    String run(Meter meter, double fraction) throws Exception;
  }

  private Soak() {}

  public static void main(String[] args) throws Exception {
    String fractionText = System.getenv("SOAK_FRACTION");
    double fraction = fractionText == null || fractionText.isBlank() ? 1 : Double.parseDouble(fractionText);
    String runs = System.getenv("SOAK_RUNS");
    if (args.length == 0 && runs != null && !runs.isBlank()) args = runs.trim().split("\\s+");
    List<String> names = Arrays.asList(args.length == 0
        ? new String[] {"decoder", "estimator", "homework", "cards"} : args);
    boolean ok = true;
    for (String name : names) {
      Run run;
      switch (name) {
        case "decoder": run = DecoderSoak::run; break;
        case "estimator": run = EstimatorSoak::run; break;
        case "homework": run = HomeWorkSoak::run; break;
        case "cards": run = CardSoak::run; break;
        default: throw new IllegalArgumentException("no soak run " + name);
      }
      Meter meter = new Meter(name);
      String wrong = run.run(meter, fraction);
      if (wrong != null) System.out.println(name + " results wrong: " + wrong);
      ok &= meter.flat() && wrong == null;
    }
    System.out.println(ok ? "soak: all flat" : "soak: FAILED");
    System.exit(ok ? 0 : 1);
  }
}
