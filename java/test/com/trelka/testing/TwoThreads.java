package com.trelka.testing;

import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.atomic.AtomicReference;

/**
 * Runs two bodies on two new Java threads at once, released together through a barrier so that
 * their native calls overlap, and rethrows the first failure of either on the calling thread.
 */
public final class TwoThreads {
  /** One thread's work; may throw. */
  public interface Body {
    void run() throws Exception;
  }

  private TwoThreads() {}

  public static void run(Body first, Body second) throws Exception {
    CyclicBarrier start = new CyclicBarrier(2);
    AtomicReference<Throwable> failure = new AtomicReference<>();
    Thread[] threads = new Thread[2];
    Body[] bodies = {first, second};
    for (int i = 0; i < 2; ++i) {
      Body body = bodies[i];
      threads[i] =
          new Thread(
              () -> {
                try {
                  start.await();
                  body.run();
                } catch (Throwable t) {
                  failure.compareAndSet(null, t);
                  start.reset();  // The other thread must not wait for this one forever.
                }
              },
              "two-threads-" + i);
      threads[i].start();
    }
    for (Thread thread : threads) thread.join();
    Throwable t = failure.get();
    if (t instanceof Error) throw (Error) t;
    if (t instanceof Exception) throw (Exception) t;
  }
}
