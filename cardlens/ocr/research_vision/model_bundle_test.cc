/*
 * Checks the bundle reader against bytes built here, and the parameter-text parser against short
 * texts. A typical bundle test fills a ModelBundleWriter, serializes it, lets Read copy the bytes
 * into word-aligned storage and queries the ModelBundle that comes back; malformed layouts are put
 * together from U32s and Concat, so that a single field can be wrong. LoadParams comes before
 * arrays or tries are requested, because a request name leads to an entry through the file keys of
 * the parameter text. Storage is declared ahead of its bundle and so is destroyed after it.
 */
#include "ocr/research_vision/model_bundle.h"

#include <cstring>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "ocr/research_vision/model_bundle_writer.h"
#include "ocr/research_vision/param_text_parser.h"
#include "ocr/research_vision/succinct_trie.h"
#include "ocr/research_vision/succinct_trie_writer.h"
#include "ocr/research_vision/testing/test_models.h"

namespace research_vision {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Lets a test state a count or size that disagrees with the bytes after it; U32s({1}) gives 01 00
// 00 00.
std::vector<uint8_t> U32s(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) AppendU32(&out, v);
  return out;
}

// Adds no padding between the parts, so a part brings its own and a case can leave it out.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Bundles are read from a 4-byte aligned copy, as the app hands them over.
std::unique_ptr<ModelBundle> Read(const std::vector<uint8_t>& bytes,
                                  std::vector<uint32_t>* storage) {
  // The extra word covers a partial last word, as 19 bytes need 5 words, and gives an empty input
  // a real address to pass. Reading again into the same storage overwrites the earlier bundle's
  // bytes.
  storage->assign(bytes.size() / 4 + 1, 0);
  // An empty vector may return a null data(), which memcpy does not accept even for zero bytes.
  if (!bytes.empty()) std::memcpy(storage->data(), bytes.data(), bytes.size());
  return ModelBundle::CreateFromBuffer(reinterpret_cast<const uint8_t*>(storage->data()),
                                       bytes.size());
}

TEST(ModelBundleTest, WriteReadRoundTrip) {
  // Entry indices follow the order of the Add calls: 0 is the text, 1 and 4 share a name, and 3 is
  // empty but still takes a place.
  ModelBundleWriter writer;
  writer.AddText("params.txt", "num_classes: 11\n");
  writer.AddEntry("a", {1, 2, 3});
  writer.AddEntry("longer/name.dat", std::vector<uint8_t>(19, 7));
  writer.AddEntry("empty", {});
  writer.AddEntry("a", {9});
  const std::vector<uint8_t> bytes = writer.Serialize();
  std::vector<uint32_t> storage;
  const auto bundle = Read(bytes, &storage);
  ASSERT_NE(bundle, nullptr);
  ASSERT_EQ(bundle->count(), 5u);
  EXPECT_STREQ(bundle->entry_name(2), "longer/name.dat");
  // The content's own length, without the byte of padding that brings 19 up to 20.
  EXPECT_EQ(bundle->entry_size(2), 19u);
  EXPECT_EQ(bundle->entry_data(2)[18], 7);
  EXPECT_EQ(bundle->entry_size(3), 0u);
  // The first of two equal names wins.
  EXPECT_EQ(bundle->FindEntry("a"), 1);
  EXPECT_EQ(bundle->entry_data(1)[2], 3);
  // Lookup compares whole names, so a prefix of an existing name finds nothing.
  EXPECT_EQ(bundle->FindEntry("longer/name.da"), -1);
  EXPECT_EQ(bundle->FindEntry(""), -1);
  ASSERT_TRUE(bundle->LoadParams("params.txt"));
  EXPECT_EQ(bundle->params().num_classes, 11);
  EXPECT_FALSE(bundle->LoadParams("missing.txt"));
}

TEST(ModelBundleTest, EmptyBundle) {
  std::vector<uint32_t> storage;
  // A lone zero count is a complete bundle: no names, sizes or contents have to follow.
  const auto bundle = Read(U32s({0}), &storage);
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle->count(), 0u);
  EXPECT_EQ(bundle->FindEntry("x"), -1);
}

