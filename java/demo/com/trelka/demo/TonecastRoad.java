package com.trelka.demo;

import com.trelka.corvalink.nano.Data;
import com.trelka.velmora.pvx.audiomodem.NativeDecoder;
import com.trelka.velmora.pvx.audiomodem.NativeEncoder;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Path;
import java.nio.file.Paths;

/** Encodes a token into near-ultrasonic audio and decodes it back, as a phone pair would. */
public final class TonecastRoad implements DemoRoad {
  private static final int HANDLE = 0;

  @Override
  public String library() {
    return "tonecast";
  }

  @Override
  public void walk(PrintStream out) throws IOException {
    byte[] message = {'t', 'o', 'n', 'e', '!', '!'};
    NativeEncoder encoder = new NativeEncoder();
    encoder.nativeInitializeDsss(
        8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 44100, 0.005f);
    Data.EncodeResults encoded = new Data.EncodeResults();
    encoder.nativeEncode(message, encoded, 2);
    out.println(
        "  encoded \"" + new String(message, java.nio.charset.StandardCharsets.US_ASCII)
            + "\" with CRC into " + encoded.data.length / 2 + " samples at "
            + encoded.sampleRateHz + " Hz");
    // The start transition, then the token: what a phone plays, ready for another to hear.
    byte[] played = new byte[encoded.startTransition.length + encoded.data.length];
    System.arraycopy(encoded.startTransition, 0, played, 0, encoded.startTransition.length);
    System.arraycopy(
        encoded.data, 0, played, encoded.startTransition.length, encoded.data.length);
    Path wav = Paths.get("tonecast-token.wav").toAbsolutePath();
    WavFile.writeMono16(wav, played, Math.round(encoded.sampleRateHz));
    out.println("  wrote the token to " + wav + " (play it near a phone listening for it)");

    // The recording: half a second of silence, the token, a quarter second more.
    int lead = 22050;
    int trail = 11025;
    ByteBuffer pcm = ByteBuffer.allocateDirect(2 * (lead + trail) + encoded.data.length)
        .order(ByteOrder.nativeOrder());
    for (int i = 0; i < lead; ++i) pcm.putShort((short) 0);
    ByteBuffer token = ByteBuffer.wrap(encoded.data).order(ByteOrder.LITTLE_ENDIAN);
    while (token.remaining() >= 2) pcm.putShort((short) (token.getShort() / 4));  // Quieter.
    for (int i = 0; i < trail; ++i) pcm.putShort((short) 0);

    NativeDecoder decoder = new NativeDecoder();
    decoder.nativeInitializeDsss(
        HANDLE, 8, false, false, 7, 0, 44100.0f, 15, 18500.0f, 4, 4, 3, false, 0.175f, 4.0f, 2,
        44100.0f, 1, 3.0f, false);
    boolean heard = false;
    int block = 2 * 4096;
    for (int offset = 0; offset < pcm.capacity(); offset += block) {
      decoder.nativeProcessSamples(HANDLE, pcm, offset, Math.min(block, pcm.capacity() - offset));
      heard |= decoder.nativeDetectBroadcaster(HANDLE);
    }
    out.println("  broadcaster heard: " + heard);
    Data.DecodedTokens tokens = new Data.DecodedTokens();
    decoder.nativeGetTokens(HANDLE, tokens, 6, 2);
    if (tokens.token == null) {
      out.println("  no token decoded");
    } else {
      out.println(
          "  decoded \"" + new String(tokens.token[0].token, java.nio.charset.StandardCharsets.US_ASCII)
              + "\" (" + tokens.token.length + " candidate(s) passed the CRC)");
    }
    decoder.nativeRelease(HANDLE);
    encoder.nativeRelease();
  }
}
