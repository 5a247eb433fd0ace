/*
 * Decides how a full buffer makes room: old frames are dropped first, and new input is skipped
 * just when it exceeds the whole capacity by itself.
 */
#include "audio/corvalink/compute_buffer_truncation.h"

#include <algorithm>

#include "base/logging.h"

namespace audio_corvalink {
namespace {
constexpr char kFile[] = "audio/corvalink/compute_buffer_truncation.cc";
}  // namespace

void ComputeBufferTruncation(int input_size, int buffered_size, int good_block_size,
                             int max_buffer_size, int* skip, int* drop) {
  const int n = input_size;
  const int b = buffered_size;
  const int max = max_buffer_size;
  if (b + n <= max) {
    *skip = 0;
    *drop = 0;
    return;
  }
  if (n > max - good_block_size) {
    // Nothing buffered can survive here: with capacity 1000, an input of 1005 skips 5 and drops
    // all 700 buffered frames.
    if (n > max) {
      *skip = n - max;
      *drop = b;
      LOG_AT(WARNING, kFile, 32) << "Input of size " << n << " exceeds maximum buffer size " << max
                                 << ", " << *skip << " samples skipped, signal may be lost.";
      return;
    }
    // This case only warns, then falls through to the ordinary drop.
    LOG_AT(WARNING, kFile, 37) << "Input of size " << n << " exceeds maximum good block size "
                               << (max - good_block_size) << ", signal may be lost.";
  }
  *skip = 0;
  *drop = std::max(n - max + b, 0);
}

}  // namespace audio_corvalink