TEST(ModelBundleTest, MalformedBundlesAreRefused) {
  const std::vector<uint8_t> name_a = {'a', 0, 0, 0};
  // The well-formed reference: 4 bytes of count, 4 of name, 4 of size, then 19 content bytes and 1
  // of padding, 32 in all.
  const std::vector<uint8_t> valid19 =
      Concat({U32s({1}), name_a, U32s({19}), std::vector<uint8_t>(20, 1)});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The padded contents have to end exactly at the buffer's end, so a 19-byte entry with 19 bytes
  // left is refused just like one with 18. The size 0xfffffffc acts as -4 when added to a 32-bit
  // address, so a check on the sum could pass; comparing the size with the bytes left does not
  // wrap. In the second-size case the first entry fits, so checking only the first size is not
  // enough. Two empty entries are refused when nothing follows their sizes.
  const Case cases[] = {
      {"empty buffer", {}},
      {"under 4 bytes", {1, 0, 0}},
      {"count 0 with trailing data", Concat({U32s({0}), U32s({0})})},
      {"name without terminator", Concat({U32s({1}), {'a', 'b', 'c', 'd', 'e'}})},
      {"name ends the buffer", Concat({U32s({1}), name_a})},
      {"huge count", Concat({U32s({0xffffffffu}), name_a, name_a})},
      {"empty entries end right after the sizes", Concat({U32s({2}), name_a, name_a, U32s({0, 0})})},
      {"size table runs past the end", Concat({U32s({2}), name_a, name_a, U32s({0}), {1, 2}})},
      {"19-byte entry without padding",
       Concat({U32s({1}), name_a, U32s({19}), std::vector<uint8_t>(19, 1)})},
      {"19-byte entry with 18 bytes left",
       Concat({U32s({1}), name_a, U32s({19}), std::vector<uint8_t>(18, 1)})},
      {"size that would wrap a pointer",
       Concat({U32s({1}), name_a, U32s({0xfffffffcu}), std::vector<uint8_t>(8, 1)})},
      {"second size past the end",
       Concat({U32s({2}), name_a, name_a, U32s({4, 0x7fffffffu}), std::vector<uint8_t>(8, 1)})},
      {"trailing bytes", Concat({valid19, {0, 0, 0, 0}})},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> storage;
    EXPECT_EQ(Read(c.bytes, &storage), nullptr) << c.what;
  }
  // The reference itself has to load, or the refusals above could come from a mistake shared by
  // the cases.
  std::vector<uint32_t> storage;
  EXPECT_NE(Read(valid19, &storage), nullptr);
  // A null buffer is refused even when the stated size is not zero.
  EXPECT_EQ(ModelBundle::CreateFromBuffer(nullptr, 4), nullptr);
}

TEST(ModelBundleTest, EveryTruncationOfAValidBundleIsRefused) {
  const std::vector<uint8_t> bytes =
      research_vision_testing::BuildCardNumBundle([] {
        research_vision_testing::CardNumModelDesign design;
        design.dim_hidden_2nd = 16;
        research_vision_testing::FillRandomWeights(&design, 1);
        return design;
      }());
  // Runs from the empty prefix to one byte short of the whole bundle. Each prefix is copied twice,
  // so the work grows with the square of the bundle's size; a much larger model would slow this
  // test.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint32_t> storage;
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + length);
    // ASSERT ends the loop at the first failure, so the printed length is the shortest prefix that
    // was accepted.
    ASSERT_EQ(Read(prefix, &storage), nullptr) << length;
  }
}

