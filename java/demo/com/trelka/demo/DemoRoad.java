package com.trelka.demo;

import java.io.PrintStream;

/** One library's main road, walked by the demo after the library loads. */
public interface DemoRoad {
  /** The library's name as System.loadLibrary takes it. */
  String library();

  /** Drives the library through its main road, printing a few readable lines. */
  void walk(PrintStream out) throws Exception;
}
