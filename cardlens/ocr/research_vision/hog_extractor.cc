#include "ocr/research_vision/hog_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/cpu_capabilities.h"
#include "ocr/research_vision/lane_vectors.h"
#include "ocr/research_vision/model_bundle.h"

namespace research_vision {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr double kInversePi = 0.3183098861837907;
constexpr float kEnergyEpsilon = 0.000001f;

// The normalisation works on four cells at a time in compiler vectors (IEEE
// single precision in each lane, the scalar code's operations in its order,
// so the same bits) and on the remaining cells one by one.

template <typename V>
struct Lanes;

template <>
struct Lanes<float> {
  static float Zero() { return 0.0f; }
  static float Load(const float* p) { return *p; }
  static void Store(float* p, float v) { *p = v; }
  static float MinWithClip(float v) { return std::min(v, HogExtractor::kClip); }
};

template <>
struct Lanes<Float4> {
  static Float4 Zero() { return Float4{0, 0, 0, 0}; }
  static Float4 Load(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
  }
  static void Store(float* p, Float4 v) { std::memcpy(p, &v, sizeof(v)); }
  // std::min(v, clip) in each lane: the clip where it is less than v.
  static Float4 MinWithClip(Float4 v) {
    const Float4 clip = Float4{0, 0, 0, 0} + HogExtractor::kClip;
    const Int4 take_clip = clip < v;
    Int4 v_bits, clip_bits;
    std::memcpy(&v_bits, &v, sizeof(v));
    std::memcpy(&clip_bits, &clip, sizeof(clip));
    const Int4 bits = (clip_bits & take_clip) | (v_bits & ~take_clip);
    Float4 out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
  }
};

// f(lanes, c) for cells c = first, first + 1, ... in groups of four (lanes a
// Float4), then one at a time (lanes a float).
template <typename F>
void ForEachCellLanes(int32_t first, int32_t cells, F f) {
  int32_t c = first;
  for (; c + 4 <= cells; c += 4) f(Float4{}, c);
  for (; c < cells; ++c) f(0.0f, c);
}

#if defined(__x86_64__) || defined(__i386__)
// The normalisation's two passes over the cells eight at a time in AVX
// registers, for cells 0 .. end - 1 (end a multiple of 8): the lane
// operations of the Float4 code, in its order (_mm256_min_ps(clip, v) is
// clip < v ? clip : v, std::min(v, clip) lane by lane).
__attribute__((target("avx"))) void CellEnergiesAvx(const float* histograms, int32_t cells,
                                                    int32_t n, int32_t end, float* energies) {
  for (int32_t c = 0; c < end; c += 8) {
    __m256 energy = _mm256_setzero_ps();
    for (int32_t o = 0; o < n; ++o) {
      const __m256 unsigned_strength =
          _mm256_add_ps(_mm256_loadu_ps(histograms + static_cast<size_t>(o) * cells + c),
                        _mm256_loadu_ps(histograms + static_cast<size_t>(o + n) * cells + c));
      energy = _mm256_add_ps(energy, _mm256_mul_ps(unsigned_strength, unsigned_strength));
    }
    _mm256_storeu_ps(energies + c, _mm256_add_ps(_mm256_loadu_ps(energies + c), energy));
  }
}

__attribute__((target("avx"))) void CellFeaturesAvx(const float* histograms,
                                                    const float* cell_factors, int32_t cells,
                                                    int32_t num_bins, float texture_factor,
                                                    int32_t end, float* features) {
  const __m256 clip = _mm256_set1_ps(HogExtractor::kClip);
  const __m256 half = _mm256_set1_ps(0.5f);
  for (int32_t c = 0; c < end; c += 8) {
    __m256 factors[4], texture[4];
    for (int k = 0; k < 4; ++k) {
      factors[k] = _mm256_loadu_ps(cell_factors + k * cells + c);
      texture[k] = _mm256_setzero_ps();
    }
    for (int32_t bin = 0; bin < num_bins; ++bin) {
      const __m256 h = _mm256_loadu_ps(histograms + static_cast<size_t>(bin) * cells + c);
      __m256 t[4];
      for (int k = 0; k < 4; ++k) {
        t[k] = _mm256_min_ps(clip, _mm256_mul_ps(h, factors[k]));
        texture[k] = _mm256_add_ps(texture[k], t[k]);
      }
      const __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t[0], t[1]), t[2]), t[3]);
      _mm256_storeu_ps(features + static_cast<size_t>(bin) * cells + c, _mm256_mul_ps(half, sum));
    }
    for (int k = 0; k < 4; ++k) {
      _mm256_storeu_ps(features + static_cast<size_t>(num_bins + k) * cells + c,
                       _mm256_mul_ps(texture[k], _mm256_set1_ps(texture_factor)));
    }
  }
}
#endif

}  // namespace