// Array loading from a bundle with one parameter text and one entry, arr, which the request
// hidden_bias_2nd leads to. The tests vary the entry's encoding and the use_quantization flag.
class ModelArrayTest : public ::testing::Test {
 protected:
  std::unique_ptr<ModelBundle> Make(const std::string& params,
                                    const std::vector<uint8_t>& content) {
    ModelBundleWriter writer;
    // The newline in front ends the caller's last token, so params may be passed without one.
    writer.AddText("p.txt", params + "\nhidden_bias_2nd_file: arr\n");
    writer.AddEntry("arr", content);
    bytes_ = writer.Serialize();
    auto bundle = Read(bytes_, &storage_);
    // Null stands for an unreadable bundle and for refused parameters alike, so one ASSERT_NE in a
    // test covers both.
    if (bundle != nullptr && !bundle->LoadParams("p.txt")) bundle.reset();
    return bundle;
  }
  std::vector<uint8_t> bytes_;
  // A member rather than a local of Make, so the buffer passed to CreateFromBuffer still exists
  // while the test uses the returned bundle.
  std::vector<uint32_t> storage_;
};

TEST_F(ModelArrayTest, QuantizedArray) {
  // A code decodes to minimum + step / 2 + step * code, the centre of its bin: code 2 gives 0 +
  // 0.25 + 1 = 1.25.
  auto bundle = Make("use_quantization: 1", EncodeQuantized(0.0f, 0.5f, {0, 1, 2}));
  ASSERT_NE(bundle, nullptr);
  const float* values = bundle->LoadFloatArray(3, "hidden_bias_2nd");
  ASSERT_NE(values, nullptr);
  // The result has to start on a 64-byte boundary, although the bundle format aligns an entry to 4
  // bytes only.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(values) % 64, 0u);
  EXPECT_THAT(std::vector<float>(values, values + 3), ElementsAre(0.25f, 0.75f, 1.25f));
  // One more value than the entry holds.
  EXPECT_EQ(bundle->LoadFloatArray(4, "hidden_bias_2nd"), nullptr);
}

TEST_F(ModelArrayTest, RawArray) {
  const std::vector<float> raw = {1.5f, -2.0f, 3.25f};
  auto bundle = Make("use_quantization: 0", EncodeRawFloats(raw));
  ASSERT_NE(bundle, nullptr);
  const float* values = bundle->LoadFloatArray(3, "hidden_bias_2nd");
  ASSERT_NE(values, nullptr);
  // With use_quantization 0 the same call takes the entry as plain float32 values, so they come
  // back unchanged.
  EXPECT_THAT(std::vector<float>(values, values + 3), ElementsAreArray(raw));
  // Four floats need 16 bytes and the entry has 12.
  EXPECT_EQ(bundle->LoadFloatArray(4, "hidden_bias_2nd"), nullptr);
}

TEST_F(ModelArrayTest, BitpackedArray) {
  std::vector<uint8_t> content;
  AppendF32(&content, 2.0f);
  // 0xA0 is 1010 0000, read from the most significant bit: a set bit gives +2 and a clear one -2,
  // so weights 0 and 2 are positive. The 0x01 after it sets only weight 15.
  content.push_back(0xA0);
  content.push_back(0x01);
  auto bundle = Make("use_quantization: 1", content);
  ASSERT_NE(bundle, nullptr);
  const float* values = bundle->LoadBitpackedArray(8, "hidden_bias_2nd");
  ASSERT_NE(values, nullptr);
  EXPECT_THAT(std::vector<float>(values, values + 8),
              ElementsAre(2, -2, 2, -2, -2, -2, -2, -2));
  const float* sixteen = bundle->LoadBitpackedArray(16, "hidden_bias_2nd");
  ASSERT_NE(sixteen, nullptr);
  EXPECT_EQ(sixteen[15], 2.0f);
  EXPECT_EQ(sixteen[14], -2.0f);
  // A length that ends inside a byte.
  const float* eleven = bundle->LoadBitpackedArray(11, "hidden_bias_2nd");
  ASSERT_NE(eleven, nullptr);
  // Weights 8 to 10 are the top three bits of 0x01, all clear; the set bit at position 15 must not
  // show up here.
  EXPECT_THAT(std::vector<float>(eleven, eleven + 11),
              ElementsAre(2, -2, 2, -2, -2, -2, -2, -2, -2, -2, -2));
  // Seventeen bits need a third byte. The 6-byte entry is followed by two bytes of padding, which
  // must not count as weights.
  EXPECT_EQ(bundle->LoadBitpackedArray(17, "hidden_bias_2nd"), nullptr);
}

