/*
 * Builds a date model whose weights are computed from rendered glyphs instead of trained, and
 * draws the date fields it can read. DateTemplateDesign renders the twelve characters once with
 * RenderDateText, takes the HoG vector under each and turns these vectors into stage-2 weights.
 * GlyphInk gives a character the same pattern in the template picture and in later fields, so
 * weights and fields agree as long as both use the same layout. DateBundleBytes serializes a
 * finished design, and also the temporary one that supplies the HoG parameters.
 */
#include "ocr/research_vision/testing/date_template_model.h"

#include <cmath>
#include <random>

#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/hog_extractor.h"
#include "ocr/research_vision/model_bundle.h"

namespace research_vision_testing {
namespace {

using research_vision::ClassifierWorkspace;
using research_vision::HogExtractor;
using research_vision::ModelBundle;

constexpr uint8_t kPaper = 40, kInk = 210;
// A pitch of 18 pixels is less than the 20-pixel cell, yet glyphs do not overlap: ink covers cell
// columns 4 to 15, and the next glyph's ink starts at 18 + 4 = 22.
constexpr int kPitchWindows = 9;
const char kCharacters[] = "0123456789./";

const char* const kDateParams =
    "min_line_length: 60\nmin_scale_factor: 0.8\nmax_scale_factor: 1.6\n"
    "scale_factor_step: 0.1\nmin_translation: -20\nmax_translation: 160\ntranslation_step: 1\n"
    "neighbor_scale: 2\nneighbor_translation: 6\ndate_conf_relative_thresh: 0.5\n"
    "expdate_conf_thresh_4digit: 0.1\nexpdate_conf_thresh_6digit: 0.1\n"
    "legal_year_span_past: 6\nlegal_year_bound_past: -1\n"
    "legal_year_bound_future: 2099\nmax_card_duration_year: 5\n"
    "local_max_suppr_range_x_ransac: 4\nlow_points_confidence_ransac: 0.5\n"
    "high_points_confidence_ransac: 0.6\nmin_number_points_ransac: 4\n"
    "fine_grained_char_search_range: 1\n";

// Glyph of character c: 4 x 3 pixel blocks inside a 30 x 20 cell, clear of
// the cell's sides.
bool GlyphInk(int c, int row, int col) {
  if (row < 3 || row >= 27 || col < 4 || col >= 16) return false;
  // Seeding from c on each call makes the pattern depend on the character alone, not on what was
  // drawn before.
  std::mt19937 rng(200 + c);
  bool blocks[6][4];
  for (auto& line : blocks) {
    for (bool& b : line) b = rng() % 2 == 1;
  }
  // Pixel (10, 9) falls in block (7 / 4, 5 / 3) = (1, 1).
  return blocks[(row - 3) / 4][(col - 4) / 3];
}

int ClassOf(char c) { return static_cast<int>(std::string(kCharacters).find(c)); }

}  // namespace

std::vector<uint8_t> RenderDateText(const DateFieldLayout& layout, const std::string& text,
                                    int first_window) {
  const int rows = layout.field.rows, cols = layout.field.cols;
  std::vector<uint8_t> image(static_cast<size_t>(rows) * cols * 3, kPaper);
  const int top = 2 * layout.window_row + 1;
  for (size_t n = 0; n < text.size(); ++n) {
    if (text[n] == ' ') continue;
    const int glyph = ClassOf(text[n]);
    // With first_window 4, character 1 starts at pixel 2 * (4 + 9) + 1 = 27. Nothing is clipped,
    // so the caller must keep the whole text inside the field.
    const int left = 2 * (first_window + kPitchWindows * static_cast<int>(n)) + 1;
    for (int r = 0; r < 30; ++r) {
      for (int c = 0; c < 20; ++c) {
        if (!GlyphInk(glyph, r, c)) continue;
        // Planes follow one another, each stored column by column, hence the factor rows.
        for (int k = 0; k < 3; ++k) image[(k * cols + left + c) * rows + top + r] = kInk;
      }
    }
  }
  return image;
}

std::vector<uint8_t> DateBundleBytes(const CardNumModelDesign& design) {
  return BuildCardNumBundle(design, "params_expdate.txt");
}

// Stage 2 scores sin(s (similarity - c0)) x 10 per character template, the
// background class 0.
CardNumModelDesign DateTemplateDesign(const DateFieldLayout& layout, const std::string& extra) {
  const float s = 1.8f, c0 = 0.5f;
  constexpr int kChars = 12, kClasses = 13, kBottleneck = 16;
  const int rows = layout.field.rows, cols = layout.field.cols;
  CardNumModelDesign design;
  design.num_classes = kClasses;
  // Raw floats keep the templates unrounded. Bit packing would keep only signs and lose the zeros
  // that separate the hidden units.
  design.quantized = false;
  design.bitpacked = false;
  design.dim_bottleneck = kBottleneck;
  design.dim_hidden_2nd = kChars;
  design.foreground_thresh = -10.0f;
  design.extra_params = std::string(kDateParams) + extra;
  const int d = design.FeatureDim();
  CardNumModelDesign probe_design = design;
  FillRandomWeights(&probe_design, 1);
  const std::vector<uint8_t> probe_bytes = DateBundleBytes(probe_design);
  // The weights themselves are not known yet, so a bundle with random ones stands in to configure
  // the extractor and the workspace.
  auto probe = ModelBundle::CreateFromBuffer(probe_bytes.data(), probe_bytes.size());
  probe->LoadParams("params_expdate.txt");
  std::vector<uint8_t> image = RenderDateText(layout, kCharacters, 4);
  HogExtractor hog(layout.field, *probe);
  hog.SetImage(image.data());
  std::vector<float> bins(static_cast<size_t>(rows - 2) * (cols - 2)), mags(bins.size());
  hog.ComputeGradients(bins.data(), mags.data());
  ClassifierWorkspace workspace(d, hog.GetNumCells(), *probe);
  std::vector<std::vector<double>> templates;
  for (int c = 0; c < kChars; ++c) {
    hog.ComputeWindowFeatures(2 * (4 + kPitchWindows * c), 2 * layout.window_row, bins.data(),
                              mags.data(), &workspace);
    std::vector<double> t(workspace.GetFeatures(), workspace.GetFeatures() + d);
    double norm = 0;
    for (double v : t) norm += v * v;
    for (double& v : t) v /= std::sqrt(norm);
    templates.push_back(t);
  }
  std::vector<double> mean(d, 0.0);
  for (const auto& t : templates) {
    for (int i = 0; i < d; ++i) mean[i] += t[i] / kChars;
  }
  design.mean_2nd.assign(mean.begin(), mean.end());
  design.pca_2nd.assign(kBottleneck * d, 0.0f);
  design.hidden_weights_2nd.assign(kChars * kBottleneck, 0.0f);
  design.hidden_bias_2nd.assign(kChars, 0.0f);
  for (int c = 0; c < kChars; ++c) {
    double norm = 0;
    for (int i = 0; i < d; ++i) norm += (templates[c][i] - mean[i]) * (templates[c][i] - mean[i]);
    for (int i = 0; i < d; ++i) {
      // Dividing by the squared length makes row c yield 1 for template c and 0 for the mean
      // vector, once the mean is subtracted.
      design.pca_2nd[c * d + i] = static_cast<float>((templates[c][i] - mean[i]) / norm);
    }
    design.hidden_weights_2nd[c * kBottleneck + c] = s;
    // The quarter turn makes a cosine act as a sine. Similarity 1 scores 10 sin(0.9), about 7.8,
    // similarity 0 about -7.8, and 0.5 scores 0.
    design.hidden_bias_2nd[c] = -s * c0 - 1.5707964f;
  }
  design.output_weights_2nd.assign(kClasses * kChars, 0.0f);
  // Row 12 stays zero, so the last class scores 0 and wins when no similarity exceeds 0.5.
  for (int c = 0; c < kChars; ++c) design.output_weights_2nd[c * kChars + c] = 10.0f;
  design.output_bias_2nd.assign(kClasses, 0.0f);
  design.foreground.assign(d, 0.0f);
  return design;
}

}  // namespace research_vision_testing
