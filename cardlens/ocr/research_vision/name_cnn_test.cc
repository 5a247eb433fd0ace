/*
 * Checks the name network against slow integer code that uses neither im2col nor gemmlowp.
 * Rescale, Saturate and DirectConvolution form the reference; SpreadModel and RandomBytes feed it
 * seeded data. The tests climb from the scratch layout, single patches and pools, through each
 * convolution on a small image, to the whole network on both kernel paths, where the bytes must
 * match exactly. Network tests share a fixture that holds the scratch buffer and a prefilled
 * output, and that undoes CPU overrides after each test.
 */
#include "ocr/research_vision/name_cnn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/aligned_memory.h"
#include "ocr/research_vision/name_cnn_gemm.h"
#include "velmora/testing/cpu_control.h"

namespace research_vision {
namespace {

// The rescaling the output pipeline documents, in exact integer arithmetic:
// rounding doubling high multiply by a Q31 factor, then a rounding shift.
int32_t Rescale(int64_t acc, int32_t multiplier, int32_t shift) {
  // The 64-bit product is exact: an int32 sum times a Q31 factor is at most 2^62 in magnitude.
  const int64_t product = acc * multiplier;
  // The division truncates toward zero, so the negative nudge is one short of half. With a
  // multiplier of 2^30, acc 3 gives 1.5 and rounds to 2, while -3 gives -1.5 and rounds to -1.
  const int64_t nudge = product >= 0 ? (int64_t{1} << 30) : 1 - (int64_t{1} << 30);
  const int32_t high = static_cast<int32_t>((product + nudge) / (int64_t{1} << 31));
  const int32_t mask = (1 << shift) - 1;
  const int32_t remainder = high & mask;
  // Here ties go away from zero. With shift 2, high 6 leaves remainder 2 above threshold 1, giving
  // 1 + 1 = 2; high -6 also leaves 2 but has threshold 2, giving -2.
  const int32_t threshold = (mask >> 1) + (high < 0 ? 1 : 0);
  return (high >> shift) + (remainder > threshold ? 1 : 0);
}

uint8_t Saturate(int32_t v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); }

// Direct convolution (no im2col), channels fastest: exact integers and, in
// `real`, the unrounded double value the bytes approximate.
std::vector<uint8_t> DirectConvolution(const NameCnnConvLayer& layer,
                                       const std::vector<uint8_t>& input,
                                       const std::vector<int32_t>& bias,
                                       const std::vector<uint8_t>& weights,
                                       std::vector<double>* real = nullptr) {
  const int32_t ow = layer.output_width(), oh = layer.output_height();
  const int32_t d = layer.input_channels, k = layer.patch_bytes();
  std::vector<uint8_t> out(static_cast<size_t>(layer.output_channels) * ow * oh);
  if (real) real->resize(out.size());
  for (int32_t y = 0; y < oh; ++y) {
    for (int32_t x = 0; x < ow; ++x) {
      for (int32_t o = 0; o < layer.output_channels; ++o) {
        int64_t acc = bias[o];
        for (int32_t r = 0; r < layer.kernel_height; ++r) {
          for (int32_t c = 0; c < layer.kernel_width; ++c) {
            for (int32_t i = 0; i < d; ++i) {
              // Weights are indexed in patch order, the order im2col writes, while the input is
              // read directly at (x + c, y + r). A wrong patch order in the network therefore
              // shows up as differing bytes.
              const int32_t w = weights[o * k + (r * layer.kernel_width + c) * d + i];
              const int32_t v = input[((y + r) * layer.input_width + x + c) * d + i];
              acc += (w - layer.weight_zero_point) * (v - layer.input_zero_point);
            }
          }
        }
        const size_t at = (static_cast<size_t>(y) * ow + x) * layer.output_channels + o;
        out[at] = Saturate(Rescale(acc, layer.multiplier, layer.shift) + layer.output_zero_point);
        if (real) {
          (*real)[at] = static_cast<double>(acc) * layer.multiplier / std::ldexp(1.0, 31 + layer.shift) +
                        layer.output_zero_point;
        }
      }
    }
  }
  return out;
}

// Weights and biases that keep a layer's outputs spread over the byte range
// for inputs of mean ~100 (or centred on the zero point), so that products,
// rescaling and saturation are all exercised.
struct LayerModel {
  std::vector<int32_t> bias;
  std::vector<uint8_t> weights;
};

LayerModel SpreadModel(const NameCnnConvLayer& layer, std::mt19937* rng) {
  // The real scale that the multiplier and shift stand for: a multiplier of 2^30 with shift 3
  // gives 1/16.
  const double factor = layer.multiplier / std::ldexp(1.0, 31 + layer.shift);
  // A sum of K random products spreads like sqrt(K), so larger patches get smaller weights. With
  // 27 patch bytes and a factor of 1/512, 45 x 512 / (110 x 5.196) is about 40.3, so weights vary
  // by up to 40 about the zero point.
  const double spread = 45.0 / (110.0 * factor * std::sqrt(static_cast<double>(layer.patch_bytes())));
  const int32_t dev = std::max(1, std::min(100, static_cast<int32_t>(spread)));
  std::uniform_int_distribution<int32_t> weight(-dev, dev);
  std::uniform_int_distribution<int32_t> jitter(-20, 20);
  LayerModel model;
  for (int32_t o = 0; o < layer.output_channels; ++o) {
    // Inverts the rescaling so that a zero product sum lands near 100 + jitter, between 80 and
    // 120, once the output zero point is added back.
    model.bias.push_back(static_cast<int32_t>((100 + jitter(*rng) - layer.output_zero_point) / factor));
  }
  for (int32_t i = 0; i < layer.output_channels * layer.patch_bytes(); ++i) {
    model.weights.push_back(Saturate(layer.weight_zero_point + weight(*rng)));
  }
  return model;
}

std::vector<uint8_t> RandomBytes(size_t n, std::mt19937* rng) {
  std::uniform_int_distribution<int32_t> byte(0, 255);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(byte(*rng));
  return v;
}

TEST(NameCnnTest, ScratchPlanChainsTheLayersWithoutOverlap) {
  EXPECT_EQ(name_cnn_scratch_size(), kNameCnnScratchBytes);
  int32_t channels = kNameCnnInputChannels, width = kNameCnnInputWidth,
          height = kNameCnnInputHeight;
  size_t end_of_plan = 0;
  int64_t input_begin = -1, input_end = -1;  // the first input is the caller's
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    SCOPED_TRACE(l);
    EXPECT_EQ(layer.input_channels, channels);
    EXPECT_EQ(layer.input_width, width);
    EXPECT_EQ(layer.input_height, height);
    const int64_t positions = int64_t{layer.output_width()} * layer.output_height();
    const int64_t out_begin = layer.output_offset;
    const int64_t out_end = out_begin + positions * layer.output_channels;
    EXPECT_EQ(out_begin % 64, 0);
    // The input may be overwritten once its patches are copied out.
    if (layer.im2col_offset < 0) {
      // A 1 x 1 layer copies nothing out and reads its input throughout the product, so
      // overwriting it would corrupt later positions.
      EXPECT_TRUE(out_end <= input_begin || out_begin >= input_end);
    }
    end_of_plan = std::max<size_t>(end_of_plan, out_end);
    if (layer.im2col_offset >= 0) {
      const int64_t rows_begin = layer.im2col_offset;
      const int64_t rows_end = rows_begin + positions * layer.patch_bytes();
      EXPECT_EQ(rows_begin % 64, 0);
      // The patch rows must miss both regions: the input is still being read while they are
      // filled, and they are read while the output is written.
      EXPECT_TRUE(rows_end <= input_begin || rows_begin >= input_end);
      EXPECT_TRUE(rows_end <= out_begin || rows_begin >= out_end);
      end_of_plan = std::max<size_t>(end_of_plan, rows_end);
    } else {
      EXPECT_EQ(layer.patch_bytes(), layer.input_channels);
    }
    input_begin = out_begin;
    input_end = out_end;
    channels = layer.output_channels;
    width = layer.output_width();
    height = layer.output_height();
    if (l == 1) {  // the 2 x 2 max pool, from this output into its own region
      // Floor division drops an odd last column: width 5 gives (5 - 2) / 2 + 1 = 2 windows, over
      // columns 0 to 3.
      width = (width - 2) / 2 + 1;
      height = (height - 2) / 2 + 1;
      input_begin = 700480;
      input_end = input_begin + int64_t{channels} * width * height;
      EXPECT_GE(input_begin, out_end);
    }
  }
  EXPECT_EQ(end_of_plan, kNameCnnScratchBytes);
  NameCnnDims dims;
  name_cnn_output_dims(&dims);
  EXPECT_EQ(std::vector<int32_t>(dims.sizes, dims.sizes + 4),
            (std::vector<int32_t>{29, 177, 19, 1}));
  EXPECT_EQ(std::vector<int32_t>(dims.strides, dims.strides + 4),
            (std::vector<int32_t>{1, 29, 5133, 97527}));
  EXPECT_EQ(channels, 29);
  // The last convolution is two wider and two higher than the result because the final 3 x 3 mean,
  // with stride 1 and no padding, trims it from 179 x 21 to 177 x 19.
  EXPECT_EQ(width - 2, 177);
  EXPECT_EQ(height - 2, 19);
  int32_t zero_point;
  float scale;
  name_cnn_output_quantization(&zero_point, &scale);
  EXPECT_EQ(zero_point, 78);
  EXPECT_FLOAT_EQ(scale, 0.1826014f);
}