TEST_F(ModelArrayTest, UnknownRequestsAndMissingEntries) {
  auto bundle = Make("use_quantization: 0", EncodeRawFloats({1}));
  ASSERT_NE(bundle, nullptr);
  // Make sets only the key hidden_bias_2nd_file. A name that is no request and a request whose key
  // is not set both resolve to an empty name.
  EXPECT_EQ(bundle->ResolveFilenameRequest("hidden_bias_2nd"), "arr");
  EXPECT_EQ(bundle->ResolveFilenameRequest("no_such_request"), "");
  EXPECT_EQ(bundle->ResolveFilenameRequest("output_bias_3rd"), "");
  EXPECT_EQ(bundle->LoadFloatArray(1, "no_such_request"), nullptr);
  EXPECT_EQ(bundle->LoadFloatArray(1, "output_bias_2nd"), nullptr);
}

TEST(ModelBundleTrieTest, LoadsTrieFromEntry) {
  TrieData design;
  design.depth = 2;
  design.factors = {1, 1, 1};
  design.vocabulary = {"x", "y"};
  design.root.cost = 9;
  // The child has vocabulary index 1, which is y, and cost 4. The root's cost is 9, so the result
  // below shows which node answered.
  design.root.children = {{1, 4, {}}};
  ModelBundleWriter writer;
  writer.AddText("p.txt", "trie_language_model_file: lm.trie");
  writer.AddEntry("lm.trie", SerializeSuccinctTrie(design));
  writer.AddEntry("bad.trie", {1, 2, 3});
  std::vector<uint32_t> storage;
  const std::vector<uint8_t> bytes = writer.Serialize();
  auto bundle = Read(bytes, &storage);
  ASSERT_NE(bundle, nullptr);
  ASSERT_TRUE(bundle->LoadParams("p.txt"));
  SuccinctTrie trie;
  uint32_t depth = 0;
  ASSERT_TRUE(bundle->LoadTrie("trie_language_model_file", &trie, &depth));
  EXPECT_EQ(depth, 2u);
  std::deque<std::string> history;
  float cost = 0;
  uint64_t state = 0;
  trie.GetNgramCost("y", &history, &state, &cost);
  EXPECT_FLOAT_EQ(cost, 4.0f);
  // The text sets no language_model_file key, so the request leads to no entry.
  EXPECT_FALSE(bundle->LoadTrie("language_model_file", &trie, &depth));
}

// ---- parameter text ----

TEST(ParamTextTest, ShippedCardNumberText) {
  research_vision_testing::CardNumModelDesign design;
  const std::string text = research_vision_testing::CardNumParamText(design);
  ModelParams p;
  ModelFileNames files;
  ASSERT_TRUE(ParseParamText(text.data(), text.size(), &p, &files).ok);
  EXPECT_EQ(p.window_size[0], 30);
  EXPECT_EQ(p.window_size[1], 20);
  EXPECT_EQ(p.sample_step[0], 2);
  EXPECT_EQ(p.num_classes, 11);
  EXPECT_FLOAT_EQ(p.sigma_image, 0.4f);
  EXPECT_FLOAT_EQ(p.high_points_confidence_ransac, 0.8f);
  EXPECT_TRUE(p.use_quantization);
  EXPECT_FALSE(p.is_name_classification);
  EXPECT_EQ(p.min_line_length, 140);
  EXPECT_EQ(files[kBottleneckOffset2ndFile], research_vision_testing::kMeanEntry);
  EXPECT_EQ(files[kSvmWeightsForegroundFile], research_vision_testing::kForegroundEntry);
  // An empty name is how a model without this file shows up.
  EXPECT_EQ(files[kTrieLanguageModelFile], "");
}

