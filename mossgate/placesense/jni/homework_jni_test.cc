// The JNI entry points on a fake JNIEnv: stored states too large to hold, and
// running out of memory at any point of a call.
#include <jni.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "location/brontal/user_places/on_device/state_limits.h"
#include "placesense/jni/fake_jni_env.h"
#include "placesense/jni/jni_util.h"
#include "velmora/testing/log_capture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// A copy the classifier was making when memory ran out is left behind by the
// message library (which does not clean up after a failed allocation): a
// bounded loss on a path that used to end the process, not a leak to report.
using LeftBehindIgnored = __lsan::ScopedDisabler;
#else
struct LeftBehindIgnored {
  LeftBehindIgnored() {}
  ~LeftBehindIgnored() {}
};
#endif

extern "C" {
JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeHomework(
    JNIEnv* env, jobject receiver, jbyteArray state, jint segment_count, jobjectArray segments);
JNIEXPORT void JNICALL Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeCommute(
    JNIEnv* env, jobject receiver, jbyteArray state);
}

// Allocations counted while armed; the one numbered `fail_at` throws.
namespace {
std::atomic<bool> g_armed{false};
std::atomic<long> g_allocations{0};
std::atomic<long> g_fail_at{-1};
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (g_armed.load(std::memory_order_relaxed) &&
      g_allocations.fetch_add(1, std::memory_order_relaxed) == g_fail_at.load()) {
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The sort's temporary buffer comes from these: they must pair with the two
// above (and fail like them).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace placesense_jni {
namespace {

using location::brontal::on_device::Cluster;
using location::brontal::on_device::DetectorState;
using location::brontal::on_device::kMaxClusters;
using location::brontal::on_device::kMaxStateBytes;
using location::brontal::on_device::Segment;
using velmora_testing::ScopedLogCapture;

constexpr int32_t kMonday = 1704067200;  // 2024-01-01 00:00 UTC
constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;

std::string Stay(int32_t lat_e7, int32_t start_s, int32_t end_s) {
  Segment segment;
  segment.mutable_location()->set_latitude_e7(lat_e7);
  segment.mutable_location()->set_longitude_e7(85400000);
  segment.mutable_location()->set_marker(1);
  segment.mutable_interval()->set_start_s(start_s);
  segment.mutable_interval()->set_end_s(end_s);
  return segment.SerializeAsString();
}

// `days` of nights at home and weekdays at work from day `first`.
std::vector<std::string> Days(int first, int days) {
  std::vector<std::string> stays;
  for (int day = first; day < first + days; ++day) {
    const int32_t midnight = kMonday + day * kDay;
    stays.push_back(Stay(473700000, midnight, midnight + 7 * kHour));
    if (day % 7 < 5) stays.push_back(Stay(473900000, midnight + 8 * kHour, midnight + 17 * kHour));
    stays.push_back(Stay(473700000, midnight + 18 * kHour, midnight + kDay));
  }
  return stays;
}

// Error lines of the call.
std::vector<std::string> Errors(const ScopedLogCapture& capture) {
  std::vector<std::string> errors;
  for (const auto& entry : capture.entries()) {
    if (entry.priority == 6) errors.push_back(entry.text);
  }
  return errors;
}

class HomeworkJniTest : public testing::Test {
 protected:
  HomeworkJniTest() { fake_.receiver().commute_stats = true; }

  // The arrays Java hands in, made before the call.
  struct Call {
    jbyteArray state;
    jobjectArray segments;
    jint count;
    bool commute;
  };
  Call Prepare(const std::string& state, const std::vector<std::string>& stays, bool commute) {
    std::vector<jbyteArray> arrays;
    for (const std::string& stay : stays) arrays.push_back(fake_.NewBytes(stay));
    return {fake_.NewBytes(state), fake_.NewArrayOf(arrays), static_cast<jint>(arrays.size()),
            commute};
  }
  void Run(const Call& call) {
    if (call.commute) {
      Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeCommute(
          fake_.env(), fake_.receiver_object(), call.state);
    } else {
      Java_com_trelka_velmora_pvx_placesense_homework_HomeWorkInference_nativeHomework(
          fake_.env(), fake_.receiver_object(), call.state, call.count, call.segments);
    }
  }
  void Homework(const std::string& state, const std::vector<std::string>& stays) {
    Run(Prepare(state, stays, false));
  }

  // The state after three weeks of stays, with home, work and commute buckets.
  std::string ThreeWeeks() {
    Homework("", Days(0, 21));
    EXPECT_EQ(fake_.receiver().homework_callbacks, 1);
    const std::vector<int8_t>& state = fake_.receiver().last_arrays.at(1);
    return std::string(state.begin(), state.end());
  }

  FakeJniEnv fake_;
};

TEST_F(HomeworkJniTest, StoredStatesBeyondTheLimitsAreRefusedBeforeParsing) {
  const std::string valid = ThreeWeeks();
  // Unknown fields are kept, so a state of any size can be valid: pad with
  // field 99, length-delimited (a two-byte tag and a four-byte length).
  const auto padded_to = [&](size_t size) {
    const size_t n = size - valid.size() - 6;
    std::string state = valid + "\x9a\x06";
    for (int shift = 0; shift < 28; shift += 7) {
      state += static_cast<char>(((n >> shift) & 0x7f) | (shift < 21 ? 0x80 : 0));
    }
    return state + std::string(n, 'x');
  };
  const auto with_clusters = [](int count) {
    DetectorState state;
    state.set_version(2);
    state.set_bucket_minutes(60);
    for (int i = 0; i < count; ++i) {
      Cluster* cluster = state.add_clusters();
      cluster->set_index(i);
      cluster->mutable_state();
    }
    return state.SerializeAsString();
  };
  const struct {
    const char* name;
    std::string state;
    bool refused;
  } kCases[] = {
      {"largest", padded_to(kMaxStateBytes), false},
      {"a byte too long", padded_to(kMaxStateBytes + 1), true},
      {"most clusters", with_clusters(kMaxClusters), false},
      {"a cluster too many", with_clusters(kMaxClusters + 1), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool commute : {false, true}) {
      FakeJniEnv::Receiver& r = fake_.receiver();
      const int callbacks = r.homework_callbacks + r.commute_callbacks;
      ScopedLogCapture capture;
      Run(Prepare(c.state, Days(21, 1), commute));
      if (c.refused) {
        EXPECT_EQ(Errors(capture), std::vector<std::string>{"JNI failed to deserialize DetectorState."});
        EXPECT_EQ(r.homework_callbacks + r.commute_callbacks, callbacks);
      } else {
        EXPECT_TRUE(Errors(capture).empty());
        EXPECT_EQ(r.homework_callbacks + r.commute_callbacks, callbacks + 1);
      }
      EXPECT_EQ(fake_.pinned(), 0);
    }
  }
}

TEST_F(HomeworkJniTest, RunningOutOfMemoryAnywhereEndsOnlyTheCall) {
  const std::string state = ThreeWeeks();
  const std::vector<std::string> stays = Days(21, 2);
  for (bool commute : {false, true}) {
    SCOPED_TRACE(commute ? "commute" : "homework");
    const Call inputs = Prepare(state, stays, commute);
    const auto call = [&] { Run(inputs); };
    // Allocations of a whole call up to its callback, once caches are warm,
    // and what it answers.
    call();
    const std::vector<std::vector<int8_t>> answer = fake_.receiver().last_arrays;
    long before_callback = -1;
    fake_.receiver().on_callback = [&] { before_callback = g_allocations.load(); };
    g_allocations = 0;
    g_armed = true;
    call();
    g_armed = false;
    fake_.receiver().on_callback = nullptr;
    ASSERT_GT(before_callback, 10);

    int ended = 0;
    for (long k = 0; k < before_callback; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      FakeJniEnv::Receiver& r = fake_.receiver();
      const int callbacks = r.homework_callbacks + r.commute_callbacks;
      r.last_arrays.clear();
      ScopedLogCapture capture;
      g_allocations = 0;
      g_fail_at = k;
      g_armed = true;
      {
        const LeftBehindIgnored ignored;
        call();
      }
      g_armed = false;
      g_fail_at = -1;
      const int answered = r.homework_callbacks + r.commute_callbacks - callbacks;
      if (answered == 0) {
        // The call ended with the one error line of its step.
        EXPECT_EQ(Errors(capture).size(), 1u);
        ++ended;
      } else {
        // A failure the code had a way around (a sort without its buffer):
        // the answer is the same.
        EXPECT_TRUE(Errors(capture).empty());
        EXPECT_EQ(r.last_arrays, answer);
      }
      EXPECT_EQ(fake_.pinned(), 0);
      EXPECT_FALSE(fake_.exception_pending());
      if (HasFailure()) break;
    }
    EXPECT_GT(ended, before_callback / 2);
    // Nothing was left half-done: the next call answers as before.
    call();
    EXPECT_EQ(fake_.receiver().last_arrays, answer);
  }
}

}  // namespace
}  // namespace placesense_jni
