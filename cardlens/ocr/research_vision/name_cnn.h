// The quantized convolutional network that scores every position of the
// cardholder-name field: 375 x 63 colour crop in, 177 x 19 cells of 29 class
// scores out (the name alphabet's order). Activations are uint8 with
// channels fastest, then x (along the name), then y. Architecture, shapes,
// the scratch plan and the rescaling constants are fixed here; only weights
// and biases come from the model.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NAME_CNN_H_
#define CARDLENS_OCR_RESEARCH_VISION_NAME_CNN_H_

#include <cstddef>
#include <cstdint>

#include "ocr/research_vision/cpu_capabilities.h"

namespace research_vision {

// Sizes {channels, width, height, batch} and strides {1, D, D W, D W H}.
struct NameCnnDims {
  int32_t sizes[4];
  int32_t strides[4];
};

NameCnnDims MakeNameCnnDims(int32_t channels, int32_t width, int32_t height);

constexpr int32_t kNameCnnLayers = 7;
constexpr int32_t kNameCnnInputChannels = 3;
constexpr int32_t kNameCnnInputWidth = 375;
constexpr int32_t kNameCnnInputHeight = 63;
constexpr int32_t kNameCnnClasses = 29;
constexpr int32_t kNameCnnOutputWidth = 177;
constexpr int32_t kNameCnnOutputHeight = 19;
constexpr size_t kNameCnnOutputBytes = 97527;
constexpr size_t kNameCnnScratchBytes = 4852992;

// One convolution of the network (stride 1, no padding) and where its
// im2col rows and its output lie in the scratch buffer (byte offsets).
struct NameCnnConvLayer {
  int32_t input_channels;
  int32_t input_width;
  int32_t input_height;
  int32_t output_channels;
  int32_t kernel_height;
  int32_t kernel_width;
  int32_t weight_zero_point;
  int32_t input_zero_point;
  int32_t multiplier;  // Q31 fixed-point factor of the rescaling
  int32_t shift;  // rounding right shift after the multiplier
  int32_t output_zero_point;
  int32_t im2col_offset;  // -1: a 1 x 1 kernel reads its input in place
  int32_t output_offset;

  int32_t output_width() const { return input_width - kernel_width + 1; }
  int32_t output_height() const { return input_height - kernel_height + 1; }
  int32_t patch_bytes() const { return kernel_height * kernel_width * input_channels; }
};

// The seven convolutions in network order.
const NameCnnConvLayer& NameCnnLayer(int32_t layer);

// The model's arrays, in the order they are loaded: biases (int32, one per
// output channel) of layers 1..7, then weights (uint8, output channels x
// patch bytes, rows in patch order kernel row, kernel column, channel).
// Counts are -1 for an array that could not be loaded.
struct NameCnnWeightTable {
  const int32_t* biases[kNameCnnLayers] = {};
  int32_t bias_counts[kNameCnnLayers] = {-1, -1, -1, -1, -1, -1, -1};
  const uint8_t* weights[kNameCnnLayers] = {};
  int32_t weight_bytes[kNameCnnLayers] = {-1, -1, -1, -1, -1, -1, -1};
};

// True when every array is present and at least as long as its layer needs.
bool NameCnnWeightsFit(const NameCnnWeightTable& table);

size_t name_cnn_scratch_size();
void name_cnn_output_dims(NameCnnDims* dims);
void name_cnn_output_quantization(int32_t* zero_point, float* scale);

// Runs the whole network on a 3 x 375 x 63 input into 97527 output bytes,
// using `scratch` (name_cnn_scratch_size() bytes, 64-byte aligned). Returns
// false, leaving the output untouched, when the weight table does not fit
// the network. The matrix products take the vector path when
// `capabilities.use_neon`.
bool name_cnn_eval(const CpuCapabilities& capabilities, const uint8_t* input, uint8_t* output,
                   uint8_t* scratch, const NameCnnWeightTable& table);
// As name_cnn_eval with the kernels chosen from the CPU probe.
bool run_name_cnn(const uint8_t* input, uint8_t* output, uint8_t* scratch,
                  const NameCnnWeightTable& table);

// Geometry of one im2col row or pooling window.
struct NameCnnWindow {
  int32_t kernel_height;
  int32_t kernel_width;
  int32_t stride;
  int32_t padding_x;
  int32_t padding_y;
};

// Writes the K = kernel height x width x channels patch bytes of output
// cell (x, y) to destination + row_index x K; cells outside the input get
// `zero_point`.
void name_cnn_im2col(const NameCnnDims& input_dims, int32_t output_x, int32_t output_y,
                     int32_t batch, const NameCnnWindow& window, int32_t input_width,
                     int32_t input_height, int32_t channels, int32_t patch_bytes,
                     int32_t row_index, const uint8_t* input, uint8_t* destination,
                     uint8_t zero_point);

// Maximum over the window cells inside the input (from 0), clamped.
void name_cnn_max_pool(const uint8_t* input, const NameCnnDims& input_dims,
                       const NameCnnWindow& window, int32_t lower_clamp, int32_t upper_clamp,
                       uint8_t* output, const NameCnnDims& output_dims);
// Rounded integer mean (sum + count / 2) / count over the window cells
// inside the input, clamped.
void name_cnn_final_pool(const uint8_t* input, const NameCnnDims& input_dims,
                         const NameCnnWindow& window, int32_t lower_clamp, int32_t upper_clamp,
                         uint8_t* output, const NameCnnDims& output_dims);

class NameCnnGemmContext;

// One convolution: im2col into the layer's scratch region (unless 1 x 1),
// then the matrix product with bias, rescaling and saturation into
// `output`. `bias` holds output_channels values, `weights` output_channels x
// patch_bytes bytes.
void RunNameCnnConvolution(NameCnnGemmContext* context, const NameCnnConvLayer& layer,
                           const uint8_t* input, const int32_t* bias, const uint8_t* weights,
                           uint8_t* im2col_rows, uint8_t* output);

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NAME_CNN_H_