TEST(ParamTextTest, TokenRules) {
  struct Case {
    std::string text;
    int32_t cell_size;
    float sigma_conf;
  };
  // Colons and white space separate tokens, also several in a row. An integer key drops the
  // fraction, so 3.5 becomes 3, gives 0 for text that is no number and stops at the int32 limits.
  // A repeated key keeps its last value. The NUL case states its length, 11 + 1 + 12 = 24, since a
  // plain literal would be cut at the NUL before the parser saw it. The last case uses two keys
  // without a field in ModelParams; they are accepted and do not disturb the key after them.
  const Case cases[] = {
      {"cell_size 5 sigma_conf 0.5", 5, 0.5f},
      {"cell_size:5\tsigma_conf\n0.5", 5, 0.5f},
      {"cell_size::: 3.5 sigma_conf: -1e-1", 3, -0.1f},
      {"cell_size 7 cell_size 9", 9, 0.0f},
      {"cell_size x12 sigma_conf abc", 0, 0.0f},
      {"cell_size 99999999999", 2147483647, 0.0f},
      {"cell_size -99999999999", -2147483647 - 1, 0.0f},
      {"cell_size 4 sigma_conf", 4, 0.0f},  // a key without its value is ignored
      {std::string("cell_size 4\0sigma_conf 2", 24), 4, 0.0f},  // the text ends at a NUL
      {"background_confidence_threshold 3 name_score_threshold 4 cell_size 2", 2, 0.0f},
  };
  for (const Case& c : cases) {
    // New objects for each case, so a value from an earlier text cannot satisfy a later one.
    ModelParams p;
    ModelFileNames files;
    const ParamTextOutcome outcome = ParseParamText(c.text.data(), c.text.size(), &p, &files);
    EXPECT_TRUE(outcome.ok) << c.text;
    EXPECT_EQ(p.cell_size, c.cell_size) << c.text;
    EXPECT_FLOAT_EQ(p.sigma_conf, c.sigma_conf) << c.text;
  }
}

TEST(ParamTextTest, CarriageReturnIsPartOfATokenAndUnknownKeysStop) {
  ModelParams p;
  ModelFileNames files;
  const std::string text = "cell_size 5\r\nnum_classes 3";
  const ParamTextOutcome outcome = ParseParamText(text.data(), text.size(), &p, &files);
  // "5\r" converts to 5; "num_classes" is then a key again.
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(p.cell_size, 5);
  const std::string bad = "cell_size 5 colour 3";
  // This parse reuses p, where cell_size is 5 already, so only the outcome says anything about it.
  const ParamTextOutcome refused = ParseParamText(bad.data(), bad.size(), &p, &files);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.unknown_key, "colour");
}

