// Computes the classifier's HoG vectors of chosen windows of field images,
// with the library's own smoothing and HoG code, so that a trainer sees the
// very features the recognizers compute.
//
//   cardlens_hog_features ROWS COLS SIGMA WINDOW_ROWS WINDOW_COLS FIELDS WINDOWS OUT
//
// FIELDS: field images of ROWS x COLS x 3 bytes each, planar and
// column-major, one after the other. WINDOWS: int32 triples (field index,
// window column, window row), ordered by field, in the window grid of a
// model with windows of WINDOW_ROWS x WINDOW_COLS pixels, step 2, cells of 5
// and 9 orientations. OUT: the feature vectors (22 float32 per cell), in the
// order of WINDOWS. SIGMA: the image smoothing before the gradients (0.4 for
// numbers; 0 for dates, which are not smoothed).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "models/tools/read_file.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/smoothing.h"

namespace {

std::string HogParams(int window_rows, int window_cols) {
  return "num_orientations: 9\nnum_classes: 11\ndim_bottleneck: 64\ndim_hidden_2nd: 1024\n"
         "cell_size: 5\nsample_step: 2 2\nwindow_size: " +
         std::to_string(window_rows) + " " + std::to_string(window_cols) + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s ROWS COLS SIGMA WINDOW_ROWS WINDOW_COLS FIELDS WINDOWS OUT\n",
                 argv[0]);
    return 2;
  }
  const research_vision::PlaneDims dims{std::atoi(argv[1]), std::atoi(argv[2]), 3};
  const float sigma = static_cast<float>(std::atof(argv[3]));
  const int window_rows = std::atoi(argv[4]), window_cols = std::atoi(argv[5]);
  const size_t field_bytes = static_cast<size_t>(dims.rows) * dims.cols * dims.planes;
  std::vector<uint8_t> fields = cardlens_models::ReadFile(argv[6]);
  const std::vector<uint8_t> window_bytes = cardlens_models::ReadFile(argv[7]);
  if (window_rows < 10 || window_cols < 10 || dims.rows < window_rows + 2 ||
      dims.cols < window_cols + 2 || fields.empty() || fields.size() % field_bytes != 0 ||
      window_bytes.size() % 12 != 0) {
    std::fprintf(stderr, "bad field or window file sizes\n");
    return 1;
  }
  const size_t num_fields = fields.size() / field_bytes;
  std::vector<int32_t> windows(window_bytes.size() / 4);
  std::memcpy(windows.data(), window_bytes.data(), window_bytes.size());

  research_vision::ModelBundleWriter writer;
  writer.AddText("params", HogParams(window_rows, window_cols));
  const std::vector<uint8_t> bundle_bytes = writer.Serialize();
  std::unique_ptr<research_vision::ModelBundle> bundle =
      research_vision::ModelBundle::CreateFromBuffer(bundle_bytes.data(), bundle_bytes.size());
  if (bundle == nullptr || !bundle->LoadParams("params")) return 1;
  research_vision::HogExtractor hog(dims, *bundle);
  research_vision::ClassifierWorkspace workspace(hog.GetFeatureDim(), hog.GetNumCells(), *bundle);
  const size_t interior = static_cast<size_t>(dims.rows - 2) * (dims.cols - 2);
  std::vector<float> bins(interior), magnitudes(interior);
  std::vector<float> scratch(static_cast<size_t>(dims.rows) * dims.cols);
  const int32_t grid_cols = (dims.cols - 2 - hog.GetWindowWidth() + hog.GetStepX()) / hog.GetStepX();
  const int32_t grid_rows = (dims.rows - 2 - hog.GetWindowHeight() + hog.GetStepY()) / hog.GetStepY();

  FILE* out = std::fopen(argv[8], "wb");
  if (out == nullptr) return 1;
  int64_t current = -1;
  for (size_t w = 0; w + 2 < windows.size(); w += 3) {
    const int32_t field = windows[w], i = windows[w + 1], j = windows[w + 2];
    if (field < 0 || static_cast<size_t>(field) >= num_fields || i < 0 || i >= grid_cols ||
        j < 0 || j >= grid_rows) {
      std::fprintf(stderr, "window %zu out of range\n", w / 3);
      std::fclose(out);
      return 1;
    }
    if (field < current) {
      std::fprintf(stderr, "windows must be ordered by field\n");
      std::fclose(out);
      return 1;
    }
    if (field != current) {
      uint8_t* image = fields.data() + static_cast<size_t>(field) * field_bytes;
      if (sigma > 0) research_vision::SmoothImage(image, dims, sigma, scratch.data());
      hog.SetImage(image);
      hog.ComputeGradients(bins.data(), magnitudes.data());
      current = field;
    }
    hog.ComputeWindowFeatures(i * hog.GetStepX(), j * hog.GetStepY(), bins.data(),
                              magnitudes.data(), &workspace);
    std::fwrite(workspace.GetFeatures(), sizeof(float), static_cast<size_t>(hog.GetFeatureDim()), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
