/*
 * Checks the classifier on small synthetic models built in memory with fixed random seeds. Scores
 * are compared with a slow double-precision model of the same arithmetic within tolerances, while
 * batched, split and bit-packed runs must match their single-window or float counterparts bit for
 * bit. Those comparisons run twice, once with the CPU query as it stands and once overridden to
 * x86. The override surrounds only the load, since the classifier settles its kernels there.
 * Classification normalises features in place, so runs that are compared get workspaces of their
 * own. Malformed models must still load but report themselves invalid, and an unknown stage must
 * end the process.
 */
#include "ocr/research_vision/char_classifier.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/classifier_workspace.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/testing/test_models.h"
#include "velmora/testing/cpu_control.h"

namespace research_vision {
namespace {

using research_vision_testing::BuildCardNumBundle;
using research_vision_testing::CardNumModelDesign;
using research_vision_testing::FillRandomWeights;

// Window 10 x 10 with cell 5 and 2 orientations: 2 x 2 cells of 8 features, D = 32.
CardNumModelDesign SmallDesign() {
  CardNumModelDesign design;
  design.num_orientations = 2;
  design.window_rows = 10;
  design.window_cols = 10;
  design.dim_bottleneck = 8;
  design.dim_hidden_2nd = 16;
  design.quantized = false;
  design.bitpacked = false;
  // A threshold this low keeps the gate open, so tests that classify with the gate on reach the
  // layers unless they set a threshold of their own.
  design.foreground_thresh = -100.0f;
  return design;
}

// Keep this member order: destruction runs in reverse, so the classifier goes before the bundle it
// was loaded from, and the bundle before the bytes it was created from. Moving the struct keeps
// the heap block of `bytes` where it is, so a pointer to its data survives the return from Load.
struct LoadedModel {
  std::vector<uint8_t> bytes;
  std::unique_ptr<ModelBundle> bundle;
  std::unique_ptr<CharClassifier> classifier;
};

// Leaves `classifier` null when the bundle cannot be created or its parameters cannot be parsed. A
// bad layer does not show up that way: the classifier is still built and answers false from
// IsValid(), so callers check both. The CPU override, if one is wanted, must be in force during
// this call.
LoadedModel Load(const CardNumModelDesign& design) {
  LoadedModel m;
  m.bytes = BuildCardNumBundle(design);
  m.bundle = ModelBundle::CreateFromBuffer(m.bytes.data(), m.bytes.size());
  if (m.bundle == nullptr || !m.bundle->LoadParams("params_cardnum.txt")) return m;
  m.classifier = std::make_unique<CharClassifier>(design.FeatureDim(), m.bundle.get());
  return m;
}

// Cosine approximated by parabolas, the nonlinearity of the random features. Shifting |x| by a
// quarter period turns the cosine into a sine, subtracting the nearest whole number of periods
// brings r to about -pi..pi, and the product is a parabola on each half of that range. For x = 0,
// r is 1.5708 and the result 1.5708 * (1.27324 - 0.63662) = 1. For x = pi, shifted is 4.7124, one
// period comes off, r is -1.5708 and the result -1.
double Parabola(double x) {
  const double shifted = std::fabs(x) + 1.5707963705062866;
  const double periods = std::trunc(shifted * 0.15915494 + 0.5);
  const double r = shifted - periods * 6.2831855;
  return r * (1.2732395 - 0.40528473 * std::fabs(r));
}

// The classifier in double precision, straight from the model's arrays.
std::vector<double> Reference(const CardNumModelDesign& s, std::vector<double> x, int stage,
                              bool name) {
  const size_t d = x.size(), b = s.dim_bottleneck;
  double sum = 0;
  for (double v : x) sum += v * v;
  // An all-zero vector has no direction to keep and stays zero, which also avoids 0/0.
  if (sum != 0) {
    for (double& v : x) v /= std::sqrt(sum);
  }
  const bool third = stage == 3;
  const auto& mean = third ? s.mean_3rd : s.mean_2nd;
  const auto& pca = third ? s.pca_3rd : s.pca_2nd;
  const auto& hb = third ? s.hidden_bias_3rd : s.hidden_bias_2nd;
  const auto& hw = third ? s.hidden_weights_3rd : s.hidden_weights_2nd;
  const auto& ow = third ? s.output_weights_3rd : s.output_weights_2nd;
  const auto& ob = third ? s.output_bias_3rd : s.output_bias_2nd;
  std::vector<double> z(b);
  // The projection runs only when there are more features than bottleneck values. The mean then
  // has two meanings: normally it holds d values taken off the features before the projection,
  // while for a name model it holds b values added to the projected result. Without a projection
  // the mean is not used, and d must equal b because the loops below read b values of z.
  if (d > b) {
    if (!name) {
      for (size_t i = 0; i < d; ++i) x[i] -= mean[i];
    }
    for (size_t j = 0; j < b; ++j) {
      for (size_t i = 0; i < d; ++i) z[j] += x[i] * pca[j * d + i];
      if (name) z[j] += mean[j];
    }
  } else {
    z = x;
  }
  const size_t hidden = hb.size();
  std::vector<double> h(hidden);
  for (size_t i = 0; i < hidden; ++i) {
    double v = hb[i];
    for (size_t j = 0; j < b; ++j) {
      // A bit-packed weight keeps only its sign, so the reference replaces the stored value by
      // plus or minus the magnitude. Zero counts as negative here: with a magnitude of 0.5,
      // weights 0.2, 0 and -3 become 0.5, -0.5 and -0.5.
      const double w = s.bitpacked ? (hw[i * b + j] > 0 ? s.bitpack_magnitude
                                                        : -s.bitpack_magnitude)
                                   : hw[i * b + j];
      v += z[j] * w;
    }
    h[i] = name ? std::max(v, 0.0) : Parabola(v);
  }
  // Classes without an output bias keep -1, the value of kUnscoredClass. With the ten biases of a
  // digits-only stage 3, entries from 10 upward stay at -1.
  std::vector<double> scores(s.num_classes, -1.0);
  for (size_t m = 0; m < ob.size() && m < scores.size(); ++m) {
    double v = ob[m];
    for (size_t i = 0; i < hidden; ++i) v += h[i] * ow[m * hidden + i];
    scores[m] = v;
  }
  return scores;
}

struct Variant {
  const char* name;
  bool bitpacked;
  bool name_model;
  bool projects;
  int stage;
};

// The small design in the variant's layout, with random weights from `seed`.
CardNumModelDesign VariantDesign(const Variant& v, int seed) {
  CardNumModelDesign design = SmallDesign();
  design.bitpacked = v.bitpacked;
  design.third_stage = true;
  design.dim_hidden_3rd = 8;
  // A bottleneck as long as the feature vector, 32 here, is what switches the projection off. It
  // has to be set before the weights are filled, so that they are made for the final dimensions.
  if (!v.projects) design.dim_bottleneck = design.FeatureDim();
  if (v.name_model) design.extra_params = "is_name_classification: 1\n";
  FillRandomWeights(&design, seed);
  // A name model adds its mean after the projection, so the mean needs one value per bottleneck
  // unit instead of one per feature. Its stage 3 scores all classes, not just ten digits, so the
  // output arrays grow to num_classes rows of 8, the stage 3 hidden length set above. Rows that
  // were already there keep their random weights.
  if (v.name_model) {
    design.mean_2nd.resize(design.dim_bottleneck);
    design.mean_3rd.resize(design.dim_bottleneck);
    design.output_weights_3rd.resize(design.num_classes * 8, 0.05f);
    design.output_bias_3rd.resize(design.num_classes, 0.1f);
  }
  return design;
}

TEST(CharClassifierTest, MatchesDoubleReferenceOnBothKernelPaths) {
  const Variant variants[] = {
      {"random features", false, false, true, 2},
      {"bit-packed hidden weights", true, false, true, 2},
      {"stage 3", false, false, true, 3},
      {"name model", false, true, true, 2},
      {"name model stage 3", false, true, true, 3},
      {"no projection", false, false, false, 2},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    CardNumModelDesign design = VariantDesign(v, 42);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> input(design.FeatureDim());
    for (float& x : input) x = value(rng);
    const std::vector<double> reference =
        Reference(design, std::vector<double>(input.begin(), input.end()), v.stage, v.name_model);

    std::vector<std::vector<float>> results;
    for (bool neon : {true, false}) {
      // Only the second pass changes the CPU query. The reset follows the load at once, before the
      // assertions that can leave the test early, so the override cannot leak into other tests.
      if (!neon) VCpuTesting_override(VCPU_FAMILY_X86, 0);
      LoadedModel model = Load(design);
      VCpuTesting_reset();
      ASSERT_NE(model.classifier, nullptr);
      ASSERT_TRUE(model.classifier->IsValid());
      EXPECT_EQ(model.classifier->UsesBottleneck(), v.projects);
      ClassifierWorkspace workspace(design.FeatureDim(), 4, *model.bundle);
      std::copy(input.begin(), input.end(), workspace.GetFeatures());
      ASSERT_EQ(model.classifier->Classify(&workspace, true, v.stage), 1);
      const float* scores = workspace.GetScores();
      results.emplace_back(scores, scores + design.num_classes);
    }
    for (int m = 0; m < design.num_classes; ++m) {
      // The tolerance grows with the size of the score: 0.001 near zero, 0.011 for a reference of
      // 10. The two kernel paths must agree ten times more closely with each other than with the
      // double reference, as they share its float weights but may round sums differently.
      EXPECT_NEAR(results[0][m], reference[m], 1e-3 * (1 + std::fabs(reference[m]))) << m;
      EXPECT_NEAR(results[0][m], results[1][m], 1e-4 * (1 + std::fabs(reference[m]))) << m;
    }
    if (v.stage == 3 && !v.name_model) {
      // Index 10 is the first class after the ten digits, so it must hold the unscored marker.
      EXPECT_EQ(results[0][10], -1.0f);
    }
  }
}

TEST(CharClassifierTest, ForegroundGate) {
  CardNumModelDesign design = SmallDesign();
  FillRandomWeights(&design, 4);
  // Set after the random fill, which would otherwise leave weights of unknown sign. With every
  // weight 1, the gate's score is simply the sum of the normalised features.
  design.foreground.assign(design.FeatureDim(), 1.0f);
  design.foreground_thresh = 0.5f;
  LoadedModel model = Load(design);
  ASSERT_TRUE(model.classifier->IsValid());
  ClassifierWorkspace workspace(design.FeatureDim(), 4, *model.bundle);
  float* features = workspace.GetFeatures();
  float* scores = workspace.GetScores();
  // All-zero features: no normalisation, score 0 is not above the threshold.
  std::fill(features, features + design.FeatureDim(), 0.0f);
  // 7 marks scores that have not been written: a rejected window must leave the buffer alone, so
  // the marker must still be there after the first call.
  std::fill(scores, scores + design.num_classes, 7.0f);
  EXPECT_EQ(model.classifier->Classify(&workspace, true, 2), 0);
  EXPECT_EQ(scores[0], 7.0f);
  // Without the gate the same window is scored.
  EXPECT_EQ(model.classifier->Classify(&workspace, false, 2), 1);
  EXPECT_NE(scores[0], 7.0f);
  // A uniform positive vector normalises to 1/sqrt(D) each: score sqrt(D) passes.
  std::fill(features, features + design.FeatureDim(), 3.0f);
  // With D = 32 each feature becomes about 0.177 and the sum about 5.66, well above 0.5. The
  // negated vector below gives -5.66, so the gate looks at the sign and not just the size.
  EXPECT_EQ(model.classifier->Classify(&workspace, true, 2), 1);
  std::fill(features, features + design.FeatureDim(), -3.0f);
  EXPECT_EQ(model.classifier->Classify(&workspace, true, 2), 0);
}

// Windows classified together (the run of a grid row, some of them turned
// away by the gate), or gated in runs and then put through the layers in
// groups that mix runs, get the bits of each classified alone, on both
// kernel paths and in every layer layout; a group asked for fewer classes
// gets those bits and no scores for the rest.
TEST(CharClassifierTest, BatchGivesTheBitsOfOneWindowAtATime) {
  const Variant variants[] = {
      {"random features", false, false, true, 2},
      {"bit-packed hidden weights", true, false, true, 2},
      {"stage 3", false, false, true, 3},
      {"name model", false, true, true, 2},
      {"no projection", false, false, false, 2},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    CardNumModelDesign design = VariantDesign(v, 7);
    // Unit weights make the outcome of the gate certain for random features: a non-negative vector
    // of length 1 sums to at least 1, above the 0.5 threshold, and its negation to at most -1.
    design.foreground.assign(design.FeatureDim(), 1.0f);
    design.foreground_thresh = 0.5f;
    for (bool neon : {true, false}) {
      SCOPED_TRACE(neon ? "vector kernels" : "plain kernels");
      if (!neon) VCpuTesting_override(VCPU_FAMILY_X86, 0);
      LoadedModel model = Load(design);
      VCpuTesting_reset();
      ASSERT_TRUE(model.classifier != nullptr && model.classifier->IsValid());
      const int kWindows = 11;  // more than one batch, the last one short
      // Windows 1, 4 and 9 point away from the foreground weights.
      auto away = [](int k) { return k == 1 || k == 4 || k == 9; };
      std::mt19937 rng(13);
      std::uniform_real_distribution<float> value(0.0f, 1.0f);
      // together: one ClassifyBatch call; split: gated in runs, then the
      // windows that passed through the layers in groups that mix runs.
      std::vector<std::unique_ptr<ClassifierWorkspace>> alone, together, split;
      for (int k = 0; k < kWindows; ++k) {
        for (auto* set : {&alone, &together, &split}) {
          set->push_back(
              std::make_unique<ClassifierWorkspace>(design.FeatureDim(), 4, *model.bundle));
        }
        const float sign = away(k) ? -1.0f : 1.0f;
        for (int i = 0; i < design.FeatureDim(); ++i) {
          // One draw feeds all three sets. Three separate draws would give them different windows
          // and make the bit comparison meaningless.
          alone[k]->GetFeatures()[i] = together[k]->GetFeatures()[i] =
              split[k]->GetFeatures()[i] = sign * value(rng);
        }
        for (auto* set : {&alone, &together, &split}) {
          // The marker stays in windows the gate turns away, so the comparison below also catches
          // a batch that writes scores for a rejected window.
          std::fill((*set)[k]->GetScores(), (*set)[k]->GetScores() + design.num_classes, 7.0f);
        }
      }
      std::vector<ClassifierWorkspace*> batch, split_batch;
      for (auto& w : together) batch.push_back(w.get());
      for (auto& w : split) split_batch.push_back(w.get());
      std::vector<int> results(kWindows, -1), split_passed(kWindows, -1);
      model.classifier->ClassifyBatch(batch.data(), kWindows, true, v.stage, results.data());
      // Runs of 3 and 8 windows, unlike the 8 and 3 of the single ClassifyBatch call, so the
      // result must not depend on where a run starts.
      model.classifier->NormalizeAndGate(split_batch.data(), 3, true, split_passed.data());
      model.classifier->NormalizeAndGate(split_batch.data() + 3, kWindows - 3, true,
                                         split_passed.data() + 3);
      std::vector<ClassifierWorkspace*> waiting;
      for (int k = 0; k < kWindows; ++k) {
        if (split_passed[k]) waiting.push_back(split_batch[k]);
      }
      // Windows 0, 2, 3, 5, 6, 7, 8 and 10 are left. The first three go through the layers
      // together although 0 and 2 were gated in the first run and 3 in the second. The other five
      // exceed kLayerGroup, which covers a full group of four followed by a single window.
      ASSERT_EQ(waiting.size(), 8u);
      // The second group asks for all classes but the last.
      const int32_t read = design.num_classes - 1;
      model.classifier->ClassifyNormalized(waiting.data(), 3, v.stage);
      model.classifier->ClassifyNormalized(waiting.data() + 3, 5, v.stage, read);
      auto in_second_group = [&](int k) {
        for (size_t g = 3; g < waiting.size(); ++g) {
          if (waiting[g] == split_batch[k]) return true;
        }
        return false;
      };
      for (int k = 0; k < kWindows; ++k) {
        // This call also fills the scores of alone[k], so it has to come before the comparisons
        // below.
        EXPECT_EQ(results[k], model.classifier->Classify(alone[k].get(), true, v.stage)) << k;
        EXPECT_EQ(results[k], away(k) ? 0 : 1) << k;
        EXPECT_EQ(split_passed[k], results[k]) << k;
        for (int m = 0; m < design.num_classes; ++m) {
          // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as floats
          // but differ here.
          ASSERT_EQ(std::memcmp(&together[k]->GetScores()[m], &alone[k]->GetScores()[m],
                                sizeof(float)),
                    0)
              << "window " << k << " class " << m;
          // These classes were not asked for, so they differ from the full run by design and are
          // checked against the marker instead.
          if (in_second_group(k) && m >= read) {
            ASSERT_EQ(split[k]->GetScores()[m], CharClassifier::kUnscoredClass) << k;
            continue;
          }
          ASSERT_EQ(std::memcmp(&split[k]->GetScores()[m], &alone[k]->GetScores()[m],
                                sizeof(float)),
                    0)
              << "split, window " << k << " class " << m;
        }
      }
    }
  }
}

// A bit-packed hidden layer (read from its signs where a kernel has that
// form) against the same weights stored as floats: the same score bits on
// both kernel paths, for magnitudes of either sign and one too small to be
// flush-proof, lengths that are no multiple of the lanes, and windows whose
// hidden-layer inputs hold zeros of both signs and subnormal values.
TEST(CharClassifierTest, BitPackedHiddenLayerGivesTheBitsOfItsFloats) {
  struct Case {
    const char* what;
    bool projects;
    int stage;
    float magnitude;
  };
  const Case cases[] = {
      {"projection", true, 2, 0.3125f},
      {"projection, negative magnitude", true, 2, -0.7f},
      {"stage 3", true, 3, 1.5f},
      {"tiny magnitude", true, 2, std::ldexp(1.0f, -60)},
      {"no projection", false, 2, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CardNumModelDesign packed = SmallDesign();
    packed.bitpacked = true;
    packed.bitpack_magnitude = c.magnitude;
    packed.third_stage = true;
    // 17, 9 and 13 are odd, so each row leaves values over after the full vector lanes and the
    // kernels' tails are tested too.
    packed.dim_hidden_2nd = 17;
    packed.dim_hidden_3rd = 9;
    packed.dim_bottleneck = c.projects ? 13 : packed.FeatureDim();
    FillRandomWeights(&packed, 23);
    // Copying after the random fill gives both models the same mean, projection and output layers,
    // so a difference in scores can only come from the hidden layer. The loop below then expands
    // the signs with the same rule as Reference, where zero counts as negative. A magnitude of
    // -0.7 turns positive weights into -0.7 and the others into 0.7.
    CardNumModelDesign floats = packed;
    floats.bitpacked = false;
    for (auto* weights : {&floats.hidden_weights_2nd, &floats.hidden_weights_3rd}) {
      for (float& w : *weights) w = w > 0 ? c.magnitude : -c.magnitude;
    }
    for (bool neon : {true, false}) {
      SCOPED_TRACE(neon ? "vector kernels" : "plain kernels");
      if (!neon) VCpuTesting_override(VCPU_FAMILY_X86, 0);
      LoadedModel with_signs = Load(packed);
      LoadedModel with_floats = Load(floats);
      VCpuTesting_reset();
      ASSERT_TRUE(with_signs.classifier != nullptr && with_signs.classifier->IsValid());
      ASSERT_TRUE(with_floats.classifier != nullptr && with_floats.classifier->IsValid());
      // With kLayerGroup at 4 this makes a full group and a short one of three.
      constexpr int kWindows = 7;
      std::mt19937 rng(3);
      std::uniform_real_distribution<float> value(-1.0f, 1.0f);
      std::vector<std::unique_ptr<ClassifierWorkspace>> a, b;
      std::vector<ClassifierWorkspace*> a_ptrs, b_ptrs;
      for (int k = 0; k < kWindows; ++k) {
        a.push_back(std::make_unique<ClassifierWorkspace>(packed.FeatureDim(), 4,
                                                          *with_signs.bundle));
        b.push_back(std::make_unique<ClassifierWorkspace>(packed.FeatureDim(), 4,
                                                          *with_floats.bundle));
        float* features = a[k]->GetFeatures();
        for (int i = 0; i < packed.FeatureDim(); ++i) features[i] = value(rng);
        if (k % 2 == 1) {
          // Every third feature of the odd windows takes one of these. As 3 and 5 share no factor,
          // the index walks through all five: for k = 1 it goes 1, 4, 2, 0, 3. Without a
          // projection they reach the hidden layer changed only by the normalisation; with one
          // they are mixed into the projected values.
          const float specials[] = {0.0f, -0.0f, 3e-41f, -1e-45f, 2e-39f};
          for (int i = 0; i < packed.FeatureDim(); i += 3) features[i] = specials[(i + k) % 5];
        }
        // Copied before either classifier runs, because the features are normalised in place.
        std::copy(features, features + packed.FeatureDim(), b[k]->GetFeatures());
        a_ptrs.push_back(a[k].get());
        b_ptrs.push_back(b[k].get());
      }
      std::vector<int> a_results(kWindows), b_results(kWindows);
      with_signs.classifier->ClassifyBatch(a_ptrs.data(), kWindows, false, c.stage,
                                           a_results.data());
      with_floats.classifier->ClassifyBatch(b_ptrs.data(), kWindows, false, c.stage,
                                            b_results.data());
      for (int k = 0; k < kWindows; ++k) {
        ASSERT_EQ(a_results[k], 1);
        ASSERT_EQ(b_results[k], 1);
        ASSERT_EQ(std::memcmp(a[k]->GetScores(), b[k]->GetScores(),
                              packed.num_classes * sizeof(float)),
                  0)
            << "window " << k;
      }
    }
  }
}

// Each change is made after the weights are filled, so it breaks one thing in an otherwise
// complete model. The arrays are cut below what the dimensions need, such as 10 PCA values where 8
// x 32 are read, and a bottleneck of 40 exceeds the 32 features. The classifier must exist in each
// case: a null one would mean the bundle was refused before the layers were checked.
TEST(CharClassifierTest, MalformedModelsAreReported) {
  struct Case {
    const char* what;
    void (*change)(CardNumModelDesign*);
  };
  const Case cases[] = {
      {"short hidden weights", [](CardNumModelDesign* s) { s->hidden_weights_2nd.pop_back(); }},
      {"short output bias", [](CardNumModelDesign* s) { s->output_bias_2nd.pop_back(); }},
      {"short foreground weights", [](CardNumModelDesign* s) { s->foreground.resize(3); }},
      {"short PCA matrix", [](CardNumModelDesign* s) { s->pca_2nd.resize(10); }},
      {"missing entry",
       [](CardNumModelDesign* s) { s->extra_params = "output_weights_2nd_file: nowhere\n"; }},
      {"zero hidden units", [](CardNumModelDesign* s) { s->extra_params = "dim_hidden_2nd: 0\n"; }},
      {"negative classes", [](CardNumModelDesign* s) { s->extra_params = "num_classes: -3\n"; }},
      {"features shorter than the bottleneck",
       [](CardNumModelDesign* s) { s->extra_params = "dim_bottleneck: 40\n"; }},
      {"stage 3 without its arrays",
       [](CardNumModelDesign* s) {
         s->extra_params = "using_3rd_layer_classification: 1\ndim_hidden_3rd: 4\n";
       }},
  };
  for (const Case& c : cases) {
    CardNumModelDesign design = SmallDesign();
    FillRandomWeights(&design, 2);
    c.change(&design);
    LoadedModel model = Load(design);
    ASSERT_NE(model.classifier, nullptr) << c.what;
    EXPECT_FALSE(model.classifier->IsValid()) << c.what;
  }
}

// Exit status -1 is seen as 255, since only the low eight bits reach the parent. EXPECT_EXIT runs
// the call in a child process, so the test itself goes on.
TEST(CharClassifierDeathTest, UnknownStageEndsTheProcess) {
  CardNumModelDesign design = SmallDesign();
  FillRandomWeights(&design, 2);
  LoadedModel model = Load(design);
  ClassifierWorkspace workspace(design.FeatureDim(), 4, *model.bundle);
  EXPECT_EXIT(model.classifier->Classify(&workspace, false, 4), ::testing::ExitedWithCode(255),
              "");
}

}  // namespace
}  // namespace research_vision
