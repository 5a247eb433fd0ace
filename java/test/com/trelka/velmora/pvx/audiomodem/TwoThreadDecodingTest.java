package com.trelka.velmora.pvx.audiomodem;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertTrue;

import com.trelka.corvalink.nano.Data;
import com.trelka.testing.TwoThreads;
import java.nio.ByteBuffer;
import org.junit.Test;

/**
 * Two decoders, each on its own Java thread at the same time, while both threads share the one
 * encoder: each decoder hears only its own thread's tokens.
 */
public class TwoThreadDecodingTest {
  private static final int ROUNDS = 3;

  private final NativeEncoder encoder = new NativeEncoder();
  private final NativeDecoder decoder = new NativeDecoder();

  /** Encodes, records through a noisy channel and decodes round after round on one handle. */
  private void decodeRounds(int handle, byte tag) {
    for (int round = 0; round < ROUNDS; ++round) {
      byte[] message = {tag, (byte) round, 0x5a, (byte) 0xc3, tag, (byte) ~round};
      Data.EncodeResults encoded = TonecastFixtures.encode(encoder, message, 2);
      ChannelRoundTripTest.Channel channel = new ChannelRoundTripTest.Channel();
      channel.clockPpm = 150.0 * (handle == 1 ? 1 : -1);
      channel.lowCutHz = 100.0;
      channel.highCutHz = 20000.0;
      channel.noiseSigma = 1000.0;
      channel.seed = 31L * handle + round;
      ByteBuffer recording = channel.record(encoded.data, 9000 + 1000 * round, 20000, 44100.0);
      assertTrue(TonecastFixtures.initDsssDecoder(decoder, handle, 44100.0f));
      boolean found = false;
      int block = 2 * 4410;
      for (int offset = 0; offset < recording.capacity(); offset += block) {
        decoder.nativeProcessSamples(
            handle, recording, offset, Math.min(block, recording.capacity() - offset));
        decoder.nativeDetectBroadcaster(handle);
        Data.DecodedTokens tokens = new Data.DecodedTokens();
        decoder.nativeGetTokens(handle, tokens, message.length, 2);
        if (tokens.token == null) continue;
        for (Data.DecodedToken token : tokens.token) assertArrayEquals(message, token.token);
        found = true;
      }
      assertTrue("handle " + handle + " round " + round, found);
      decoder.nativeWipeInternalData(handle);
    }
    decoder.nativeRelease(handle);
  }

  @Test
  public void twoDecodersOnTwoThreadsEachHearTheirOwnTokens() throws Exception {
    assertTrue(TonecastFixtures.initDsssEncoder(encoder));
    TwoThreads.run(() -> decodeRounds(1, (byte) 0x11), () -> decodeRounds(2, (byte) 0x22));
  }
}
