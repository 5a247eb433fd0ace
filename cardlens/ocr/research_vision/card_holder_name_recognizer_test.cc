#include "ocr/research_vision/card_holder_name_recognizer.h"

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/name_cnn.h"
#include "ocr/research_vision/testing/name_models.h"
#include "velmora/testing/cpu_control.h"

namespace research_vision {
namespace {

using research_vision_testing::BuildNameBundle;
using research_vision_testing::NameModelDesign;
using research_vision_testing::RenderNameField;

constexpr PlaneDims kField{63, 375, 3};

// The bundle bytes outlive the recognizer that indexes them.
struct Reader {
  Reader(std::vector<uint8_t> bundle_bytes, int32_t level, PlaneDims dims = kField)
      : bytes(std::move(bundle_bytes)),
        recognizer(ModelBundle::CreateFromBuffer(bytes.data(), bytes.size()), dims, level) {}
  std::vector<uint8_t> bytes;
  CardHolderNameRecognizer recognizer;
};

NameModelDesign GlyphDesign() {
  NameModelDesign design;
  design.lm_names = {"KALO MERIDE", "ABCD"};
  return design;
}

class CardHolderNameRecognizerTest : public ::testing::Test {
 protected:
  void TearDown() override { VCpuTesting_reset(); }
};

TEST_F(CardHolderNameRecognizerTest, ReadsRenderedNamesEndToEnd) {
  struct Case {
    const char* rendered;
    const char* expected_name;
    int32_t code;
    const char* recognized;
    const char* matched;
    int32_t match_code;
  };
  const Case cases[] = {
      {"KALO MERIDE", "", 1, "KALO MERIDE", "", -1},
      // A trailing one-letter word is not part of the name.
      {"KALO MERIDE A", "", 1, "KALO MERIDE", "", -1},
      // Two empty slots are filled with two blanks, which become one.
      {"KALO  MERIDE", "", 1, "KALO MERIDE", "", -1},
      // Past a gap of three slots the position search stops.
      {"KALO MERIDE    CAB", "", 1, "KALO MERIDE", "", -1},
      {"ABCD", "", 1, "ABCD", "", -1},
      {"AB C", "", CardHolderNameRecognizer::kNotDecoded, "", "", -1},
      {"KALO MERID", "KALO MERIDE", 1, "KALO MERIDE", "KALO MERID", 1},
      {"KALO MERIDE", "KALO MERIDE", 1, "KALO MERIDE", "KALO MERIDE", 0},
      // Nothing on the card: no text line.
      {"", "", CardHolderNameRecognizer::kNoTextLine, "", "", -1},
  };
  Reader reader(BuildNameBundle(GlyphDesign()), CardHolderNameRecognizer::kLevelNetwork);
  ASSERT_TRUE(reader.recognizer.IsModelValid());
  for (const Case& c : cases) {
    // One recognizer per read, as the entry point does, except that a
    // later read reuses it: its per-line values must not linger.
    CardHolderNameRecognizer& r = reader.recognizer;
    r.set_expected_name(c.expected_name);
    const std::vector<uint8_t> image = RenderNameField(c.rendered);
    EXPECT_EQ(r.Recognize(image.data()), c.code) << c.rendered;
    const NameHypothesis& name = r.result().name();
    EXPECT_EQ(name.recognized_name, c.recognized) << c.rendered;
    if (c.code != 1) {
      EXPECT_EQ(r.result().name_score, -FLT_MAX);
      continue;
    }
    EXPECT_EQ(name.matched_name, c.matched) << c.rendered;
    EXPECT_EQ(name.match_code, c.match_code) << c.rendered;
    EXPECT_EQ(r.best_line_index(), 0);
    // Each glyph is read with high confidence, each blank too.
    EXPECT_GT(r.result().GetMinCharConfidence(), -0.2f) << c.rendered;
    EXPECT_GT(r.result().GetMeanCharConfidence(), -0.2f) << c.rendered;
    const float expected_score = 1 * r.result().GetMeanCharConfidence() +
                                 1 * r.result().GetMinCharConfidence() +
                                 0.5f * name.decoding_score + 2;
    EXPECT_FLOAT_EQ(r.result().name_score, expected_score) << c.rendered;
  }
}

TEST_F(CardHolderNameRecognizerTest, FindsOneTextLineThroughTheGlyphs) {
  Reader reader(BuildNameBundle(GlyphDesign()), CardHolderNameRecognizer::kLevelNetwork);
  const std::vector<uint8_t> image = RenderNameField("KALO MERIDE");
  ASSERT_EQ(reader.recognizer.Recognize(image.data()), 1);
  ASSERT_EQ(reader.recognizer.candidate_lines().size(), 1u);
  const FittedLine& line = reader.recognizer.candidate_lines()[0];
  EXPECT_NEAR(line.EvaluateAt(0), 8.0f, 1e-4);
  EXPECT_NEAR(line.EvaluateAt(176), 8.0f, 1e-4);
  EXPECT_EQ(line.points.size(), 2u * 177);
  // Glyph centres at grid columns 6 + 9 s; the empty slot 4 is filled in.
  std::vector<int32_t> centres;
  for (int32_t s = 0; s < 11; ++s) centres.push_back(6 + 9 * s);
  EXPECT_EQ(reader.recognizer.candidates()[0].positions, centres);
}

TEST_F(CardHolderNameRecognizerTest, UnsupportedLevelsAndCpusGiveNoClassPlanes) {
  const std::vector<uint8_t> image = RenderNameField("KALO MERIDE");
  for (int32_t level : {1, 2, 4, -1}) {
    Reader reader(BuildNameBundle(GlyphDesign()), level);
    EXPECT_EQ(reader.recognizer.Recognize(image.data()), CardHolderNameRecognizer::kNoClassPlanes)
        << level;
  }
  // The constant planes have no foreground cell for a non-negative
  // threshold: no line, and the level fails.
  Reader constant(BuildNameBundle(GlyphDesign()), CardHolderNameRecognizer::kLevelConstant);
  EXPECT_EQ(constant.recognizer.Recognize(image.data()), CardHolderNameRecognizer::kNoClassPlanes);
  EXPECT_EQ(constant.recognizer.result().name().recognized_name, "");

  Reader network(BuildNameBundle(GlyphDesign()), CardHolderNameRecognizer::kLevelNetwork);
  VCpuTesting_override(VCPU_FAMILY_X86, 0);
  EXPECT_EQ(network.recognizer.Recognize(image.data()), CardHolderNameRecognizer::kNoClassPlanes);
  VCpuTesting_reset();
  EXPECT_EQ(network.recognizer.Recognize(image.data()), 1);
}

TEST_F(CardHolderNameRecognizerTest, ConstantPlanesWithEveryCellForegroundFindNoLine) {
  // A negative threshold makes every blank cell a point, but of weight 0:
  // the line search accepts no line of zero weight.
  NameModelDesign design = GlyphDesign();
  design.extra_params = "foreground_thresh: -1\nchar_finder_nms_threshold: -1\n"
                        "text_line_finder_nms_threshold: -1\n";
  Reader reader(BuildNameBundle(design), CardHolderNameRecognizer::kLevelConstant);
  const std::vector<uint8_t> image = RenderNameField("KALO MERIDE");
  EXPECT_EQ(reader.recognizer.Recognize(image.data()), CardHolderNameRecognizer::kNoClassPlanes);
  EXPECT_TRUE(reader.recognizer.candidates().empty());
}

TEST_F(CardHolderNameRecognizerTest, MalformedModelsAreRefusedCleanly) {
  struct Case {
    const char* what;
    std::string extra_params;
    int32_t drop_entry;  // index among the network entries, -1 none
    int32_t shorten_entry;  // index whose last byte is cut, -1 none
    PlaneDims dims;
  };
  const Case cases[] = {
      {"column step 0", "sample_step: 0 2\n", -1, -1, kField},
      // One changed byte of a parameter key: app data can arrive corrupted.
      {"unknown key", "uxe_quantization: 1\n", -1, -1, kField},
      {"window width 0", "window_size: 0 18\n", -1, -1, kField},
      {"no lines", "num_best_lines: 0\n", -1, -1, kField},
      {"too many lines", "num_best_lines: 100000\n", -1, -1, kField},
      {"missing bias", "", 3, -1, kField},
      {"missing weights", "", 13, -1, kField},
      {"short weights", "", -1, 9, kField},
      {"other field size", "", -1, -1, PlaneDims{62, 375, 3}},
      {"one plane", "", -1, -1, PlaneDims{63, 375, 1}},
  };
  const std::vector<uint8_t> image = RenderNameField("KALO MERIDE");
  for (const Case& c : cases) {
    NameModelDesign design = GlyphDesign();
    design.extra_params = c.extra_params;
    design.with_network = false;
    ModelBundleWriter writer;
    writer.AddText("params_chname.txt", research_vision_testing::NameParamText(design));
    std::vector<research_vision_testing::NamedEntry> entries =
        research_vision_testing::GlyphNetworkEntries();
    for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
      if (i == c.drop_entry) continue;
      if (i == c.shorten_entry) entries[i].bytes.pop_back();
      writer.AddEntry(entries[i].name, entries[i].bytes);
    }
    Reader reader(writer.Serialize(), CardHolderNameRecognizer::kLevelNetwork, c.dims);
    EXPECT_FALSE(reader.recognizer.IsModelValid()) << c.what;
    EXPECT_EQ(reader.recognizer.Recognize(image.data()), CardHolderNameRecognizer::kNoClassPlanes)
        << c.what;
    EXPECT_EQ(reader.recognizer.result().name_score, -FLT_MAX) << c.what;
  }