HogExtractor::HogExtractor(const PlaneDims& dims, const ModelBundle& bundle)
    : rows_(dims.rows), cols_(dims.cols), channels_(dims.planes) {
  CpuCapabilities capabilities;
  GetCpuCapabilities(&capabilities);
  use_avx_ = capabilities.use_avx;
  bin_memo_.assign(size_t{1} << kBinMemoBits, BinMemo{-1, 0.0f});
  const ModelParams& p = bundle.params();
  num_orientations_ = p.num_orientations;
  window_width_ = p.window_size[1];
  window_height_ = p.window_size[0];
  step_x_ = p.sample_step[1];
  step_y_ = p.sample_step[0];
  cell_size_ = p.cell_size;
  cells_x_ = cell_size_ > 0 ? window_width_ / cell_size_ : 0;
  cells_y_ = cell_size_ > 0 ? window_height_ / cell_size_ : 0;
  features_per_cell_ = 4 + 2 * num_orientations_;
  feature_dim_ = cells_x_ * features_per_cell_ * cells_y_;

  if (cell_size_ <= 0) return;
  // Where each window column and row falls between cell centres, in float
  // with the reciprocal of the cell size formed in double.
  const float inverse_cell = static_cast<float>(1.0 / cell_size_);
  auto split = [inverse_cell](int32_t i) {
    const float f = (static_cast<float>(i) + 1.5f) * inverse_cell - 0.5f;
    const float cell = std::floor(f);
    return CellSplit{static_cast<int32_t>(cell), f - cell};
  };
  for (int32_t i = 0; i < std::max(window_width_, 0); ++i) column_split_.push_back(split(i));
  for (int32_t j = 0; j < std::max(window_height_, 0); ++j) row_split_.push_back(split(j));

  // A vote with a zero spatial weight adds +0 to a sum of non-negative
  // finite terms, which changes no bit of it: such shares are left out.
  auto shares = [](const std::vector<CellSplit>& splits, int32_t cells, int32_t position) {
    const CellSplit s = splits[position];
    std::vector<CellShare> out;
    if (s.cell >= 0 && s.cell < cells && 1.0f - s.weight != 0.0f) {
      out.push_back(CellShare{s.cell, 1.0f - s.weight});
    }
    if (s.cell + 1 >= 0 && s.cell + 1 < cells && s.weight != 0.0f) {
      out.push_back(CellShare{s.cell + 1, s.weight});
    }
    return out;
  };
  std::vector<std::vector<CellShare>> row_shares(std::max(window_height_, 0));
  for (int32_t j = 0; j < std::max(window_height_, 0); ++j) {
    row_shares[j] = shares(row_split_, cells_y_, j);
  }
  std::vector<std::vector<CellShare>> column_shares(std::max(window_width_, 0));
  for (int32_t i = 0; i < std::max(window_width_, 0); ++i) {
    column_shares[i] = shares(column_split_, cells_x_, i);
  }
  // Column-major over the window: each pixel's cells with the products of
  // their column and row weights.
  share_begin_.push_back(0);
  for (int32_t i = 0; i < std::max(window_width_, 0); ++i) {
    for (int32_t j = 0; j < std::max(window_height_, 0); ++j) {
      for (const CellShare& column : column_shares[i]) {
        for (const CellShare& row : row_shares[j]) {
          pixel_shares_.push_back(
              PixelShare{column.cell * cells_y_ + row.cell, column.weight * row.weight});
        }
      }
      share_begin_.push_back(static_cast<int32_t>(pixel_shares_.size()));
    }
  }
#if defined(__SSE2__)
  if (cells_y_ >= 2) BuildPairTiles(column_shares, row_shares);
#endif
}

