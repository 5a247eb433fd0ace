package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.InputStream;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

/** Calls Java must never make, each in its own JVM, since a bad buffer ends the process. */
public class BufferBoundaryTest {
  private static final class Outcome {
    int status;
    String output;
  }

  private static Outcome runProbe(String probe) throws Exception {
    // Under an emulator the JVM's own binary cannot be exec'd; the launcher
    // that started this JVM names itself.
    String java =
        System.getProperty(
            "kc.test.javaLauncher",
            System.getProperty("java.home") + File.separator + "bin" + File.separator + "java");
    List<String> command =
        Arrays.asList(
            java,
            "-Xcheck:jni",
            "-Djava.library.path=" + System.getProperty("java.library.path"),
            "-cp",
            System.getProperty("java.class.path"),
            BoundaryProbe.class.getName(),
            probe);
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    try (InputStream in = process.getInputStream()) {
      in.transferTo(bytes);
    }
    Outcome outcome = new Outcome();
    outcome.status = process.waitFor();
    outcome.output = bytes.toString("UTF-8");
    // The child checks JNI use too; any misuse it reports fails the probe.
    assertFalse(outcome.output, outcome.output.matches("(?s).*(WARNING|FATAL ERROR) in native method.*"));
    return outcome;
  }

  @Test
  public void malformedBlocksEndTheProcessWithTheCheckText() throws Exception {
    String unit = "com_trelka_velmora_pvx_audiomodem_NativeDecoder.cc:";
    String[][] cases = {
      {"heap", "Check failed: direct_buffer != nullptr "},
      {"null", "Check failed: direct_buffer != nullptr "},
      {"odd-length", "Check failed: length_bytes % 2 == 0 (1 vs. 0) "},
      {"beyond", "Check failed: length_bytes + offset_bytes <= capacity_bytes (14 vs. 12) "},
      {"huge", "Check failed: length_bytes + offset_bytes <= capacity_bytes (4294967292 vs. 12) "},
      {"negative-offset", "Check failed: offset_bytes >= 0 (-2 vs. 0) "},
      {"odd-offset", "Check failed: offset_bytes % 2 == 0 (1 vs. 0) "},
    };
    for (String[] c : cases) {
      Outcome outcome = runProbe(c[0]);
      assertNotEquals(c[0] + ":\n" + outcome.output, 0, outcome.status);
      assertTrue(c[0] + ":\n" + outcome.output, outcome.output.contains(unit));
      assertTrue(c[0] + ":\n" + outcome.output, outcome.output.contains(c[1]));
      assertFalse(c[0], outcome.output.contains("probe survived"));
    }
  }

  @Test
  public void aNegativeLengthReadsNothing() throws Exception {
    Outcome outcome = runProbe("negative-length");
    assertEquals(outcome.output, 0, outcome.status);
    assertTrue(outcome.output.contains("probe done"));
  }

  @Test
  public void callsBeforeInitializationOnlyLog() throws Exception {
    Outcome outcome = runProbe("uninitialized");
    assertEquals(outcome.output, 0, outcome.status);
    assertTrue(outcome.output.contains("max safe input 0"));
    assertTrue(outcome.output.contains("probe done"));
    for (String call :
        new String[] {
          "ProcessSamples", "GetTokens", "DetectBroadcaster", "WipeInternalData",
          "GetMaxSafeInputSize", "Encode"
        }) {
      assertTrue(call, outcome.output.contains(call + "() called before call to Initialize()."));
    }
  }
}
