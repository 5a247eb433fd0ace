package com.trelka.demo;

import java.io.PrintStream;

/**
 * Loads each native library that has been built and walks its main road. A
 * library's road is the class com.trelka.demo.<Name>Road; a library without
 * one is reported and skipped.
 */
public final class Demo {
  private static final String[] LIBRARIES = {"kestrine", "tonecast", "mossgate", "cardlens"};

  private Demo() {}

  public static void main(String[] args) throws Exception {
    PrintStream out = System.out;
    int walked = 0;
    for (String library : LIBRARIES) {
      String roadClass =
          "com.trelka.demo." + Character.toUpperCase(library.charAt(0)) + library.substring(1)
              + "Road";
      DemoRoad road;
      try {
        road = (DemoRoad) Class.forName(roadClass).getDeclaredConstructor().newInstance();
      } catch (ClassNotFoundException e) {
        out.println("lib" + library + ": not built yet");
        continue;
      }
      try {
        System.loadLibrary(road.library());
      } catch (UnsatisfiedLinkError e) {
        out.println("lib" + library + ": could not load (" + e.getMessage() + ")");
        continue;
      }
      out.println("lib" + library + ": loaded");
      road.walk(out);
      ++walked;
    }
    out.println("demo: walked " + walked + " of " + LIBRARIES.length + " libraries");
  }
}