#if defined(__SSE2__)
void HogExtractor::BuildPairTiles(const std::vector<std::vector<CellShare>>& column_shares,
                                  const std::vector<std::vector<CellShare>>& row_shares) {
  // The weights by blocks of two cell rows (0-1, 2-3, ...; the last block of
  // an odd count is the last two rows), so that every update of a histogram
  // value is the same aligned 64-bit access as the ones before it. A row
  // whose cell rows fall into two blocks takes a pair in each, with a zero
  // weight for the row it does not reach.
  auto block_of = [this](int32_t row) { return std::min(row - row % 2, cells_y_ - 2); };
  struct Pair {
    int32_t column, row;
    PairWeights weights;
  };
  // The pairs of each tile (cell column x cells_y_ + block) in pixel order.
  std::vector<std::vector<Pair>> pairs(static_cast<size_t>(cells_x_) * cells_y_);
  for (int32_t i = 0; i < window_width_; ++i) {
    for (int32_t j = 0; j < window_height_; ++j) {
      for (const CellShare& column : column_shares[i]) {
        for (size_t k = 0; k < row_shares[j].size(); ++k) {
          const CellShare& row = row_shares[j][k];
          const int32_t block = block_of(row.cell);
          float weights[2] = {0.0f, 0.0f};
          weights[row.cell - block] = column.weight * row.weight;
          // The next cell row in the same block joins this pair.
          if (k + 1 < row_shares[j].size() && block_of(row_shares[j][k + 1].cell) == block) {
            const CellShare& next = row_shares[j][++k];
            weights[next.cell - block] = column.weight * next.weight;
          }
          pairs[column.cell * cells_y_ + block].push_back(
              Pair{i, j, PairWeights{{weights[0], weights[1], weights[0], weights[1]}}});
        }
      }
    }
  }
  // Each tile is the bounding rectangle of its pixels; a pixel of the
  // rectangle that reaches neither cell keeps the weights 0 (it adds +0).
  for (size_t cell = 0; cell < pairs.size(); ++cell) {
    const std::vector<Pair>& tile_pairs = pairs[cell];
    if (tile_pairs.empty()) continue;
    PairTile tile{static_cast<int32_t>(cell), window_width_, 0, window_height_, 0,
                  static_cast<int32_t>(tile_weights_.size())};
    int32_t last_column = -1, last_row = -1;
    for (const Pair& p : tile_pairs) {
      tile.first_column = std::min(tile.first_column, p.column);
      tile.first_row = std::min(tile.first_row, p.row);
      last_column = std::max(last_column, p.column);
      last_row = std::max(last_row, p.row);
    }
    tile.columns = last_column - tile.first_column + 1;
    tile.rows = last_row - tile.first_row + 1;
    tile_weights_.resize(tile_weights_.size() + static_cast<size_t>(tile.columns) * tile.rows,
                         PairWeights{{0.0f, 0.0f, 0.0f, 0.0f}});
    for (const Pair& p : tile_pairs) {
      const size_t at = static_cast<size_t>(p.column - tile.first_column) * tile.rows +
                        (p.row - tile.first_row);
      tile_weights_[tile.first_weight + at] = p.weights;
    }
    pair_tiles_.push_back(tile);
  }
}
#endif

float HogExtractor::BinValue(float dx, float dy, float bin_factor) const {
  // Differences of 8-bit samples: integers in [-255, 255], exact in float.
  const int32_t key = (static_cast<int32_t>(dx) + 255) * 511 + (static_cast<int32_t>(dy) + 255);
  BinMemo& memo = bin_memo_[(static_cast<uint32_t>(key) * 2654435761u) >> (32 - kBinMemoBits)];
  if (memo.key == key) return memo.value;
  float angle = std::atan2(dy, dx);
  if (angle < 0.0f) angle += kTwoPi;
  memo = BinMemo{key, angle * bin_factor + 0.5f};
  return memo.value;
}

