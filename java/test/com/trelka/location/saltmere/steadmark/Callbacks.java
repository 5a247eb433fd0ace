package com.trelka.location.saltmere.steadmark;

import java.util.ArrayList;
import java.util.List;

/** Counts the callbacks and remembers the threads they ran on. */
class Callbacks implements NativeJniWrapper.Listener {
  final List<Thread> poseThreads = new ArrayList<>();
  final List<Long> reinitTimes = new ArrayList<>();
  final List<Float> rates = new ArrayList<>();

  @Override
  public synchronized void onFilterReInit(long timestampNanos) {
    reinitTimes.add(timestampNanos);
  }

  @Override
  public synchronized void onPoseUpdate() {
    poseThreads.add(Thread.currentThread());
  }

  @Override
  public synchronized void onPoseRateChange(float rateHz) {
    rates.add(rateHz);
  }

  synchronized int poseCount() {
    return poseThreads.size();
  }
}
