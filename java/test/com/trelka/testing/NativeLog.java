package com.trelka.testing;

import static org.junit.Assert.assertNotNull;

import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * Reads the platform log entries that native code wrote since a mark, from
 * the capture file named by VELMORA_LOG_FILE (set for every JVM test).
 */
public final class NativeLog {
  /** One entry: priority, tag and text. */
  public static final class Entry {
    public final int priority;
    public final String tag;
    public final String text;

    Entry(int priority, String tag, String text) {
      this.priority = priority;
      this.tag = tag;
      this.text = text;
    }

    @Override
    public String toString() {
      return priority + " " + tag + ": " + text;
    }
  }

  private final String path;
  private long mark;

  /** Starts reading at the current end of the capture file. */
  public NativeLog() {
    path = System.getenv("VELMORA_LOG_FILE");
    assertNotNull("VELMORA_LOG_FILE must name the capture file", path);
    mark = length();
  }

  /** Entries written since the last call (or construction), in order. */
  public List<Entry> since() throws IOException {
    List<Entry> entries = new ArrayList<>();
    long end = length();
    if (end <= mark) return entries;
    byte[] data = new byte[(int) (end - mark)];
    try (RandomAccessFile file = new RandomAccessFile(path, "r")) {
      file.seek(mark);
      file.readFully(data);
    }
    mark = end;
    for (String line : new String(data, StandardCharsets.UTF_8).split("\n")) {
      String[] parts = line.split("\t", 3);
      if (parts.length == 3) {
        entries.add(new Entry(Integer.parseInt(parts[0]), parts[1], unescape(parts[2])));
      }
    }
    return entries;
  }

  /** The texts of the entries since the last call with this priority and tag. */
  public List<String> texts(int priority, String tag) throws IOException {
    List<String> texts = new ArrayList<>();
    for (Entry entry : since()) {
      if (entry.priority == priority && entry.tag.equals(tag)) texts.add(entry.text);
    }
    return texts;
  }

  private long length() {
    return new java.io.File(path).length();
  }

  private static String unescape(String text) {
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < text.length(); ++i) {
      char c = text.charAt(i);
      if (c == '\\' && i + 1 < text.length()) {
        char next = text.charAt(++i);
        out.append(next == 'n' ? '\n' : next == 't' ? '\t' : next);
      } else {
        out.append(c);
      }
    }
    return out.toString();
  }
}
