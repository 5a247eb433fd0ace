package com.trelka.soak;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * Prints the process's resident memory and the time of every chunk of one soak run, and judges
 * the run: after the warm-up chunks (JIT compilation, first allocations of the native side), the
 * smallest resident figure of the last FLOOR_CHUNKS chunks may exceed the largest warm-up figure
 * by at most GROWTH_TOLERANCE_KIB. A leak raises that floor; the allocator's passing peaks do not.
 * The JVM runs with a fixed, pre-touched heap, so what grows is the native side.
 */
public final class Meter {
  /** Chunks of every run. */
  public static final int CHUNKS = 60;
  /** Chunks of the warm-up, not judged. */
  public static final int WARMUP_CHUNKS = 6;
  /** Last chunks whose smallest resident figure is judged. */
  public static final int FLOOR_CHUNKS = 10;
  /** Growth allowed after the warm-up, KiB (8 MiB). */
  public static final long GROWTH_TOLERANCE_KIB = 8 * 1024;

  private final String name;
  private long start = System.nanoTime();
  private int chunk;
  private long warmupMaxKib;
  private long laterMaxKib;
  private long floorKib = Long.MAX_VALUE;

  public Meter(String name) {
    this.name = name;
  }

  /** Resident set size of this process, KiB. */
  public static long rssKib() {
    try {
      for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
        if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
    } catch (IOException e) {
      throw new IllegalStateException(e);
    }
    throw new IllegalStateException("no VmRSS in /proc/self/status");
  }

  /** Ends a chunk: prints its figures and what the run says of it. */
  public void chunkDone(String note) {
    long now = System.nanoTime();
    long rss = rssKib();
    ++chunk;
    if (chunk <= WARMUP_CHUNKS) {
      warmupMaxKib = Math.max(warmupMaxKib, rss);
    } else {
      laterMaxKib = Math.max(laterMaxKib, rss);
    }
    if (chunk > CHUNKS - FLOOR_CHUNKS) floorKib = Math.min(floorKib, rss);
    System.out.printf("%-9s chunk %2d/%d  rss %7.1f MiB  %7.0f ms  %s%n", name, chunk, CHUNKS,
        rss / 1024.0, (now - start) / 1e6, note);
    start = System.nanoTime();
  }

  /** Prints the verdict; true when memory stayed flat after the warm-up. */
  public boolean flat() {
    long growth = floorKib - warmupMaxKib;
    boolean ok = chunk == CHUNKS && growth <= GROWTH_TOLERANCE_KIB;
    System.out.printf("%-9s rss after warm-up %.1f MiB, largest later %.1f MiB, last %d chunks"
            + " at least %.1f MiB, growth %+.1f MiB (allowed %.1f): %s%n", name,
        warmupMaxKib / 1024.0, laterMaxKib / 1024.0, FLOOR_CHUNKS, floorKib / 1024.0,
        growth / 1024.0, GROWTH_TOLERANCE_KIB / 1024.0, ok ? "flat" : "GROWS");
    return ok;
  }

  /** How many of total items a run feeds by the end of chunk index (0-based): all by the last. */
  public static int itemsBy(int chunkIndex, int total) {
    return (int) ((long) total * (chunkIndex + 1) / CHUNKS);
  }
}
