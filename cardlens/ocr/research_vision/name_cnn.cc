/*
 * Runs a fixed, quantized convolutional network over one image and writes byte scores.
 * name_cnn_eval checks the weight table, then walks kLayers in order; RunNameCnnConvolution
 * gathers the input patch of each output cell into a row and multiplies the rows by the weights. A
 * max pool follows the second convolution and an averaging pool the last. Intermediate results
 * live in the caller's scratch buffer at planned offsets that later steps reuse, so the order of
 * the steps is part of the plan. Tensors keep the channels of a cell next to each other.
 */
#include "ocr/research_vision/name_cnn.h"

#include <algorithm>
#include <cstring>

#include "ocr/research_vision/name_cnn_gemm.h"

namespace research_vision {
namespace {

// Scratch plan: every region starts on a 64-byte boundary, no step's im2col
// rows or output overlap its input, and step 6's im2col rows reach exactly
// the end of the scratch buffer.
constexpr NameCnnConvLayer kLayers[kNameCnnLayers] = {
    {3, 375, 63, 16, 3, 3, 130, 128, 2034856034, 8, 0, 0, 614336},
    {16, 373, 61, 32, 3, 3, 123, 0, 1896642102, 7, 0, 978432, 0},
    {32, 185, 29, 48, 3, 3, 139, 0, 1512624592, 8, 0, 872192, 0},
    {48, 183, 27, 64, 3, 3, 142, 0, 1220963895, 7, 0, 237184, 2192000},
    {64, 181, 25, 80, 3, 3, 141, 0, 1793375591, 8, 0, 2481600, 0},
    {80, 179, 23, 96, 3, 1, 117, 0, 1196847358, 7, 0, 329408, 1231616},
    {96, 179, 21, 29, 1, 1, 101, 0, 1389703525, 9, 78, -1, 0},
};

// The max pool after the second convolution.
constexpr int32_t kMaxPoolOutputOffset = 700480;
// Takes 371 by 59 cells to 185 by 29; the odd last column and row fall outside every window.
constexpr NameCnnWindow kMaxPoolWindow = {2, 2, 2, 0, 0};
// Stride 1 without padding gives 177 by 19 window positions on 179 by 21 cells.
constexpr NameCnnWindow kFinalPoolWindow = {3, 3, 1, 0, 0};

// Equals the output zero point of the last row in kLayers. The final pool averages codes without
// rescaling them, so the two have to change together.
constexpr int32_t kOutputZeroPoint = 78;
constexpr float kOutputScale = 0.1826014f;

// Shared loop of both pools: for each output cell and channel, reduce turns the window's cells
// into one value, which is then clamped. The channel count comes from the output, so the input
// must have the same.
template <typename Reduce>
void Pool(const uint8_t* input, const NameCnnDims& in, const NameCnnWindow& window,
          int32_t lower_clamp, int32_t upper_clamp, uint8_t* output, const NameCnnDims& out,
          Reduce reduce) {
  const int32_t channels = out.sizes[0];
  for (int32_t b = 0; b < out.sizes[3]; ++b) {
    for (int32_t oy = 0; oy < out.sizes[2]; ++oy) {
      for (int32_t ox = 0; ox < out.sizes[1]; ++ox) {
        const int32_t x0 = ox * window.stride - window.padding_x;
        const int32_t y0 = oy * window.stride - window.padding_y;
        // The window is cut to the input, so padding is never read. A window wholly in the padding
        // ends at or before its begin, and reduce then visits no cell.
        const int32_t x_begin = std::max(x0, 0);
        const int32_t x_end = std::min(x0 + window.kernel_width, in.sizes[1]);
        const int32_t y_begin = std::max(y0, 0);
        const int32_t y_end = std::min(y0 + window.kernel_height, in.sizes[2]);
        for (int32_t k = 0; k < channels; ++k) {
          // Adding k moves the base to channel k; reduce steps by whole cells from there and so
          // stays in that channel.
          int32_t value = reduce(input + b * in.strides[3] + k, in, x_begin, x_end, y_begin, y_end);
          value = std::min(std::max(value, lower_clamp), upper_clamp);
          output[b * out.strides[3] + oy * out.strides[2] + ox * out.strides[1] + k] =
              static_cast<uint8_t>(value);
        }
      }
    }
  }
}

}  // namespace

// Strides for tightly packed cells with the channel varying fastest. For 3 channels, 375 by 63,
// they are 1, 3, 1125 and 70875, so channel k of cell (x, y) is at k + 3 * x + 1125 * y.
NameCnnDims MakeNameCnnDims(int32_t channels, int32_t width, int32_t height) {
  return NameCnnDims{{channels, width, height, 1},
                     {1, channels, channels * width, channels * width * height}};
}

// The index is not checked; it has to be in 0..kNameCnnLayers - 1.
const NameCnnConvLayer& NameCnnLayer(int32_t layer) { return kLayers[layer]; }

// Requires at least the amounts the layers read, so longer arrays pass. Layer 0 has 16 outputs and
// patches of 3 * 3 * 3 = 27 bytes, hence 16 biases and 432 weight bytes.
bool NameCnnWeightsFit(const NameCnnWeightTable& table) {
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = kLayers[l];
    if (table.biases[l] == nullptr || table.weights[l] == nullptr) return false;
    if (table.bias_counts[l] < layer.output_channels) return false;
    if (table.weight_bytes[l] < layer.output_channels * layer.patch_bytes()) return false;
  }
  return true;
}

