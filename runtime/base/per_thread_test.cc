/*
 * Checks that slot values are separate per thread, that destructors run at thread exit, and that
 * both destructor passes and slots are limited. Worker threads are joined before any result is
 * read, because the destructors run while those threads exit.
 */
#include "base/per_thread.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace {

int g_plain_destroyed = 0;
int g_resetting_calls = 0;
int g_resetting_slot = -1;

void DestroyPlain(void* value) { g_plain_destroyed += *static_cast<int*>(value); }

// Stores a value again on every call, so only the pass limit stops it.
void DestroyAndReset(void* value) {
  ++g_resetting_calls;
  // Reads the slot from a global because a destructor receives only the value.
  PerThread::Set(g_resetting_slot, value);
}

TEST(PerThreadTest, ValuesArePerThreadAndDestroyedAtExit) {
  int plain = PerThread::NewSlot(&DestroyPlain);
  int kept = PerThread::NewSlot(nullptr);
  ASSERT_GE(plain, 0);
  ASSERT_GE(kept, 0);
  EXPECT_NE(plain, kept);
  static int one = 1, two = 2;
  std::vector<std::thread> threads;
  for (int* value : {&one, &two}) {
    threads.emplace_back([=] {
      EXPECT_EQ(PerThread::Get(plain), nullptr);
      PerThread::Set(plain, value);
      PerThread::Set(kept, value);
      EXPECT_EQ(PerThread::Get(plain), value);
    });
  }
  for (std::thread& t : threads) t.join();
  // The two threads add 1 and 2. The slot without a destructor adds nothing.
  EXPECT_EQ(g_plain_destroyed, 3);
  EXPECT_EQ(PerThread::Get(plain), nullptr);  // this thread never set it
}

TEST(PerThreadTest, DestructorPassesStopAfterFour) {
  g_resetting_slot = PerThread::NewSlot(&DestroyAndReset);
  ASSERT_GE(g_resetting_slot, 0);
  static int value = 0;
  std::thread([] { PerThread::Set(g_resetting_slot, &value); }).join();
  EXPECT_EQ(g_resetting_calls, 4);
}

// Uses up every slot for the rest of the process, so tests that need NewSlot to succeed must run
// before it.
TEST(PerThreadTest, SlotsRunOut) {
  int last = 0;
  while (last >= 0) last = PerThread::NewSlot(nullptr);
  EXPECT_EQ(PerThread::NewSlot(nullptr), -1);
}

}  // namespace