TEST(NameCnnTest, Im2colCopiesPatchesInOrderAndPadsWithTheZeroPoint) {
  // 2 channels, 3 x 2 input; value = 10 x (x + 3 y) + channel.
  const NameCnnDims dims = MakeNameCnnDims(2, 3, 2);
  std::vector<uint8_t> input(12);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 2; ++c) input[c + 2 * x + 6 * y] = static_cast<uint8_t>(10 * (x + 3 * y) + c);
  const NameCnnWindow window = {2, 2, 1, 1, 1};
  std::vector<uint8_t> rows(16, 0xEE);
  // Cell (0, 0) with padding 1 starts at (-1, -1), so only its last window cell, input (0, 0) with
  // bytes 0 and 1, is inside. Row index 1 x 8 patch bytes leaves the first eight 0xEE alone.
  name_cnn_im2col(dims, 0, 0, 0, window, 3, 2, 2, 8, 1, input.data(), rows.data(), 7);
  EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 8), std::vector<uint8_t>(8, 0xEE));
  EXPECT_EQ(std::vector<uint8_t>(rows.begin() + 8, rows.end()),
            (std::vector<uint8_t>{7, 7, 7, 7, 7, 7, 0, 1}));
  // Cell (2, 1) starts at (1, 0) and lies wholly inside, taking x = 1 and 2 from both input rows.
  name_cnn_im2col(dims, 2, 1, 0, window, 3, 2, 2, 8, 0, input.data(), rows.data(), 7);
  EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 8),
            (std::vector<uint8_t>{10, 11, 20, 21, 40, 41, 50, 51}));

  // The first layer's patches of a constant 128 image are 128 throughout,
  // which its input offset maps to 0.
  const NameCnnConvLayer& first = NameCnnLayer(0);
  std::vector<uint8_t> gray(static_cast<size_t>(3) * 375 * 63, 128);
  std::vector<uint8_t> patch(first.patch_bytes(), 0);
  const NameCnnWindow conv = {3, 3, 1, 0, 0};
  name_cnn_im2col(MakeNameCnnDims(3, 375, 63), 372, 60, 0, conv, 375, 63, 3, 27, 0, gray.data(),
                  patch.data(), 128);
  EXPECT_EQ(patch, std::vector<uint8_t>(27, 128));
}

