#ifndef UTIL_CODING_CODER_H_
#define UTIL_CODING_CODER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace util {

// Appends bytes to a caller's buffer. When a write would pass the end of
// that buffer, the bytes move into storage the encoder owns, so a write never
// lands outside memory it may use.
//
// Invariant: base() <= position <= limit.
class Encoder {
 public:
  // No buffer yet: the first write allocates one.
  Encoder();
  Encoder(void* buffer, size_t capacity);
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder();

  // Bytes written so far.
  size_t length() const;
  // Start of the written bytes (the caller's buffer until it overflows).
  const uint8_t* base() const { return orig_; }

  void Put8(uint8_t value);
  // Eight bytes, least significant first.
  void Put64LittleEndian(uint64_t value);

 private:
  void EnsureRoom(size_t n);

  uint8_t* orig_;
  uint8_t* buf_;
  uint8_t* limit_;
  std::unique_ptr<uint8_t[]> owned_;
  static uint8_t kEmptyStorage[1];
};

}  // namespace util

#endif  // UTIL_CODING_CODER_H_