  // No parameter entry, no bundle, no image.
  ModelBundleWriter empty_writer;
  empty_writer.AddText("params_other.txt", "sigmoid_alpha: 1\n");
  Reader no_params(empty_writer.Serialize(), CardHolderNameRecognizer::kLevelNetwork);
  EXPECT_FALSE(no_params.recognizer.IsModelValid());
  EXPECT_EQ(no_params.recognizer.Recognize(image.data()), CardHolderNameRecognizer::kNoClassPlanes);
  CardHolderNameRecognizer no_bundle(nullptr, kField, CardHolderNameRecognizer::kLevelNetwork);
  EXPECT_EQ(no_bundle.Recognize(image.data()), CardHolderNameRecognizer::kNoClassPlanes);
  Reader valid(BuildNameBundle(GlyphDesign()), CardHolderNameRecognizer::kLevelNetwork);
  EXPECT_EQ(valid.recognizer.Recognize(nullptr), CardHolderNameRecognizer::kNoClassPlanes);
}

TEST_F(CardHolderNameRecognizerTest, ABrokenLanguageModelCostsNothing) {
  NameModelDesign design = GlyphDesign();
  design.with_network = true;
  ModelBundleWriter writer;
  writer.AddText("params_chname.txt", research_vision_testing::NameParamText(design));
  writer.AddEntry("names.trie", {1, 2, 3});
  for (auto& entry : research_vision_testing::GlyphNetworkEntries()) {
    writer.AddEntry(entry.name, entry.bytes);
  }
  Reader reader(writer.Serialize(), CardHolderNameRecognizer::kLevelNetwork);
  ASSERT_TRUE(reader.recognizer.IsModelValid());
  std::string text = "bKA";
  EXPECT_EQ(reader.recognizer.LanguageModelScore(&text), 0.0f);
  const std::vector<uint8_t> image = RenderNameField("KALO MERIDE");
  EXPECT_EQ(reader.recognizer.Recognize(image.data()), 1);
  EXPECT_EQ(reader.recognizer.result().name().recognized_name, "KALO MERIDE");
}

TEST_F(CardHolderNameRecognizerTest, CharacterPositionsAreGroupedAndGapsFilled) {
  // Column step 2, window width 18: gaps above 12 columns are filled, and a
  // gap of k + 0.5 .. k + 1.5 window widths (9 columns each) gets k positions.
  Reader reader(BuildNameBundle(GlyphDesign()), CardHolderNameRecognizer::kLevelConstant);
  auto positions = [&reader](std::vector<int32_t> peaks, int32_t num_points = 177) {
    std::vector<float> foreground(177, 0.0f);
    for (int32_t p : peaks) foreground[p] = 1.0f;
    return reader.recognizer.FindCharPositions(foreground, num_points);
  };
  struct Case {
    std::vector<int32_t> peaks;
    std::vector<int32_t> positions;
  };
  const Case cases[] = {
      // Peaks closer than 4 columns are one group at their rounded mean.
      {{10, 11, 12, 20}, {11, 20}},
      {{10, 11, 20}, {11, 20}},
      // 2.6 window widths apart: two positions inserted.
      {{10, 34}, {10, 18, 26, 34}},
      // 1.5 widths: one.
      {{10, 23}, {10, 17, 23}},
      // 3.6 widths: the search stops there.
      {{10, 19, 51, 60}, {10, 19}},
  };
  for (const Case& c : cases) EXPECT_EQ(positions(c.peaks), c.positions);
  // At most 26 positions.
  std::vector<int32_t> many;
  for (int32_t p = 0; p < 160; p += 4) many.push_back(p);
  EXPECT_EQ(positions(many).size(), 26u);
  // Peaks past the line's sampled points are not positions.
  EXPECT_EQ(positions({10, 20, 150}, 100), (std::vector<int32_t>{10, 20}));
}

}  // namespace
}  // namespace research_vision