TEST(NameCnnTest, PoolsCountOnlyCellsInsideTheInput) {
  // 1 channel, 3 x 2: 1 2 3 / 4 5 9.
  const std::vector<uint8_t> input = {1, 2, 3, 4, 5, 9};
  const NameCnnDims in = MakeNameCnnDims(1, 3, 2);
  const NameCnnWindow window = {2, 2, 2, 1, 1};  // padded on the left and top
  const NameCnnDims out = MakeNameCnnDims(1, 2, 2);
  std::vector<uint8_t> result(4);
  name_cnn_final_pool(input.data(), in, window, 0, 255, result.data(), out);
  // Windows of 1, 2, 1 and 2 cells: 1, (2+3+1)/2, 4, (5+9+1)/2 (adding count / 2).
  EXPECT_EQ(result, (std::vector<uint8_t>{1, 3, 4, 7}));
  name_cnn_max_pool(input.data(), in, window, 0, 255, result.data(), out);
  EXPECT_EQ(result, (std::vector<uint8_t>{1, 3, 4, 9}));
  name_cnn_max_pool(input.data(), in, window, 2, 8, result.data(), out);
  EXPECT_EQ(result, (std::vector<uint8_t>{2, 3, 4, 8}));
}

TEST(NameCnnTest, ConvolutionMatchesDenseReferenceOnBothPaths) {
  std::mt19937 rng(5);
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    // The layer's kernel, channels and rescaling on a small image.
    NameCnnConvLayer layer = NameCnnLayer(l);
    // Gives 7 x 5 = 35 output positions whatever the kernel. Only the input size changes, so the
    // im2col offset still tells whether the layer is 1 x 1.
    layer.input_width = layer.kernel_width + 6;
    layer.input_height = layer.kernel_height + 4;
    SCOPED_TRACE(l);
    const LayerModel model = SpreadModel(layer, &rng);
    const std::vector<uint8_t> input = RandomBytes(
        static_cast<size_t>(layer.input_channels) * layer.input_width * layer.input_height, &rng);
    std::vector<double> real;
    const std::vector<uint8_t> expected = DirectConvolution(layer, input, model.bias, model.weights, &real);
    size_t inside = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (real[i] > 0.5 && real[i] < 254.5) {
        ++inside;
        // Two roundings: the high multiply's adds half a unit of the shift.
        EXPECT_LE(std::fabs(real[i] - expected[i]), 0.5 + std::ldexp(0.5, -layer.shift)) << i;
      }
    }
    EXPECT_GT(inside, expected.size() / 2);  // the model is not saturated
    const size_t positions = static_cast<size_t>(layer.output_width()) * layer.output_height();
    for (bool vector : {true, false}) {
      NameCnnGemmContext context(vector);
      AlignedArray<uint8_t> rows = AlignedCalloc<uint8_t>(positions * layer.patch_bytes());
      std::vector<uint8_t> out(expected.size(), 0xAB);
      RunNameCnnConvolution(&context, layer, input.data(), model.bias.data(), model.weights.data(),
                            rows.get(), out.data());
      EXPECT_EQ(out, expected) << (vector ? "vector" : "plain");
    }
  }
}

