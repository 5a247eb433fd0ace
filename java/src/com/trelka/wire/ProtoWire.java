package com.trelka.wire;

import java.io.ByteArrayOutputStream;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Just enough of the proto2 wire format for the Java side: a writer for varint,
 * fixed32 and length-delimited fields, and a reader that splits a message
 * into its fields. The Java side has no protobuf runtime.
 */
public final class ProtoWire {
  private ProtoWire() {}

  /** Builds one message, field by field, in the order written. */
  public static final class Writer {
    private final ByteArrayOutputStream out = new ByteArrayOutputStream();

    public Writer varint(int field, long value) {
      tag(field, 0);
      rawVarint(value);
      return this;
    }

    public Writer sfixed32(int field, int value) {
      tag(field, 5);
      for (int i = 0; i < 4; ++i) out.write((value >>> (8 * i)) & 0xff);
      return this;
    }

    public Writer bytes(int field, byte[] value) {
      tag(field, 2);
      rawVarint(value.length);
      out.write(value, 0, value.length);
      return this;
    }

    public Writer message(int field, Writer message) {
      return bytes(field, message.toByteArray());
    }

    public byte[] toByteArray() {
      return out.toByteArray();
    }

    private void tag(int field, int wireType) {
      rawVarint(((long) field << 3) | wireType);
    }

    private void rawVarint(long value) {
      while ((value & ~0x7fL) != 0) {
        out.write((int) ((value & 0x7f) | 0x80));
        value >>>= 7;
      }
      out.write((int) value);
    }
  }

  /** A parsed message: each field number with its values in wire order. */
  public static final class Message {
    // Long for varint and fixed fields, byte[] for length-delimited ones.
    private final Map<Integer, List<Object>> fields = new TreeMap<>();

    public static Message parse(byte[] bytes) {
      Message message = new Message();
      int[] pos = {0};
      while (pos[0] < bytes.length) {
        long tag = readVarint(bytes, pos);
        int field = (int) (tag >>> 3);
        int wireType = (int) (tag & 7);
        Object value;
        switch (wireType) {
          case 0:
            value = readVarint(bytes, pos);
            break;
          case 1:
            value = readFixed(bytes, pos, 8);
            break;
          case 5:
            value = readFixed(bytes, pos, 4);
            break;
          case 2:
            int length = (int) readVarint(bytes, pos);
            if (length < 0 || pos[0] + length > bytes.length) {
              throw new IllegalArgumentException("truncated field " + field);
            }
            byte[] data = new byte[length];
            System.arraycopy(bytes, pos[0], data, 0, length);
            pos[0] += length;
            value = data;
            break;
          default:
            throw new IllegalArgumentException("wire type " + wireType);
        }
        message.fields.computeIfAbsent(field, k -> new ArrayList<>()).add(value);
      }
      return message;
    }

    public boolean has(int field) {
      return fields.containsKey(field);
    }

    public int fieldCount() {
      return fields.size();
    }

    /** The last value of a varint or fixed field as int32 (0 when absent). */
    public int int32(int field) {
      List<Object> values = fields.get(field);
      return values == null ? 0 : (int) (long) (Long) values.get(values.size() - 1);
    }

    /** The last value of a message field (an empty message when absent). */
    public Message message(int field) {
      List<Object> values = fields.get(field);
      return values == null ? new Message() : parse((byte[]) values.get(values.size() - 1));
    }

    public List<Message> messages(int field) {
      List<Message> out = new ArrayList<>();
      for (Object value : fields.getOrDefault(field, Collections.emptyList())) {
        out.add(parse((byte[]) value));
      }
      return out;
    }

    /** A packed repeated int32 field. */
    public List<Integer> packedInt32(int field) {
      List<Integer> out = new ArrayList<>();
      for (Object value : fields.getOrDefault(field, Collections.emptyList())) {
        byte[] data = (byte[]) value;
        int[] pos = {0};
        while (pos[0] < data.length) out.add((int) readVarint(data, pos));
      }
      return out;
    }

    private static long readVarint(byte[] bytes, int[] pos) {
      long value = 0;
      for (int shift = 0; shift < 64; shift += 7) {
        if (pos[0] >= bytes.length) throw new IllegalArgumentException("truncated varint");
        int b = bytes[pos[0]++] & 0xff;
        value |= (long) (b & 0x7f) << shift;
        if ((b & 0x80) == 0) return value;
      }
      throw new IllegalArgumentException("varint too long");
    }

    private static long readFixed(byte[] bytes, int[] pos, int size) {
      if (pos[0] + size > bytes.length) throw new IllegalArgumentException("truncated fixed");
      long value = 0;
      for (int i = 0; i < size; ++i) value |= (long) (bytes[pos[0]++] & 0xff) << (8 * i);
      // sfixed32 values are read sign-extended.
      return size == 4 ? (long) (int) value : value;
    }
  }
}
