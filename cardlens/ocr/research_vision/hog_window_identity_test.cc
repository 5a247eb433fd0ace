// The HoG features the recognizers compute from the image's votes, against a
// plain pass over each window's pixels (every pixel adding to its four cells
// in turn, the normalisation computing each block's factor where it is used),
// bit for bit, on the fixed held-out number and date fields.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/smoothing.h"

namespace research_vision {
namespace {

struct Geometry {
  const char* fields;  // file in the test data
  PlaneDims dims;
  int32_t window_rows, window_cols;
  float sigma;  // the recognizer's image smoothing
};

constexpr Geometry kNumbers{"numbers.fields.gz", {59, 480, 3}, 30, 20, 0.4f};
constexpr Geometry kDates{"dates.fields.gz", {41, 325, 3}, 20, 15, 0.0f};
// An odd number of cell rows (5): the last block of two cell rows overlaps
// the one before it.
constexpr Geometry kOddCellRows{"dates.fields.gz", {41, 325, 3}, 25, 15, 0.0f};

// The first `count` fields of a set, each a gray plane repeated three times.
std::vector<std::vector<uint8_t>> LoadFields(const Geometry& g, int count) {
  const char* dir = std::getenv("CARDLENS_MODEL_TESTDATA");
  std::vector<std::vector<uint8_t>> fields;
  if (dir == nullptr) return fields;
  gzFile f = gzopen((std::string(dir) + "/" + g.fields).c_str(), "rb");
  if (f == nullptr) return fields;
  const size_t plane = static_cast<size_t>(g.dims.rows) * g.dims.cols;
  std::vector<uint8_t> gray(plane);
  while (static_cast<int>(fields.size()) < count &&
         gzread(f, gray.data(), plane) == static_cast<int>(plane)) {
    std::vector<uint8_t> image;
    for (int k = 0; k < 3; ++k) image.insert(image.end(), gray.begin(), gray.end());
    fields.push_back(std::move(image));
  }
  gzclose(f);
  return fields;
}

std::unique_ptr<ModelBundle> HogBundle(const Geometry& g, std::vector<uint8_t>* bytes) {
  ModelBundleWriter writer;
  writer.AddText("params.txt", "num_orientations: 9\nnum_classes: 11\ndim_bottleneck: 64\n"
                               "dim_hidden_2nd: 1024\ncell_size: 5\nsample_step: 2 2\n"
                               "window_size: " + std::to_string(g.window_rows) + " " +
                                   std::to_string(g.window_cols) + "\n");
  *bytes = writer.Serialize();
  std::unique_ptr<ModelBundle> bundle = ModelBundle::CreateFromBuffer(bytes->data(), bytes->size());
  if (bundle != nullptr && !bundle->LoadParams("params.txt")) bundle.reset();
  return bundle;
}

// The plain pass: every pixel of the window, column by column and down each
// column, adds its two bin weights to the four cells around it.
std::vector<float> ReferenceFeatures(const Geometry& g, const float* bins, const float* magnitudes,
                                     int32_t x0, int32_t y0) {
  constexpr int32_t kCell = 5, kBins = 18, kOrientations = 9;
  const int32_t cells_x = g.window_cols / kCell, cells_y = g.window_rows / kCell;
  const int32_t cells = cells_x * cells_y;
  const int32_t inner_rows = g.dims.rows - 2;
  const float inverse_cell = static_cast<float>(1.0 / kCell);
  auto split = [&](int32_t i, int32_t* cell) {
    const float f = (static_cast<float>(i) + 1.5f) * inverse_cell - 0.5f;
    const float c = std::floor(f);
    *cell = static_cast<int32_t>(c);
    return f - c;
  };
  std::vector<float> histograms(static_cast<size_t>(kBins) * cells, 0.0f);
  for (int32_t i = 0; i < g.window_cols; ++i) {
    int32_t cx;
    const float wx = split(i, &cx);
    for (int32_t j = 0; j < g.window_rows; ++j) {
      int32_t cy;
      const float wy = split(j, &cy);
      const size_t at = static_cast<size_t>(x0 + i) * inner_rows + y0 + j;
      const float v = bins[at], m = magnitudes[at];
      const int32_t b0 = static_cast<int32_t>(v);
      const float w0 = (static_cast<float>(b0 + 1) - v) * m;
      const float w1 = (v - static_cast<float>(b0)) * m;
      float* h0 = histograms.data() + static_cast<size_t>(b0 % kBins) * cells;
      float* h1 = histograms.data() + static_cast<size_t>((b0 + 1) % kBins) * cells;
      const float ax = 1.0f - wx, ay = 1.0f - wy;
      auto add = [&](int32_t x, int32_t y, float spatial) {
        if (x < 0 || y < 0 || x >= cells_x || y >= cells_y) return;
        h0[x * cells_y + y] += w0 * spatial;
        h1[x * cells_y + y] += w1 * spatial;
      };
      add(cx, cy, ax * ay);
      add(cx + 1, cy, wx * ay);
      add(cx, cy + 1, ax * wy);
      add(cx + 1, cy + 1, wx * wy);
    }
  }
  std::vector<float> energies(cells, 0.0f);
  for (int32_t c = 0; c < cells; ++c) {
    for (int32_t o = 0; o < kOrientations; ++o) {
      const float s = histograms[o * cells + c] + histograms[(o + kOrientations) * cells + c];
      energies[c] += s * s;
    }
  }
  auto factor = [&](int32_t bx, int32_t by) {
    const float sum = energies[bx * cells_y + by] + energies[(bx + 1) * cells_y + by] +
                      energies[bx * cells_y + by + 1] + energies[(bx + 1) * cells_y + by + 1];
    return 1.0f / std::sqrt(sum + 0.000001f);
  };
  std::vector<float> features(static_cast<size_t>(kBins + 4) * cells);
  for (int32_t cx = 0; cx < cells_x; ++cx) {
    const int32_t a = cx == cells_x - 1 ? cells_x - 2 : cx, b = cx == 0 ? 0 : cx - 1;
    for (int32_t cy = 0; cy < cells_y; ++cy) {
      const int32_t e = cy == cells_y - 1 ? cells_y - 2 : cy, f = cy == 0 ? 0 : cy - 1;
      const float factors[4] = {factor(a, e), factor(a, f), factor(b, e), factor(b, f)};
      const int32_t cell = cx * cells_y + cy;
      float texture[4] = {0, 0, 0, 0};
      for (int32_t bin = 0; bin < kBins; ++bin) {
        float t[4];
        for (int k = 0; k < 4; ++k) {
          t[k] = std::min(histograms[bin * cells + cell] * factors[k], HogExtractor::kClip);
          texture[k] += t[k];
        }
        features[bin * cells + cell] = 0.5f * (t[0] + t[1] + t[2] + t[3]);
      }
      for (int k = 0; k < 4; ++k) {
        features[(kBins + k) * cells + cell] = texture[k] * HogExtractor::kTextureFactor;
      }
    }
  }
  return features;
}

// Every window of the recognizer's grid on a few fields of each kind, and a
// table of positions off the grid up to the last column and row the field
// has room for, from the votes (one window and several side by side) and
// from the two planes.
TEST(HogWindowIdentityTest, VotesGiveThePlainPassBitForBit) {
  for (const Geometry& g : {kNumbers, kDates, kOddCellRows}) {
    const std::vector<std::vector<uint8_t>> fields = LoadFields(g, 3);
    ASSERT_EQ(fields.size(), 3u) << g.fields;
    std::vector<uint8_t> bytes;
    const std::unique_ptr<ModelBundle> bundle = HogBundle(g, &bytes);
    ASSERT_NE(bundle, nullptr);
    HogExtractor hog(g.dims, *bundle);
    ClassifierWorkspace workspace(hog.GetFeatureDim(), hog.GetNumCells(), *bundle);
    std::unique_ptr<ClassifierWorkspace> group[HogExtractor::kWindowsAtOnce];
    for (auto& w : group) {
      w = std::make_unique<ClassifierWorkspace>(hog.GetFeatureDim(), hog.GetNumCells(), *bundle);
    }
    const int32_t last_x = g.dims.cols - 2 - g.window_cols, last_y = g.dims.rows - 2 - g.window_rows;
    const int32_t off_grid[][2] = {{0, 0},          {last_x, 0},     {0, last_y},
                                   {last_x, last_y}, {1, 1},          {last_x - 1, last_y - 1},
                                   {3, last_y},     {last_x, 5},     {7, 9},
                                   {last_x / 2 + 1, last_y / 2}};
    const size_t interior = static_cast<size_t>(g.dims.rows - 2) * (g.dims.cols - 2);
    std::vector<float> bins(interior), magnitudes(interior);
    std::vector<HogExtractor::GradientVote> votes(interior);
    std::vector<float> scratch(static_cast<size_t>(g.dims.rows) * g.dims.cols);
    int compared = 0;
    for (std::vector<uint8_t> image : fields) {
      SmoothImage(image.data(), g.dims, g.sigma, scratch.data());
      hog.SetImage(image.data());
      hog.ComputeGradients(bins.data(), magnitudes.data());
      hog.ComputeVotes(bins.data(), magnitudes.data(), interior, votes.data());
      std::vector<std::pair<int32_t, int32_t>> windows;
      for (int32_t x = 0; x <= last_x; x += 2) {
        for (int32_t y = 0; y <= last_y; y += 2) windows.emplace_back(x, y);
      }
      for (const auto& p : off_grid) windows.emplace_back(p[0], p[1]);
      // One window at a time from the votes and from the planes, and the
      // windows side by side as the recognizers take them (groups of
      // kWindowsAtOnce and a shorter last group).
      constexpr int32_t kGroup = HogExtractor::kWindowsAtOnce;
      for (size_t first = 0; first < windows.size(); first += kGroup) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(kGroup, windows.size() - first));
        int32_t xs[kGroup], ys[kGroup];
        ClassifierWorkspace* group_workspaces[kGroup];
        for (int32_t w = 0; w < n; ++w) {
          xs[w] = windows[first + w].first;
          ys[w] = windows[first + w].second;
          group_workspaces[w] = group[w].get();
        }
        hog.ComputeWindowFeatures(xs, ys, n, votes.data(), group_workspaces);
        for (int32_t w = 0; w < n; ++w) {
          const int32_t x = xs[w], y = ys[w];
          const std::vector<float> reference =
              ReferenceFeatures(g, bins.data(), magnitudes.data(), x, y);
          for (int way = 0; way < 3; ++way) {
            if (way == 1) {
              hog.ComputeWindowFeatures(x, y, bins.data(), magnitudes.data(), &workspace);
            } else if (way == 2) {
              hog.ComputeWindowFeatures(x, y, votes.data(), &workspace);
            }
            const float* features = way == 0 ? group[w]->GetFeatures() : workspace.GetFeatures();
            for (int32_t k = 0; k < hog.GetFeatureDim(); ++k) {
              ASSERT_EQ(std::memcmp(&features[k], &reference[k], sizeof(float)), 0)
                  << g.fields << " " << g.window_rows << "x" << g.window_cols << " window " << x
                  << "," << y << " value " << k << " way " << way;
            }
          }
          ++compared;
        }
      }
    }
    // The grid and the table on each field, so that no window was skipped.
    EXPECT_EQ(compared, 3 * ((last_x / 2 + 1) * (last_y / 2 + 1) + 10)) << g.fields;
  }
}

}  // namespace
}  // namespace research_vision
