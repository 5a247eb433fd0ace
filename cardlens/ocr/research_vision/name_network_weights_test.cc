/*
 * Builds small bundles in memory and checks what the loaders make of them. The first test covers
 * single entries, including partial, empty and absent ones. The second loads a model with one
 * array missing and then the completed model through the same weights object, so it also covers
 * reloading.
 */
#include "ocr/research_vision/name_network_weights.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "ocr/research_vision/model_bundle.h"
#include "ocr/research_vision/model_bundle_writer.h"

namespace research_vision {
namespace {

// Copies the values in the host's byte order, which is also how the loader reads them back.
std::vector<uint8_t> Int32Bytes(const std::vector<int32_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

TEST(NameNetworkWeightsTest, LoadsArraysIntoAlignedBuffers) {
  ModelBundleWriter writer;
  // Two values plus one extra byte make 9 bytes, of which the loader should keep 8.
  std::vector<uint8_t> bias = Int32Bytes({-7, 70000});
  bias.push_back(0x55);  // a trailing partial value is dropped
  writer.AddEntry("bias.dat", bias);
  writer.AddEntry("weights.dat", {1, 2, 3});
  writer.AddEntry("empty.dat", {});
  const std::vector<uint8_t> bytes = writer.Serialize();
  std::unique_ptr<ModelBundle> bundle = ModelBundle::CreateFromBuffer(bytes.data(), bytes.size());
  ASSERT_NE(bundle, nullptr);

  AlignedArray<int32_t> ints;
  ASSERT_EQ(LoadInt32Entry(*bundle, "bias.dat", &ints), 2);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ints.get()) % 64, 0u);
  EXPECT_EQ(ints[0], -7);
  EXPECT_EQ(ints[1], 70000);
  AlignedArray<uint8_t> raw;
  ASSERT_EQ(LoadUint8Entry(*bundle, "weights.dat", &raw), 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(raw.get()) % 64, 0u);
  EXPECT_EQ(std::vector<uint8_t>(raw.get(), raw.get() + 3), (std::vector<uint8_t>{1, 2, 3}));
  // An empty entry is present and counts 0, which keeps it distinct from an absent one at -1.
  EXPECT_EQ(LoadUint8Entry(*bundle, "empty.dat", &raw), 0);
  EXPECT_EQ(LoadUint8Entry(*bundle, "absent.dat", &raw), -1);
  EXPECT_EQ(LoadInt32Entry(*bundle, "bias.dat", nullptr), -1);
}

// Every array gets the size its layer asks for, so the one left out is the only reason for the
// first table not to fit.
TEST(NameNetworkWeightsTest, TableFitsOnlyAFullModel) {
  ModelBundleWriter writer;
  for (int32_t l = 0; l < kNameCnnLayers; ++l) {
    const NameCnnConvLayer& layer = NameCnnLayer(l);
    // Each bias array is filled with its own layer index, so a value read back from the table
    // shows which layer it came from.
    writer.AddEntry(kNameCnnBiasEntries[l],
                    Int32Bytes(std::vector<int32_t>(layer.output_channels, l)));
    // Index 4 is the fifth layer. Its biases are still written, so only its weights are missing.
    if (l != 4) {
      writer.AddEntry(kNameCnnWeightEntries[l],
                      std::vector<uint8_t>(layer.output_channels * layer.patch_bytes(), 9));
    }
  }
  const std::vector<uint8_t> partial_bytes = writer.Serialize();
  std::unique_ptr<ModelBundle> partial =
      ModelBundle::CreateFromBuffer(partial_bytes.data(), partial_bytes.size());
  ASSERT_NE(partial, nullptr);
  NameNetworkWeights weights;
  weights.Load(*partial);
  EXPECT_FALSE(NameCnnWeightsFit(weights.table()));
  EXPECT_EQ(weights.table().weight_bytes[4], -1);
  EXPECT_EQ(weights.table().bias_counts[6], 29);
  EXPECT_EQ(weights.table().biases[6][0], 6);

  const NameCnnConvLayer& fifth = NameCnnLayer(4);
  // The writer still holds the earlier entries after Serialize, so adding this one completes the
  // model.
  writer.AddEntry(kNameCnnWeightEntries[4],
                  std::vector<uint8_t>(fifth.output_channels * fifth.patch_bytes(), 9));
  const std::vector<uint8_t> full_bytes = writer.Serialize();
  std::unique_ptr<ModelBundle> full = ModelBundle::CreateFromBuffer(full_bytes.data(), full_bytes.size());
  ASSERT_NE(full, nullptr);
  // Loading into the same object shows that the -1 left by the partial model is replaced.
  weights.Load(*full);
  EXPECT_TRUE(NameCnnWeightsFit(weights.table()));
}

}  // namespace
}  // namespace research_vision