// The largest need in the plan is kLayers[4], whose im2col rows end at 2481600 + 179 * 23 * 576 =
// 4852992. A changed offset or shape has to keep its regions within the buffer.
size_t name_cnn_scratch_size() { return kNameCnnScratchBytes; }

void name_cnn_output_dims(NameCnnDims* dims) {
  *dims = MakeNameCnnDims(kNameCnnClasses, kNameCnnOutputWidth, kNameCnnOutputHeight);
}

void name_cnn_output_quantization(int32_t* zero_point, float* scale) {
  *zero_point = kOutputZeroPoint;
  *scale = kOutputScale;
}

// Copies the patch under one output cell into row row_index of destination, kernel line by kernel
// line. patch_bytes is the distance between rows and has to equal kernel height * kernel width *
// channels, or rows would overlap or leave gaps.
void name_cnn_im2col(const NameCnnDims& input_dims, int32_t output_x, int32_t output_y,
                     int32_t batch, const NameCnnWindow& window, int32_t input_width,
                     int32_t input_height, int32_t channels, int32_t patch_bytes,
                     int32_t row_index, const uint8_t* input, uint8_t* destination,
                     uint8_t zero_point) {
  uint8_t* row = destination + static_cast<size_t>(row_index) * patch_bytes;
  const int32_t x0 = output_x * window.stride - window.padding_x;
  const int32_t y0 = output_y * window.stride - window.padding_y;
  const uint8_t* image = input + static_cast<size_t>(batch) * input_dims.strides[3];
  for (int32_t r = 0; r < window.kernel_height; ++r) {
    const int32_t y = y0 + r;
    uint8_t* cells = row + static_cast<size_t>(r) * window.kernel_width * channels;
    // A kernel line above or below the image is filled in one go. The fill is the zero point
    // because that code stands for the real value 0.
    if (y < 0 || y >= input_height) {
      std::memset(cells, zero_point, static_cast<size_t>(window.kernel_width) * channels);
      continue;
    }
    for (int32_t c = 0; c < window.kernel_width; ++c) {
      const int32_t x = x0 + c;
      uint8_t* cell = cells + static_cast<size_t>(c) * channels;
      if (x < 0 || x >= input_width) {
        std::memset(cell, zero_point, channels);
      } else {
        std::memcpy(cell,
                    image + static_cast<size_t>(y) * input_dims.strides[2] +
                        static_cast<size_t>(x) * input_dims.strides[1],
                    channels);
      }
    }
  }
}

void name_cnn_max_pool(const uint8_t* input, const NameCnnDims& input_dims,
                       const NameCnnWindow& window, int32_t lower_clamp, int32_t upper_clamp,
                       uint8_t* output, const NameCnnDims& output_dims) {
  Pool(input, input_dims, window, lower_clamp, upper_clamp, output, output_dims,
       [](const uint8_t* plane, const NameCnnDims& in, int32_t x_begin, int32_t x_end,
          int32_t y_begin, int32_t y_end) {
         // Zero is the least byte value, so it never beats a cell; it is also the result for a
         // window without cells.
         int32_t best = 0;
         for (int32_t y = y_begin; y < y_end; ++y) {
           for (int32_t x = x_begin; x < x_end; ++x) {
             best = std::max<int32_t>(best, plane[y * in.strides[2] + x * in.strides[1]]);
           }
         }
         return best;
       });
}

void name_cnn_final_pool(const uint8_t* input, const NameCnnDims& input_dims,
                         const NameCnnWindow& window, int32_t lower_clamp, int32_t upper_clamp,
                         uint8_t* output, const NameCnnDims& output_dims) {
  Pool(input, input_dims, window, lower_clamp, upper_clamp, output, output_dims,
       [](const uint8_t* plane, const NameCnnDims& in, int32_t x_begin, int32_t x_end,
          int32_t y_begin, int32_t y_end) {
         // The mean is rounded to nearest by adding half the count first: nine cells with sum 41
         // give (41 + 4) / 9 = 5, with sum 40 they give 4.
         int32_t sum = 0;
         int32_t count = 0;
         for (int32_t y = y_begin; y < y_end; ++y) {
           for (int32_t x = x_begin; x < x_end; ++x) {
             sum += plane[y * in.strides[2] + x * in.strides[1]];
             ++count;
           }
         }
         // A window wholly in the padding has no cell to average.
         return count == 0 ? 0 : (sum + count / 2) / count;
       });
}

