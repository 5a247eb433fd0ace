/*
 * Multiplies uint8 weights by uint8 patches and turns the int32 sums back into bytes through
 * gemmlowp. Multiply wraps the caller's arrays as maps without copying them, builds one output
 * pipeline of bias, rescaling and saturation, and hands both to either the library's default
 * kernels or its reference kernel. That choice is fixed at construction. Successive products reuse
 * the gemmlowp context inside Impl, so one object must not run two products at once.
 */
#include "ocr/research_vision/name_cnn_gemm.h"

#include <tuple>

#include "gemmlowp/public/gemmlowp.h"

namespace research_vision {
namespace {

constexpr int kL1Bytes = 16384;
constexpr int kL2Bytes = 393216;
// Share of the L2 budget given to packed patches: 0.75 x 393216 = 294912 bytes. The budgets steer
// blocking, not the result.
constexpr float kL2RhsFactor = 0.75f;

using BitDepth = gemmlowp::DefaultL8R8BitDepthParams;
using BiasStage =
    gemmlowp::OutputStageBiasAddition<gemmlowp::VectorMap<const int32_t, gemmlowp::VectorShape::Col>>;

// The portable kernel of the library, in a blocking of its own so that it
// never shares instantiations with the vector path.
using PlainFormat = gemmlowp::KernelFormat<
    gemmlowp::KernelSideFormat<gemmlowp::CellFormat<4, 8, gemmlowp::CellOrder::WidthMajor>, 1>,
    gemmlowp::KernelSideFormat<gemmlowp::CellFormat<4, 8, gemmlowp::CellOrder::WidthMajor>, 1>>;
using PlainKernel = gemmlowp::ReferenceKernel<PlainFormat>;

}  // namespace

struct NameCnnGemmContext::Impl {
  gemmlowp::GemmContext context;
};

NameCnnGemmContext::NameCnnGemmContext(bool use_vector_kernels)
    : use_vector_kernels_(use_vector_kernels), impl_(new Impl) {
  impl_->context.set_max_num_threads(1);
  impl_->context.set_l1_bytes_to_use(kL1Bytes);
  impl_->context.set_l2_bytes_to_use(kL2Bytes);
  impl_->context.set_l2_rhs_factor(kL2RhsFactor);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
NameCnnGemmContext::~NameCnnGemmContext() = default;

void NameCnnGemmContext::Multiply(const uint8_t* weights, const uint8_t* patches,
                                  const int32_t* bias, int32_t rows, int32_t depth,
                                  int32_t columns, const Quantization& quantization,
                                  uint8_t* result) {
  // An empty product returns before any map is built and leaves result unwritten.
  if (rows <= 0 || depth <= 0 || columns <= 0) return;
  const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::RowMajor> lhs(weights, rows, depth);
  const gemmlowp::MatrixMap<const uint8_t, gemmlowp::MapOrder::ColMajor> rhs(patches, depth,
                                                                            columns);
  gemmlowp::MatrixMap<uint8_t, gemmlowp::MapOrder::ColMajor> out(result, rows, columns);

  BiasStage bias_stage;
  bias_stage.bias_vector = gemmlowp::VectorMap<const int32_t, gemmlowp::VectorShape::Col>(bias, rows);
  gemmlowp::OutputStageQuantizeDownInt32ByFixedPoint rescale;
  rescale.result_fixedpoint_multiplier = quantization.multiplier;
  rescale.result_shift = quantization.shift;
  rescale.result_offset_after_shift = quantization.output_zero_point;
  const gemmlowp::OutputStageSaturatingCastToUint8 saturate;
  const auto pipeline = std::make_tuple(bias_stage, rescale, saturate);

  if (use_vector_kernels_) {
    // The library adds offsets to the operands, so the zero points go in negated to be subtracted.
    gemmlowp::GemmWithOutputPipeline<uint8_t, uint8_t, BitDepth>(
        &impl_->context, lhs, rhs, &out, -quantization.weight_zero_point,
        -quantization.input_zero_point, pipeline);
    return;
  }
  // This lower-level entry takes offsets per row and per column; VectorDup repeats one value for
  // each.
  const gemmlowp::VectorDup<const int32_t, gemmlowp::VectorShape::Col> lhs_offset(
      -quantization.weight_zero_point, rows);
  const gemmlowp::VectorDup<const int32_t, gemmlowp::VectorShape::Row> rhs_offset(
      -quantization.input_zero_point, columns);
  gemmlowp::SingleThreadGemm<PlainFormat, uint8_t, uint8_t, BitDepth>(
      &impl_->context, PlainKernel(), lhs, rhs, &out, lhs_offset, rhs_offset, pipeline);
}

}  // namespace research_vision
