/*
 * Appends bytes through a write pointer and moves to a larger owned block when room runs out. Each
 * write calls EnsureRoom first, so base() may change with a write and must be fetched again
 * afterwards.
 */
#include "util/coding/coder.h"

#include <cstring>

#include "base/logging.h"

namespace util {
namespace {
constexpr char kSourceFile[] = "util/coding/coder";
}  // namespace

// Gives a default encoder a non-null base with zero capacity, so the first write allocates and
// this byte is never written.
uint8_t Encoder::kEmptyStorage[1];

Encoder::Encoder() : orig_(kEmptyStorage), buf_(kEmptyStorage), limit_(kEmptyStorage) {}

Encoder::Encoder(void* buffer, size_t capacity)
    : orig_(static_cast<uint8_t*>(buffer)), buf_(orig_), limit_(orig_ + capacity) {}

Encoder::~Encoder() { CHECK_LE_AT(buf_, limit_, kSourceFile, 22); }

size_t Encoder::length() const {
  CHECK_LE_AT(buf_, limit_, kSourceFile, 234);
  return static_cast<size_t>(buf_ - orig_);
}

void Encoder::EnsureRoom(size_t n) {
  const size_t used = static_cast<size_t>(buf_ - orig_);
  const size_t capacity = static_cast<size_t>(limit_ - orig_);
  if (capacity - used >= n) return;
  // A 4-byte buffer asked for 8 grows straight to 64.
  size_t grown = capacity < 64 ? 64 : capacity * 2;
  while (grown - used < n) grown *= 2;
  std::unique_ptr<uint8_t[]> storage(new uint8_t[grown]);
  if (used > 0) std::memcpy(storage.get(), orig_, used);
  // Only after the copy: orig_ may point into the block that this assignment frees.
  owned_ = std::move(storage);
  orig_ = owned_.get();
  buf_ = orig_ + used;
  limit_ = orig_ + grown;
}

void Encoder::Put8(uint8_t value) {
  EnsureRoom(1);
  *buf_++ = value;
}

void Encoder::Put64LittleEndian(uint64_t value) {
  EnsureRoom(8);
  for (int i = 0; i < 8; ++i) buf_[i] = static_cast<uint8_t>(value >> (8 * i));
  buf_ += 8;
}

}  // namespace util