void HogExtractor::ComputeGradients(float* bins, float* magnitudes) const {
  const int32_t inner_rows = rows_ - 2;
  const size_t plane = static_cast<size_t>(rows_) * cols_;
  const float bin_factor = static_cast<float>(num_orientations_ * kInversePi);
  for (int32_t x = 1; x <= cols_ - 2; ++x) {
    for (int32_t y = 1; y <= rows_ - 2; ++y) {
      float best = 0.0f, best_dx = 0.0f, best_dy = 0.0f;
      for (int32_t k = 0; k < channels_; ++k) {
        const uint8_t* c = image_ + k * plane;
        const float dy = static_cast<float>(c[static_cast<size_t>(x) * rows_ + y + 1]) -
                         static_cast<float>(c[static_cast<size_t>(x) * rows_ + y - 1]);
        const float dx = static_cast<float>(c[static_cast<size_t>(x + 1) * rows_ + y]) -
                         static_cast<float>(c[static_cast<size_t>(x - 1) * rows_ + y]);
        const float squared = dx * dx + dy * dy;
        if (squared > best) {
          best = squared;
          best_dx = dx;
          best_dy = dy;
        }
      }
      const size_t out = static_cast<size_t>(x - 1) * inner_rows + (y - 1);
      if (best == 0.0f) {
        magnitudes[out] = 0.0f;
        bins[out] = 0.0f;
        continue;
      }
      magnitudes[out] = std::sqrt(best);
      bins[out] = BinValue(best_dx, best_dy, bin_factor);
    }
  }
}

void HogExtractor::ComputeVotes(const float* bins, const float* magnitudes, size_t count,
                                GradientVote* votes) const {
  const int32_t num_bins = 2 * num_orientations_;
  const int32_t cells = cells_x_ * cells_y_;
  for (size_t k = 0; k < count; ++k) {
    const float v = bins[k];
    const float m = magnitudes[k];
    const int32_t b0 = static_cast<int32_t>(v);
    const int32_t b1 = b0 + 1;
    votes[k].near_weight = (static_cast<float>(b0 + 1) - v) * m;
    votes[k].far_weight = (v - static_cast<float>(b0)) * m;
    votes[k].near_offset = (b0 % num_bins) * cells;
    votes[k].far_offset = (b1 % num_bins) * cells;
  }
}

// Each histogram value is its votes' sum in the order of the pixels, column
// by column and down each column, as a plain pass over the window adds them.
// B windows go side by side: their sums are independent, so the additions of
// one need not wait for those of another.
template <int B>
void HogExtractor::AccumulateWindows(const GradientVote* const* firsts, size_t column_stride,
                                     float* const* histograms) const {
  const int32_t* begin = share_begin_.data();
  const PixelShare* shares = pixel_shares_.data();
  for (int32_t i = 0; i < window_width_; ++i) {
    const size_t column = static_cast<size_t>(i) * column_stride;
    for (int32_t j = 0; j < window_height_; ++j, ++begin) {
      GradientVote votes[B];
      float* near[B];
      float* far[B];
      for (int w = 0; w < B; ++w) {
        votes[w] = firsts[w][column + j];
        near[w] = histograms[w] + votes[w].near_offset;
        far[w] = histograms[w] + votes[w].far_offset;
      }
      for (int32_t k = begin[0]; k < begin[1]; ++k) {
        const PixelShare share = shares[k];
        for (int w = 0; w < B; ++w) {
          near[w][share.cell] += votes[w].near_weight * share.spatial;
          far[w][share.cell] += votes[w].far_weight * share.spatial;
        }
      }
    }
  }
}

#if defined(__SSE2__)
// The same sums as AccumulateWindows, each histogram value adding its votes
// in the same pixel order: a tile holds every update of its values, in pixel
// order. One register holds a pixel's near-bin weight twice and its far-bin
// weight twice, against a pair's two spatial weights twice: one multiply
// gives the four products (the same roundings of the same operands; the zero
// weights add +0), one add updates the two cells in both bins.
template <int B>
void HogExtractor::AccumulateTiles(const GradientVote* const* firsts, size_t column_stride,
                                   float* const* histograms) const {
  static_assert(sizeof(GradientVote) == 16, "a vote is one register");
  // x86 is little-endian: the low half of the offsets' 64 bits is the near one.
  static_assert(offsetof(GradientVote, far_offset) == offsetof(GradientVote, near_offset) + 4,
                "the offsets side by side");
  // The 64-bit accesses may alias anything: what the loops read besides the
  // votes and weights is held in locals, so that no store makes it reload.
  const GradientVote* window_votes[B];
  for (int w = 0; w < B; ++w) window_votes[w] = firsts[w];
  for (const PairTile& tile : pair_tiles_) {
    const PairWeights* weights = tile_weights_.data() + tile.first_weight;
    float* cells[B];
    for (int w = 0; w < B; ++w) cells[w] = histograms[w] + tile.cell;
    const int32_t columns = tile.columns;
    const int32_t rows = tile.rows;
    for (int32_t i = 0; i < columns; ++i) {
      const size_t column =
          static_cast<size_t>(tile.first_column + i) * column_stride + tile.first_row;
      for (int32_t j = 0; j < rows; ++j, ++weights) {
        const __m128 spatial = _mm_loadu_ps(weights->spatial);
        for (int w = 0; w < B; ++w) {
          const GradientVote* vote = window_votes[w] + column + j;
          const __m128 v = _mm_loadu_ps(&vote->near_weight);
          // Both offsets in one load: the memory accesses, not the
          // arithmetic, bound this loop.
          uint64_t offsets;
          std::memcpy(&offsets, &vote->near_offset, sizeof(offsets));
          __m64* n = reinterpret_cast<__m64*>(cells[w] + static_cast<int32_t>(offsets));
          __m64* f = reinterpret_cast<__m64*>(cells[w] + static_cast<int32_t>(offsets >> 32));
          const __m128 sums =
              _mm_add_ps(_mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), n), f),
                         _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 0, 0)), spatial));
          _mm_storel_pi(n, sums);
          _mm_storeh_pi(f, sums);
        }
      }
    }
  }
}
#endif

