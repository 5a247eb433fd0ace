// The uint8 matrix product behind each convolution of the name network,
// with its output pipeline: bias per output channel, fixed-point rescaling
// and saturation to uint8. The vector path uses the library's SIMD kernels
// of the build target (NEON on the devices); the plain path its portable
// reference kernel. Both give identical bytes.
#ifndef CARDLENS_OCR_RESEARCH_VISION_NAME_CNN_GEMM_H_
#define CARDLENS_OCR_RESEARCH_VISION_NAME_CNN_GEMM_H_

#include <cstdint>
#include <memory>

namespace research_vision {

// One single-threaded product context (16384 bytes L1, 393216 bytes L2, L2
// factor 0.75), created per network run.
class NameCnnGemmContext {
 public:
  explicit NameCnnGemmContext(bool use_vector_kernels);
  ~NameCnnGemmContext();
  NameCnnGemmContext(const NameCnnGemmContext&) = delete;
  NameCnnGemmContext& operator=(const NameCnnGemmContext&) = delete;

  bool use_vector_kernels() const { return use_vector_kernels_; }

  struct Quantization {
    int32_t weight_zero_point;
    int32_t input_zero_point;
    int32_t multiplier;
    int32_t shift;
    int32_t output_zero_point;
  };

  // result (rows x columns, column-major: one column of `rows` bytes per
  // position) = saturate(rescale(bias + (weights - wz)(patches - iz))) with
  // weights rows x depth row-major and patches depth x columns, one column of
  // `depth` bytes per position.
  void Multiply(const uint8_t* weights, const uint8_t* patches, const int32_t* bias, int32_t rows,
                int32_t depth, int32_t columns, const Quantization& quantization,
                uint8_t* result);

 private:
  struct Impl;
  bool use_vector_kernels_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace research_vision

#endif  // CARDLENS_OCR_RESEARCH_VISION_NAME_CNN_GEMM_H_
