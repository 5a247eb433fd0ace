// How much old signal a streaming decoder drops, or how much new input it
// skips, so that its buffers stay within their capacity.
#ifndef AUDIO_CORVALINK_COMPUTE_BUFFER_TRUNCATION_H_
#define AUDIO_CORVALINK_COMPUTE_BUFFER_TRUNCATION_H_

namespace audio_corvalink {

// input_size: new input; buffered_size: already buffered; good_block_size:
// what the decoder wants to keep for one token; max_buffer_size: capacity;
// all in one unit (frames). On return *skip is the number of leading input
// frames to discard (the decoder then restarts its stream) and *drop the
// number of buffered frames to advance past. Warns when the input alone is
// too large to keep a whole good block.
void ComputeBufferTruncation(int input_size, int buffered_size, int good_block_size,
                             int max_buffer_size, int* skip, int* drop);

}  // namespace audio_corvalink

#endif  // AUDIO_CORVALINK_COMPUTE_BUFFER_TRUNCATION_H_