template <int B>
void HogExtractor::Accumulate(const GradientVote* const* firsts, size_t column_stride,
                              float* const* histograms) const {
#if defined(__SSE2__)
  if (cells_y_ >= 2) {
    AccumulateTiles<B>(firsts, column_stride, histograms);
    return;
  }
#endif
  AccumulateWindows<B>(firsts, column_stride, histograms);
}

void HogExtractor::ComputeCellHistograms(int32_t x0, int32_t y0, const GradientVote* votes,
                                         float* histograms) const {
  const size_t inner_rows = static_cast<size_t>(rows_ - 2);
  const GradientVote* first = votes + static_cast<size_t>(x0) * inner_rows + y0;
  Accumulate<1>(&first, inner_rows, &histograms);
}

void HogExtractor::ComputeCellHistograms(int32_t x0, int32_t y0, const float* bins,
                                         const float* magnitudes, float* histograms) const {
  const size_t inner_rows = static_cast<size_t>(rows_ - 2);
  const size_t height = static_cast<size_t>(window_height_);
  std::vector<GradientVote> votes(static_cast<size_t>(window_width_) * height);
  for (int32_t i = 0; i < window_width_; ++i) {
    const size_t column = static_cast<size_t>(x0 + i) * inner_rows + y0;
    ComputeVotes(bins + column, magnitudes + column, height, votes.data() + i * height);
  }
  const GradientVote* first = votes.data();
  Accumulate<1>(&first, height, &histograms);
}

