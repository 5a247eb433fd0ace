// The home/work detector over stored states of 10 to 1000 clusters and calls
// of 10 to 10,000 segments: through the JNI entry point (bytes in, callback
// out, on a JNIEnv without a VM) and the detector alone (parsed messages in).
// Each case reports ms per call and the heap peak of one call.
#include <jni.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "benchmark/benchmark.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/user_places_detector.h"
#include "placesense/jni/fake_jni_env.h"

extern "C" JNIEXPORT void JNICALL
Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeHomework(
    JNIEnv* env, jobject receiver, jbyteArray state, jint segment_count, jobjectArray segments);

namespace {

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
// time its last stay ended.
const std::pair<DetectorState, int64_t>& StoredState(int clusters) {
  static std::map<int, std::pair<DetectorState, int64_t>> states;
  auto found = states.find(clusters);
  if (found != states.end()) return found->second;
  std::vector<Segment> stays;
  for (int p = 0; p < clusters; ++p) stays.push_back(StayAt(p, kMonday + int64_t{2} * kHour * p));
  UserPlacesDetector detector{DetectorState(), UserPlacesDetectorOptions()};
  detector.ProcessSegments(stays.data(), static_cast<int>(stays.size()));
  detector.ClassifyPlaces([](const location::brontal::on_device::Location&) {
    return location::brontal::on_device::Feature();
  });
  return states[clusters] = std::make_pair(detector.state(),
                                           kMonday + int64_t{2} * kHour * clusters);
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

void ReportHeapPeak(benchmark::State& state, long before) {
  state.counters["heap_peak_MB"] = static_cast<double>(bench_allocations::peak.load() - before) / 1e6;
}

void SetLabel(benchmark::State& state, const DetectorState& stored) {
  state.SetLabel(std::to_string(stored.ByteSizeLong() / 1000) + " kB state");
}

void BM_Jni(benchmark::State& state, bool fresh) {
  const int clusters = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  const auto& [stored, last_end_s] = StoredState(clusters);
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
  bench_allocations::ResetPeak();
  call();
  ReportHeapPeak(state, before);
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
  bench_allocations::ResetPeak();
  call();
  ReportHeapPeak(state, before);
  for (auto _ : state) call();
  SetLabel(state, stored);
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

BENCHMARK_CAPTURE(BM_Jni, revisits, false)->Apply(Grid);
BENCHMARK_CAPTURE(BM_Core, revisits, false)->Apply(Grid);
BENCHMARK_CAPTURE(BM_Jni, new_places, true)->Apply(NewPlaces);
BENCHMARK_CAPTURE(BM_Core, new_places, true)->Apply(NewPlaces);

}  // namespace
