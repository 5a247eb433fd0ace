// Moving-sum box filters (sums, not means) over strided and decimated grids.
#ifndef AUDIO_DSP_BOX_FILTER_H_
#define AUDIO_DSP_BOX_FILTER_H_

#include <vector>

namespace audio_dsp {

// output[i * stride] = sum of input[j * stride] over the window of box_width
// samples around i, clipped to 0 .. num_samples - 1. The window holds
// (box_width - 1) / 2 samples after i and the rest before it. Sums run in
// double. input and output must not overlap unless they are the same array.
void BoxFilter(const float* input, int num_samples, int stride, int box_width, float* output);

// Box filter of width box_width over the whole input, then, for each of the
// decimation phases, a box filter of width decimated_box_width over every
// decimation-th sample. The output has the input's size; with a remainder
// (allowed only when allow_remainder is set) the last input.size() %
// decimation outputs are not written. input and output may be one vector.
void DecimatingBoxFilter(const std::vector<float>& input, int decimation, int box_width,
                         int decimated_box_width, bool allow_remainder,
                         std::vector<float>* output);

}  // namespace audio_dsp

#endif  // AUDIO_DSP_BOX_FILTER_H_
