// Reads a fuzzer's input as a sequence of typed values. Past the end every
// read answers zero, so any input is a whole sequence. Numbers are drawn
// mostly from values a caller would pass, sometimes from the edges of their
// type (zero, the extremes, NaN and the infinities) and sometimes from raw
// bits, so that short inputs reach deep code and long ones reach the rest.
#ifndef TOOLS_FUZZ_FUZZ_BYTES_H_
#define TOOLS_FUZZ_FUZZ_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return size_ == 0; }
  size_t remaining() const { return size_; }

  uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  bool Bool() { return (Byte() & 1) != 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return U16() | (static_cast<uint32_t>(U16()) << 16); }
  uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
  float RawFloat() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  double RawDouble() {
    const uint64_t bits = U64();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }

  // Up to n bytes from the input; *got says how many.
  const uint8_t* Take(size_t n, size_t* got) {
    *got = n < size_ ? n : size_;
    const uint8_t* taken = data_;
    data_ += *got;
    size_ -= *got;
    return taken;
  }

  // One of the typical values as it is, one of them scaled by a factor in
  // [1/2, 2), an edge of float, or raw bits.
  float Float(std::initializer_list<float> typical) {
    const uint8_t choice = Byte();
    const float base = typical.size() == 0 ? 0.0f : typical.begin()[(choice >> 3) % typical.size()];
    switch (choice & 7) {
      case 5: return base * (0.5f + static_cast<float>(Byte()) / 170.0f);
      case 6: return kFloatEdges[(choice >> 3) % kFloatEdgeCount];
      case 7: return RawFloat();
      default: return base;
    }
  }
  // The same for whole numbers; the edges are those of int32_t.
  int32_t Int(std::initializer_list<int32_t> typical) {
    const uint8_t choice = Byte();
    const int32_t base =
        typical.size() == 0 ? 0 : typical.begin()[(choice >> 3) % typical.size()];
    switch (choice & 7) {
      case 5: return base + static_cast<int8_t>(Byte());
      case 6: return kIntEdges[(choice >> 3) % kIntEdgeCount];
      case 7: return static_cast<int32_t>(U32());
      default: return base;
    }
  }

 private:
  static constexpr float kFloatEdges[] = {
      0.0f, -0.0f, 1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 1e30f, -1e30f};
  static constexpr size_t kFloatEdgeCount = sizeof(kFloatEdges) / sizeof(kFloatEdges[0]);
  static constexpr int32_t kIntEdges[] = {
      0, 1, -1, 2, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
      1 << 16, 1 << 24, -(1 << 24), 255, 256};
  static constexpr size_t kIntEdgeCount = sizeof(kIntEdges) / sizeof(kIntEdges[0]);

  const uint8_t* data_;
  size_t size_;
};

#endif  // TOOLS_FUZZ_FUZZ_BYTES_H_