void HogExtractor::NormalizeCells(const float* histograms, float* energies, float* block_factors,
                                  float* features) const {
  const int32_t n = num_orientations_;
  const int32_t num_bins = 2 * n;
  const int32_t cells = cells_x_ * cells_y_;
  // The cells that AVX takes eight at a time; the rest four or one at a time.
  int32_t wide = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (use_avx_) {
    wide = cells / 8 * 8;
    CellEnergiesAvx(histograms, cells, n, wide, energies);
  }
#endif
  ForEachCellLanes(wide, cells, [&](auto lanes, int32_t c) {
    using V = decltype(lanes);
    V energy = Lanes<V>::Zero();
    for (int32_t o = 0; o < n; ++o) {
      const V unsigned_strength = Lanes<V>::Load(histograms + static_cast<size_t>(o) * cells + c) +
                                  Lanes<V>::Load(histograms + static_cast<size_t>(o + n) * cells + c);
      energy += unsigned_strength * unsigned_strength;
    }
    Lanes<V>::Store(energies + c, Lanes<V>::Load(energies + c) + energy);
  });
  // Each block of 2 x 2 cells serves up to four cells; its factor is
  // computed once, and each cell's four factors are laid out by cell.
  const int32_t blocks_y = cells_y_ - 1;
  float* blocks = block_factors;
  float* cell_factors = block_factors + cells;
  for (int32_t bx = 0; bx < cells_x_ - 1; ++bx) {
    for (int32_t by = 0; by < blocks_y; ++by) {
      const float sum = energies[bx * cells_y_ + by] + energies[(bx + 1) * cells_y_ + by] +
                        energies[bx * cells_y_ + by + 1] + energies[(bx + 1) * cells_y_ + by + 1];
      blocks[bx * blocks_y + by] = 1.0f / std::sqrt(sum + kEnergyEpsilon);
    }
  }
  for (int32_t cx = 0; cx < cells_x_; ++cx) {
    const int32_t a = cx == cells_x_ - 1 ? cells_x_ - 2 : cx;
    const int32_t b = cx == 0 ? 0 : cx - 1;
    for (int32_t cy = 0; cy < cells_y_; ++cy) {
      const int32_t e = cy == cells_y_ - 1 ? cells_y_ - 2 : cy;
      const int32_t f = cy == 0 ? 0 : cy - 1;
      const int32_t cell = cx * cells_y_ + cy;
      cell_factors[cell] = blocks[a * blocks_y + e];
      cell_factors[cells + cell] = blocks[a * blocks_y + f];
      cell_factors[2 * cells + cell] = blocks[b * blocks_y + e];
      cell_factors[3 * cells + cell] = blocks[b * blocks_y + f];
    }
  }
  const float texture_factor = texture_factor_;
#if defined(__x86_64__) || defined(__i386__)
  if (use_avx_) {
    CellFeaturesAvx(histograms, cell_factors, cells, num_bins, texture_factor, wide, features);
  }
#endif
  ForEachCellLanes(wide, cells, [&](auto lanes, int32_t c) {
    using V = decltype(lanes);
    V factors[4], texture[4];
    for (int k = 0; k < 4; ++k) {
      factors[k] = Lanes<V>::Load(cell_factors + k * cells + c);
      texture[k] = Lanes<V>::Zero();
    }
    for (int32_t bin = 0; bin < num_bins; ++bin) {
      const V h = Lanes<V>::Load(histograms + static_cast<size_t>(bin) * cells + c);
      V t[4];
      for (int k = 0; k < 4; ++k) {
        t[k] = Lanes<V>::MinWithClip(h * factors[k]);
        texture[k] += t[k];
      }
      Lanes<V>::Store(features + static_cast<size_t>(bin) * cells + c,
                      0.5f * (t[0] + t[1] + t[2] + t[3]));
    }
    for (int k = 0; k < 4; ++k) {
      Lanes<V>::Store(features + static_cast<size_t>(num_bins + k) * cells + c,
                      texture[k] * texture_factor);
    }
  });
}

void HogExtractor::ComputeWindowFeatures(int32_t x0, int32_t y0, const GradientVote* votes,
                                         ClassifierWorkspace* workspace) const {
  ComputeWindowFeatures(&x0, &y0, 1, votes, &workspace);
}

void HogExtractor::ComputeWindowFeatures(const int32_t* x0s, const int32_t* y0s, int32_t count,
                                         const GradientVote* votes,
                                         ClassifierWorkspace* const* workspaces) const {
  const size_t inner_rows = static_cast<size_t>(rows_ - 2);
  const GradientVote* firsts[kWindowsAtOnce];
  float* histograms[kWindowsAtOnce];
  for (int32_t w = 0; w < count;) {
    const int32_t n = count - w >= kWindowsAtOnce ? kWindowsAtOnce : 1;
    for (int32_t k = 0; k < n; ++k) {
      workspaces[w + k]->ClearHistograms();
      workspaces[w + k]->ClearEnergies();
      firsts[k] = votes + static_cast<size_t>(x0s[w + k]) * inner_rows + y0s[w + k];
      histograms[k] = workspaces[w + k]->GetHistograms();
    }
    if (n == kWindowsAtOnce) {
      Accumulate<kWindowsAtOnce>(firsts, inner_rows, histograms);
    } else {
      Accumulate<1>(firsts, inner_rows, histograms);
    }
    for (int32_t k = 0; k < n; ++k) {
      ClassifierWorkspace* workspace = workspaces[w + k];
      NormalizeCells(workspace->GetHistograms(), workspace->GetEnergies(),
                     workspace->GetBlockFactors(), workspace->GetFeatures());
    }
    w += n;
  }
}

void HogExtractor::ComputeWindowFeatures(int32_t x0, int32_t y0, const float* bins,
                                         const float* magnitudes,
                                         ClassifierWorkspace* workspace) const {
  workspace->ClearHistograms();
  workspace->ClearEnergies();
  ComputeCellHistograms(x0, y0, bins, magnitudes, workspace->GetHistograms());
  NormalizeCells(workspace->GetHistograms(), workspace->GetEnergies(),
                 workspace->GetBlockFactors(), workspace->GetFeatures());
}

}  // namespace research_vision