TEST(ParamTextTest, EveryKeyIsAccepted) {
  const char* const keys[] = {
      "foreground_thresh", "num_orientations", "num_classes", "dim_bottleneck",
      "using_bitpacked_hidden_weights", "using_3rd_layer_classification",
      "using_soft_max_3rd_layer", "dim_hidden_2nd", "dim_hidden_3rd", "cell_size",
      "sigma_image", "sigma_conf", "sigmoid_alpha", "local_max_suppr_range_x_ransac",
      "low_points_confidence_ransac", "high_points_confidence_ransac", "using_aux_points_ransac",
      "preferred_number_points_ransac", "min_number_points_ransac", "min_line_length",
      "thresh_line_generation", "thresh_inlier", "thresh_x_dist", "num_best_lines",
      "num_trials_min", "num_trials_max", "max_data_trials", "min_scale_factor",
      "max_scale_factor", "scale_factor_step", "min_translation", "max_translation",
      "translation_step", "neighbor_scale", "neighbor_translation", "date_conf_relative_thresh",
      "expdate_conf_thresh_4digit", "expdate_conf_thresh_6digit",
      "fine_grained_char_search_range", "reject_illegal_dual_date", "legal_year_span_past",
      "legal_year_bound_past", "legal_year_bound_future", "max_card_duration_year",
      "use_quantization", "is_name_classification", "text_line_finder_nms_window_width",
      "text_line_finder_nms_threshold", "max_vertical_distance_from_first_text_line",
      "min_char_spacing", "max_char_spacing", "char_finder_nms_window_width",
      "char_finder_nms_threshold", "confidence_weight_mean_all_chars",
      "confidence_weight_min_non_space_chars", "confidence_weight_decoding_score",
      "confidence_bias", "decoding_weight_character_score", "decoding_weight_lm_cost",
      "decoding_weight_spaces_before_name", "decoding_weight_chars_in_name",
      "decoding_weight_spaces_after_name", "decoding_weight_internal_spaces",
      "background_confidence_threshold", "name_score_threshold",
      "bottleneck_offset_2nd_file", "bottleneck_weights_2nd_file",
      "bottleneck_offset_3rd_file", "bottleneck_weights_3rd_file", "hidden_bias_2nd_file",
      "hidden_weights_2nd_file", "hidden_bias_3rd_file", "hidden_weights_3rd_file",
      "output_bias_2nd_file", "output_weights_2nd_file", "output_bias_3rd_file",
      "output_weights_3rd_file", "svm_weights_foreground_file", "language_model_file",
      "trie_language_model_file"};
  // The value 1 reads equally well as an integer, a float, a flag and a file name. The two keys
  // that take a pair of values are added apart.
  std::string text;
  for (const char* key : keys) text += std::string(key) + ": 1\n";
  text += "window_size: 1 2\nsample_step: 3 4\n";
  ModelParams p;
  ModelFileNames files;
  const ParamTextOutcome outcome = ParseParamText(text.data(), text.size(), &p, &files);
  EXPECT_TRUE(outcome.ok) << outcome.unknown_key;
  // Guards the list above, not the parser: 80 keys with one value plus the two pairs make 82, so a
  // key lost from the list is noticed.
  EXPECT_EQ(sizeof(keys) / sizeof(keys[0]) + 2, 82u);
  EXPECT_EQ(p.decoding_weight_internal_spaces, 1.0f);
  EXPECT_TRUE(p.is_name_classification);
  EXPECT_EQ(p.sample_step[1], 4);
  for (const std::string& f : files) EXPECT_EQ(f, "1");
}

TEST(ParamTextTest, UnknownKeyInAnAppModelMakesItUnusable) {
  ModelBundleWriter writer;
  // The misspelt num_clases is intended. It stands between two good keys to show where parsing
  // ends.
  writer.AddText("p.txt", "num_classes: 11\nnum_clases: 3\ncell_size: 5\n");
  const std::vector<uint8_t> bytes = writer.Serialize();
  std::vector<uint32_t> storage;
  auto bundle = Read(bytes, &storage);
  ASSERT_NE(bundle, nullptr);
  EXPECT_FALSE(bundle->LoadParams("p.txt"));
  // Parsing stopped at the unknown key.
  EXPECT_EQ(bundle->params().num_classes, 11);
  // Still the default, as this key comes after the unknown one. A failed LoadParams can thus leave
  // the parameters partly filled.
  EXPECT_EQ(bundle->params().cell_size, 0);
}

TEST(ParamTextDeathTest, UnknownKeyInTheLibrarysOwnModelEndsTheProcess) {
  static const char kText[] = "num_classes: 11\nnum_clases: 3\n";
  // sizeof counts the literal's terminating NUL, which is not part of the entry.
  const StaticBundleEntry entry{"p.txt", reinterpret_cast<const uint8_t*>(kText),
                                sizeof(kText) - 1};
  auto bundle = ModelBundle::CreateFromStaticEntries(&entry, 1);
  // An unknown key only fails LoadParams for a bundle read from a buffer, but ends the process for
  // one made from static entries. EXPECT_EXIT runs the call in a child process, so the test
  // program itself goes on.
  EXPECT_EXIT(bundle->LoadParams("p.txt"), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace research_vision