void RunNameCnnConvolution(NameCnnGemmContext* context, const NameCnnConvLayer& layer,
                           const uint8_t* input, const int32_t* bias, const uint8_t* weights,
                           uint8_t* im2col_rows, uint8_t* output) {
  const int32_t out_w = layer.output_width();
  const int32_t out_h = layer.output_height();
  const int32_t k = layer.patch_bytes();
  const uint8_t* patches = input;
  // For a 1 by 1 kernel a patch is just the channels of one cell, which already lie together in
  // the input. The input then serves as the rows, and im2col_rows may be null.
  if (layer.kernel_height != 1 || layer.kernel_width != 1) {
    const NameCnnDims in_dims =
        MakeNameCnnDims(layer.input_channels, layer.input_width, layer.input_height);
    const NameCnnWindow window = {layer.kernel_height, layer.kernel_width, 1, 0, 0};
    for (int32_t y = 0; y < out_h; ++y) {
      for (int32_t x = 0; x < out_w; ++x) {
        // Rows are numbered y * out_w + x, the order in which the next step expects the output
        // cells.
        name_cnn_im2col(in_dims, x, y, 0, window, layer.input_width, layer.input_height,
                        layer.input_channels, k, y * out_w + x, input, im2col_rows,
                        static_cast<uint8_t>(layer.input_zero_point));
      }
    }
    patches = im2col_rows;
  }
  const NameCnnGemmContext::Quantization quantization = {
      layer.weight_zero_point, layer.input_zero_point, layer.multiplier, layer.shift,
      layer.output_zero_point};
  context->Multiply(weights, patches, bias, layer.output_channels, k, out_w * out_h, quantization,
                    output);
}

// Returns false before scratch or output is written when the table does not fit. Otherwise scratch
// needs name_cnn_scratch_size() bytes and output room for name_cnn_output_dims.
bool name_cnn_eval(const CpuCapabilities& capabilities, const uint8_t* input, uint8_t* output,
                   uint8_t* scratch, const NameCnnWeightTable& table) {
  if (!NameCnnWeightsFit(table)) return false;
  NameCnnGemmContext context(capabilities.use_neon);
  const uint8_t* layer_input = input;
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = kLayers[l];
    // The last layer has offset -1, as its 1 by 1 kernel needs no rows.
    uint8_t* im2col_rows = layer.im2col_offset < 0 ? nullptr : scratch + layer.im2col_offset;
    uint8_t* layer_output = scratch + layer.output_offset;
    RunNameCnnConvolution(&context, layer, layer_input, table.biases[l], table.weights[l],
                          im2col_rows, layer_output);
    layer_input = layer_output;
    if (l == 1) {
      const NameCnnDims in = MakeNameCnnDims(layer.output_channels, layer.output_width(),
                                             layer.output_height());
      const NameCnnConvLayer& next = kLayers[2];
      const NameCnnDims out =
          MakeNameCnnDims(next.input_channels, next.input_width, next.input_height);
      // The second convolution fills 371 * 59 * 32 = 700448 bytes from offset 0, so the pooled
      // cells at 700480 start behind their source. The clamp to 0..255 leaves bytes as they are.
      name_cnn_max_pool(layer_output, in, kMaxPoolWindow, 0, 255, scratch + kMaxPoolOutputOffset,
                        out);
      // Replaces the unpooled output set above; the third convolution expects 185 by 29 cells.
      layer_input = scratch + kMaxPoolOutputOffset;
    }
  }
  const NameCnnConvLayer& last = kLayers[kNameCnnLayers - 1];
  const NameCnnDims in =
      MakeNameCnnDims(last.output_channels, last.output_width(), last.output_height());
  NameCnnDims out;
  name_cnn_output_dims(&out);
  // Reads the last convolution from scratch and is the only step that writes to the caller's
  // output.
  name_cnn_final_pool(layer_input, in, kFinalPoolWindow, 0, 255, output, out);
  return true;
}

// Detects the processor's features on each call; name_cnn_eval takes them as an argument, so a
// caller can choose the code path.
bool run_name_cnn(const uint8_t* input, uint8_t* output, uint8_t* scratch,
                  const NameCnnWeightTable& table) {
  CpuCapabilities capabilities;
  GetCpuCapabilities(&capabilities);
  return name_cnn_eval(capabilities, input, output, scratch, table);
}

}  // namespace research_vision
