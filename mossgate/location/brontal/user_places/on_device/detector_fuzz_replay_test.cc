// Replays the fuzz target's input shape over seeds and fixed mutations of
// them, so every build (the sanitizer one included) runs a short fuzz pass.
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/detector_fuzz_input.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"

namespace location {
namespace brontal {
namespace on_device {
namespace {

// Monday 2024-01-01 00:00 UTC, so day 0 of the generated week is a weekday and days 5 and 6 are
// the weekend.
constexpr int32_t kMonday = 1704067200;

// One serialized stay. Coordinates are degrees times ten million, so 473700000 is 47.37 degrees.
std::string StaySegment(int32_t lat_e7, int32_t lng_e7, int32_t start_s, int32_t end_s) {
  Segment segment;
  segment.mutable_location()->set_latitude_e7(lat_e7);
  segment.mutable_location()->set_longitude_e7(lng_e7);
  segment.mutable_location()->set_marker(1);
  segment.mutable_interval()->set_start_s(start_s);
  segment.mutable_interval()->set_end_s(end_s);
  segment.set_inner_duration_s(60);
  segment.add_wifi()->set_duration_s(30);
  return segment.SerializeAsString();
}

// Builds 21 stays in time order, three a day without overlap: 00:00-07:30 at a first place,
// 08:30-17:00 at a second, 18:00-22:00 back at the first. The evening position is shifted by 100
// units, about a metre, so returning is close but not identical.
std::vector<std::string> Week() {
  std::vector<std::string> segments;
  for (int day = 0; day < 7; ++day) {
    const int32_t midnight = kMonday + day * 86400;
    segments.push_back(StaySegment(473700000, 85400000, midnight, midnight + 27000));
    segments.push_back(StaySegment(473900000, 85200000, midnight + 30600, midnight + 61200));
    segments.push_back(StaySegment(473700100, 85400100, midnight + 64800, midnight + 79200));
  }
  return segments;
}

// The two clusters sit on the two places of Week(), so its stays have existing clusters to meet.
// Home and work indexes stay unset, which lets flag bit 0x10 mark them.
std::string StateWithBuckets(int32_t bucket_minutes, int32_t version) {
  DetectorState state;
  state.set_version(version);
  state.set_bucket_minutes(bucket_minutes);
  for (int i = 0; i < 2; ++i) {
    Cluster* cluster = state.add_clusters();
    cluster->set_index(i);
    cluster->mutable_location()->set_latitude_e7(i == 0 ? 473700000 : 473900000);
    cluster->mutable_location()->set_longitude_e7(i == 0 ? 85400000 : 85200000);
    cluster->mutable_location()->set_marker(1);
    cluster->mutable_state()->set_solar_offset_s(2050);
    for (int w = 0; w < 8; ++w) cluster->add_weekly_features();
  }
  return state.SerializeAsString();
}

// The flags are bit sums: 0x17 is 1 + 2 + 4 + 16. The bit 16 in 0x33 has no effect on its empty
// state, which has no clusters to mark.
std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  seeds.push_back(EncodeDetectorInput(0, 0, "", Week()));
  seeds.push_back(EncodeDetectorInput(0x17, 3600, StateWithBuckets(60, 2), Week()));
  seeds.push_back(EncodeDetectorInput(0x16, -7200, StateWithBuckets(60, 1), Week()));
  // Bucket widths that do not tile the week.
  seeds.push_back(EncodeDetectorInput(0x11, 0, StateWithBuckets(50, 2), Week()));
  // A week has 10080 minutes, so this bucket is longer than the whole week.
  seeds.push_back(EncodeDetectorInput(0x11, 0, StateWithBuckets(20000, 2), Week()));
  // The other extreme: one-minute buckets, 10080 to a week.
  seeds.push_back(EncodeDetectorInput(0x13, 0, StateWithBuckets(1, 2), Week()));
  // Home and work chosen by the linear classifier and by the second heuristic.
  seeds.push_back(EncodeDetectorInput(0x33, 0, "", Week()));
  // 0x53 is 0x33 with bit 32 exchanged for bit 64.
  seeds.push_back(EncodeDetectorInput(0x53, 3600, StateWithBuckets(60, 2), Week()));
  return seeds;
}

// Applies one to eight random edits to a copy of the seed. The order of the draws decides the
// result, so an added or removed draw changes all later inputs too.
std::string Mutate(const std::string& seed, std::mt19937* random) {
  std::string data = seed;
  const int edits = 1 + static_cast<int>((*random)() % 8);
  // Erasing can empty the string, and the modulo below would then divide by zero.
  for (int e = 0; e < edits && !data.empty(); ++e) {
    const size_t at = (*random)() % data.size();
    switch ((*random)() % 5) {
      case 0:
        data[at] = static_cast<char>(data[at] ^ (1 << ((*random)() % 8)));
        break;
      case 1:
        data[at] = static_cast<char>((*random)());
        break;
      case 2:
        data.insert(at, 1, static_cast<char>((*random)()));
        break;
      case 3:
        // erase stops at the end of the string, so a count that is too large does no harm.
        data.erase(at, 1 + (*random)() % 4);
        break;
      default: {
        // Extreme 32-bit values where fixed-width fields and varints sit.
        static const uint32_t kExtremes[] = {0x80000000u, 0x7fffffffu, 0xffffffffu, 0};
        const uint32_t v = kExtremes[(*random)() % 4];
        // Low byte first, like the zone offset and chunk lengths: 0x80000000 becomes 00 00 00 80.
        // Near the end only the bytes that fit are overwritten.
        for (int i = 0; i < 4 && at + i < data.size(); ++i) data[at + i] = static_cast<char>(v >> (8 * i));
        break;
      }
    }
  }
  return data;
}

// No result is compared; the test passes when every run returns, and a fault shows as a crash or
// sanitizer report.
TEST(DetectorFuzzReplayTest, SeedsAndMutationsRunToTheEnd) {
  const std::vector<std::string> seeds = Seeds();
  // MOSSGATE_WRITE_SEEDS=<dir> writes the seeds out as a libFuzzer corpus.
  if (const char* dir = std::getenv("MOSSGATE_WRITE_SEEDS")) {
    for (size_t i = 0; i < seeds.size(); ++i) {
      // Binary mode keeps newline bytes as they are. The stream does not create the directory.
      std::ofstream(std::string(dir) + "/seed" + std::to_string(i), std::ios::binary) << seeds[i];
    }
  }
  // A fixed start value makes the inputs repeatable. The generator is shared by all seeds, so a
  // seed inserted early changes the mutations of those after it.
  std::mt19937 random(20240101);
  for (const std::string& seed : seeds) {
    RunDetectorOnBytes(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (int i = 0; i < 400; ++i) {
      const std::string input = Mutate(seed, &random);
      RunDetectorOnBytes(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
  // With size 0 the reader never touches the null pointer.
  RunDetectorOnBytes(nullptr, 0);
}

}  // namespace
}  // namespace on_device
}  // namespace brontal
}  // namespace location
