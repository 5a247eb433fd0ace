// The home/work detector over stored states of 10 to 1000 clusters and calls
// of 10 to 10,000 segments: through the JNI entry point (bytes in, callback
// out, on a JNIEnv without a VM) and the detector alone (parsed messages in).
// Each case reports ms per call and the heap peak of one call.
#include <jni.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "benchmark/benchmark.h"
#include "google/protobuf/arena.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/user_places_detector.h"
#include "placesense/jni/fake_jni_env.h"

extern "C" JNIEXPORT void JNICALL
Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeHomework(
    JNIEnv* env, jobject receiver, jbyteArray state, jint segment_count, jobjectArray segments);

namespace {

// The per-call trace lines would drown the table; errors still show.
const bool kQuietTraces = setenv("VELMORA_LOG_STDERR_MIN_PRIORITY", "3", 0) == 0;

using location::brontal::on_device::DetectorState;
using location::brontal::on_device::Segment;
using location::brontal::on_device::UserPlacesDetector;
using location::brontal::on_device::UserPlacesDetectorOptions;

constexpr int32_t kMonday = 1704067200;  // 2024-01-01 00:00 UTC
constexpr int32_t kHour = 3600;
constexpr int32_t kSpacingE7 = 100000;  // 0.01 degree, about a kilometre: one cluster each

// Place p of a 100-wide grid of places around 47.37 N, 8.54 E.
Segment StayAt(int place, int64_t start_s) {
  Segment segment;
  segment.mutable_location()->set_latitude_e7(473700000 + (place / 100) * kSpacingE7);
  segment.mutable_location()->set_longitude_e7(85400000 + (place % 100) * kSpacingE7);
  segment.mutable_location()->set_marker(1);
  segment.mutable_interval()->set_start_s(static_cast<int32_t>(start_s));
  segment.mutable_interval()->set_end_s(static_cast<int32_t>(start_s + kHour));
  return segment;
}

// A stored state with `clusters` clusters, one stay at each place, and the
// time its last stay ended. With `empty_rings` every cluster also carries
// eight empty weekly records, as states written before the ring was left
// out when unused do.
const std::pair<DetectorState, int64_t>& StoredState(int clusters, bool empty_rings = false) {
  static std::map<std::pair<int, bool>, std::pair<DetectorState, int64_t>> states;
  auto found = states.find({clusters, empty_rings});
  if (found != states.end()) return found->second;
  std::vector<Segment> stays;
  for (int p = 0; p < clusters; ++p) stays.push_back(StayAt(p, kMonday + int64_t{2} * kHour * p));
  UserPlacesDetector detector{DetectorState(), UserPlacesDetectorOptions()};
  detector.ProcessSegments(stays.data(), static_cast<int>(stays.size()));
  detector.ClassifyPlaces([](const location::brontal::on_device::Location&) {
    return location::brontal::on_device::Feature();
  });
  DetectorState state = detector.state();
  for (auto& cluster : *state.mutable_clusters()) {
    while (empty_rings && cluster.weekly_features_size() < 8) cluster.add_weekly_features();
  }
  return states[{clusters, empty_rings}] =
             std::make_pair(state, kMonday + int64_t{2} * kHour * clusters);
}

// `count` stays after the state's last one, revisiting its places in a
// scattered order; `fresh` stays go to places no cluster holds yet.
std::vector<Segment> Visits(int clusters, int count, int64_t after_s, bool fresh) {
  std::vector<Segment> stays;
  for (int j = 0; j < count; ++j) {
    const int place = fresh ? clusters + j : static_cast<int>((int64_t{j} * 7919) % clusters);
    stays.push_back(StayAt(place, after_s + int64_t{2} * kHour * j));
  }
  return stays;
}

// Heap peak and allocations of one call, from the counts before it.
void ReportHeap(benchmark::State& state, long bytes_before, long count_before) {
  state.counters["heap_peak_MB"] =
      static_cast<double>(bench_allocations::peak.load() - bytes_before) / 1e6;
  state.counters["allocs"] = static_cast<double>(bench_allocations::count.load() - count_before);
}

void SetLabel(benchmark::State& state, const DetectorState& stored) {
  state.SetLabel(std::to_string(stored.ByteSizeLong() / 1000) + " kB state");
}

void BM_Jni(benchmark::State& state, bool fresh, bool empty_rings) {
  const int clusters = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const auto& [stored, last_end_s] = StoredState(clusters, empty_rings);
  placesense_jni::FakeJniEnv fake;
  jbyteArray state_bytes = fake.NewBytes(stored.SerializeAsString());
  std::vector<jbyteArray> segment_arrays;
  for (const Segment& s : Visits(clusters, count, last_end_s, fresh)) {
    segment_arrays.push_back(fake.NewBytes(s.SerializeAsString()));
  }
  jobjectArray segments = fake.NewArrayOf(segment_arrays);
  auto call = [&] {
    Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeHomework(
        fake.env(), fake.receiver_object(), state_bytes, count, segments);
    fake.DropCreatedArrays();
  };
  const long before = bench_allocations::bytes.load();
  const long count_before = bench_allocations::count.load();
  bench_allocations::ResetPeak();
  call();
  ReportHeap(state, before, count_before);
  if (fake.receiver().homework_callbacks != 1) state.SkipWithError("no callback");
  for (auto _ : state) call();
  SetLabel(state, stored);
}

void BM_Core(benchmark::State& state, bool fresh) {
  const int clusters = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const auto& [stored, last_end_s] = StoredState(clusters);
  const std::vector<Segment> segments = Visits(clusters, count, last_end_s, fresh);
  auto call = [&] {
    UserPlacesDetector detector(stored, UserPlacesDetectorOptions());
    detector.ProcessSegments(segments.data(), count);
    detector.ClassifyPlaces([](const location::brontal::on_device::Location&) {
      return location::brontal::on_device::Feature();
    });
    benchmark::DoNotOptimize(detector.state().clusters_size());
  };
  const long before = bench_allocations::bytes.load();
  const long count_before = bench_allocations::count.load();
  bench_allocations::ResetPeak();
  call();
  ReportHeap(state, before, count_before);
  for (auto _ : state) call();
  SetLabel(state, stored);
}

// Parsing a stored state of 1000 clusters on the heap or on an arena, with
// or without the empty weekly records of older states.
void BM_ParseState(benchmark::State& state) {
  const bool empty_rings = state.range(0) != 0;
  const bool on_arena = state.range(1) != 0;
  const std::string bytes = StoredState(1000, empty_rings).first.SerializeAsString();
  auto parse = [&] {
    if (on_arena) {
      google::protobuf::Arena arena;
      auto* parsed = google::protobuf::Arena::CreateMessage<DetectorState>(&arena);
      benchmark::DoNotOptimize(parsed->ParseFromString(bytes));
    } else {
      DetectorState parsed;
      benchmark::DoNotOptimize(parsed.ParseFromString(bytes));
    }
  };
  const long before = bench_allocations::bytes.load();
  const long count_before = bench_allocations::count.load();
  bench_allocations::ResetPeak();
  parse();
  ReportHeap(state, before, count_before);
  for (auto _ : state) parse();
  state.SetLabel(std::to_string(bytes.size() / 1000) + " kB state");
}

void Grid(benchmark::internal::Benchmark* b) {
  b->ArgNames({"clusters", "segments"})->Unit(benchmark::kMillisecond);
  for (int clusters : {10, 100, 1000}) {
    for (int segments : {10, 100, 1000, 10000}) b->Args({clusters, segments});
  }
}

// Every segment at a place of its own: the cluster list grows with the call.
void NewPlaces(benchmark::internal::Benchmark* b) {
  b->ArgNames({"clusters", "segments"})->Unit(benchmark::kMillisecond);
  for (int segments : {1000, 5000, 20000}) b->Args({0, segments});
}

// States as older versions stored them.
void StoredRings(benchmark::internal::Benchmark* b) {
  b->ArgNames({"clusters", "segments"})->Unit(benchmark::kMillisecond);
  for (int segments : {10, 100, 1000}) b->Args({1000, segments});
}

BENCHMARK_CAPTURE(BM_Jni, revisits, false, false)->Apply(Grid);
BENCHMARK_CAPTURE(BM_Core, revisits, false)->Apply(Grid);
BENCHMARK_CAPTURE(BM_Jni, revisits_stored_rings, false, true)->Apply(StoredRings);
BENCHMARK_CAPTURE(BM_Jni, new_places, true, false)->Apply(NewPlaces);
BENCHMARK(BM_ParseState)
    ->ArgNames({"stored_rings", "arena"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Core, new_places, true)->Apply(NewPlaces);

}  // namespace