struct NetworkModel {
  LayerModel layers[kNameCnnLayers];
  // The table only points into the vectors of this model, so the model has to outlive it and its
  // vectors must not be resized meanwhile.
  NameCnnWeightTable Table() const {
    NameCnnWeightTable table;
    for (int32_t l = 0; l < kNameCnnLayers; ++l) {
      table.biases[l] = layers[l].bias.data();
      table.bias_counts[l] = static_cast<int32_t>(layers[l].bias.size());
      table.weights[l] = layers[l].weights.data();
      table.weight_bytes[l] = static_cast<int32_t>(layers[l].weights.size());
    }
    return table;
  }
};

class NameCnnNetworkTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test early, so an override cannot reach the next test.
  void TearDown() override { VCpuTesting_reset(); }
  AlignedArray<uint8_t> scratch_ = AlignedCalloc<uint8_t>(name_cnn_scratch_size());
  // The known fill lets a test prove that a refused run wrote nothing.
  std::vector<uint8_t> output_ = std::vector<uint8_t>(kNameCnnOutputBytes, 0xCD);
};

TEST_F(NameCnnNetworkTest, BiasOnlyModelGivesItsClassScoresEverywhere) {
  // Weights at their zero points: every layer outputs its rescaled bias,
  // and the last one class k's byte 78 + 2k.
  NetworkModel model;
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    model.layers[l].bias.assign(layer.output_channels, 0);
    // A weight at its zero point contributes nothing whatever the input, so the random input below
    // must not change the scores.
    model.layers[l].weights.assign(static_cast<size_t>(layer.output_channels) * layer.patch_bytes(),
                                   static_cast<uint8_t>(layer.weight_zero_point));
  }
  const NameCnnConvLayer& last = NameCnnLayer(kNameCnnLayers - 1);
  for (int32_t k = 0; k < kNameCnnClasses; ++k) {
    // Searches for a bias instead of inverting the rescaling: b climbs in steps of 16 until it
    // rescales to at least 2k. The exact check below holds only if no step skips over 2k.
    int32_t b = 0;
    while (Rescale(b, last.multiplier, last.shift) < 2 * k) b += 16;
    model.layers[kNameCnnLayers - 1].bias[k] = b;
  }
  std::mt19937 rng(1);
  const std::vector<uint8_t> input = RandomBytes(3 * 375 * 63, &rng);
  ASSERT_TRUE(run_name_cnn(input.data(), output_.data(), scratch_.get(), model.Table()));
  for (size_t i = 0; i < output_.size(); ++i) {
    // Averaging nine equal bytes v gives (9v + 4) / 9 = v, so the final pool keeps the scores;
    // class 28 reads 78 + 56 = 134.
    ASSERT_EQ(output_[i], 78 + 2 * (i % 29)) << i;
  }
}

