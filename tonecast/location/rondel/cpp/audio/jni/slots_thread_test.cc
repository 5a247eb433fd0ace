// Two threads on the process-wide slots, as two audio paths of one app make
// their calls. Built with ThreadSanitizer, which fails the test on any race.
#include <atomic>
#include <memory>
#include <thread>

#include "gtest/gtest.h"
#include "location/rondel/cpp/audio/jni/handle_slots.h"
#include "location/rondel/cpp/audio/jni/locked_slot.h"

namespace audio_jni {
namespace {

// Stands in for a decoder or encoder: state written at construction, read
// and changed by calls.
struct Modem {
  explicit Modem(int id) : id(id) {}
  int id;
  int calls = 0;
};

constexpr int kRounds = 2000;

TEST(SlotsThreadTest, ADecoderInUseWhileAnotherThreadGrowsTheTable) {
  HandleSlots<Modem> slots;
  slots.Store(0, std::make_unique<Modem>(0));
  slots.Store(HandleSlots<Modem>::kDefaultHandle, std::make_unique<Modem>(-1));
  std::atomic<bool> start{false};
  // One audio path keeps using handle 0 and the default slot...
  std::thread user([&] {
    while (!start.load()) {
    }
    for (int i = 0; i < kRounds; ++i) {
      Modem* modem = slots.Get(0);
      ASSERT_NE(modem, nullptr);
      EXPECT_EQ(modem->id, 0);
      ++modem->calls;
      ++slots.Get(HandleSlots<Modem>::kDefaultHandle)->calls;
    }
  });
  // ...while another initializes, re-initializes and releases its own
  // handles, growing the table one handle at a time.
  std::thread other([&] {
    while (!start.load()) {
    }
    for (int i = 1; i <= kRounds; ++i) {
      slots.Store(i, std::make_unique<Modem>(i));
      slots.Store(i, std::make_unique<Modem>(i));
      EXPECT_EQ(slots.Get(i)->id, i);
      slots.Release(i);
    }
  });
  start.store(true);
  user.join();
  other.join();
  EXPECT_EQ(slots.Get(0)->calls, kRounds);
  EXPECT_EQ(slots.Get(HandleSlots<Modem>::kDefaultHandle)->calls, kRounds);
  EXPECT_EQ(slots.table_size(), static_cast<size_t>(kRounds) + 1);
}

TEST(SlotsThreadTest, TheEncoderIsReplacedOnlyBetweenEncodes) {
  LockedSlot<Modem> slot;
  slot.Replace(std::make_unique<Modem>(0));
  std::atomic<bool> start{false};
  std::thread encoding([&] {
    while (!start.load()) {
    }
    for (int i = 0; i < kRounds; ++i) {
      slot.With([](Modem* modem) {
        if (modem != nullptr) ++modem->calls;
      });
    }
  });
  std::thread initializing([&] {
    while (!start.load()) {
    }
    for (int i = 1; i <= kRounds; ++i) {
      slot.Replace(std::make_unique<Modem>(i));
      if (i % 7 == 0) slot.Release();
    }
  });
  start.store(true);
  encoding.join();
  initializing.join();
  EXPECT_EQ(slot.With([](Modem* modem) { return modem != nullptr ? modem->id : -1; }), kRounds);
}

}  // namespace
}  // namespace audio_jni
