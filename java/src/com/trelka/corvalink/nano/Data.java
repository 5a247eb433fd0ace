package com.trelka.corvalink.nano;

/** Result records libtonecast fills. */
public final class Data {
  private Data() {}

  /** One decoded token's bytes (message, or message and CRC). */
  public static final class DecodedToken {
    public byte[] token;
  }

  /** The tokens of one query, best first; left alone when nothing was found. */
  public static final class DecodedTokens {
    public DecodedToken[] token;
  }

  /** Encoded audio as signed 16-bit little-endian PCM, and its sample rate. */
  public static final class EncodeResults {
    public byte[] data;
    public byte[] startTransition;
    public Float sampleRateHz;
  }
}