TEST_F(NameCnnNetworkTest, VectorAndPlainPathsAgreeWithDirectReference) {
  std::mt19937 rng(9);
  NetworkModel model;
  for (int32_t l = 0; l < kNameCnnLayers; ++l) model.layers[l] = SpreadModel(NameCnnLayer(l), &rng);
  const std::vector<uint8_t> input = RandomBytes(3 * 375 * 63, &rng);

  // Direct reference of the whole network.
  std::vector<uint8_t> t = input;
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    t = DirectConvolution(layer, t, model.layers[l].bias, model.layers[l].weights);
    if (l == 1) {
      const int32_t w = layer.output_width(), d = layer.output_channels;
      const NameCnnConvLayer& next = NameCnnLayer(2);
      std::vector<uint8_t> pooled(static_cast<size_t>(d) * next.input_width * next.input_height);
      for (int32_t y = 0; y < next.input_height; ++y)
        for (int32_t x = 0; x < next.input_width; ++x)
          for (int32_t k = 0; k < d; ++k) {
            uint8_t m = 0;
            for (int32_t dy = 0; dy < 2; ++dy)
              for (int32_t dx = 0; dx < 2; ++dx)
                m = std::max(m, t[((2 * y + dy) * w + 2 * x + dx) * d + k]);
            pooled[(y * next.input_width + x) * d + k] = m;
          }
      t = pooled;
    }
  }
  std::vector<uint8_t> expected(kNameCnnOutputBytes);
  for (int32_t y = 0; y < 19; ++y)
    for (int32_t x = 0; x < 177; ++x)
      for (int32_t k = 0; k < 29; ++k) {
        int32_t sum = 0;
        // Each mean covers a 3 x 3 window of the 179-wide last output. Adding 4 before dividing by
        // 9 rounds to nearest: a sum of 14 gives 2 and 13 gives 1.
        for (int32_t dy = 0; dy < 3; ++dy)
          for (int32_t dx = 0; dx < 3; ++dx) sum += t[((y + dy) * 179 + x + dx) * 29 + k];
        expected[k + 29 * x + 5133 * y] = static_cast<uint8_t>((sum + 4) / 9);
      }
  // Guards against a model that collapses to a few values, which faulty kernels could match by
  // chance.
  EXPECT_GT(std::set<uint8_t>(expected.begin(), expected.end()).size(), 20u);

  // Reports an x86 CPU with no feature flags, which sends the run down the plain path.
  VCpuTesting_override(VCPU_FAMILY_X86, 0);
  ASSERT_TRUE(run_name_cnn(input.data(), output_.data(), scratch_.get(), model.Table()));
  EXPECT_EQ(output_, expected) << "plain";
  VCpuTesting_reset();
  // Clears the first run's result, so that the second comparison cannot pass on leftover bytes.
  std::fill(output_.begin(), output_.end(), 0);
  ASSERT_TRUE(run_name_cnn(input.data(), output_.data(), scratch_.get(), model.Table()));
  EXPECT_EQ(output_, expected) << "vector";
}

TEST_F(NameCnnNetworkTest, RefusesAWeightTableThatDoesNotFit) {
  NetworkModel model;
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    model.layers[l].bias.assign(layer.output_channels, 0);
    model.layers[l].weights.assign(static_cast<size_t>(layer.output_channels) * layer.patch_bytes(), 0);
  }
  const std::vector<uint8_t> input(3 * 375 * 63, 0);
  NameCnnWeightTable table = model.Table();
  EXPECT_TRUE(NameCnnWeightsFit(table));
  // A single missing byte is enough for refusal, since each array must cover its layer's full
  // need.
  table.weight_bytes[3] -= 1;
  EXPECT_FALSE(run_name_cnn(input.data(), output_.data(), scratch_.get(), table));
  table = model.Table();
  table.biases[6] = nullptr;
  table.bias_counts[6] = -1;
  EXPECT_FALSE(run_name_cnn(input.data(), output_.data(), scratch_.get(), table));
  EXPECT_EQ(output_, std::vector<uint8_t>(kNameCnnOutputBytes, 0xCD));
}

}  // namespace
}  // namespace research_vision
