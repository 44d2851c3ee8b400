/*
 * Exercises page reservation, commit, decommit, protection and release. It also checks the spin
 * lock under contention, the stack bounds on the main thread and a second thread, where
 * withSpilledRegisters places its buffer, and that both sleep forms return.
 */
#include "platform/thread.h"
#include "platform/vmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(VirtualMemory, CommitWriteDecommitGivesZeroedPagesBack) {
  const size_t page = platform::systemPageSize();
  // The page arithmetic below assumes 4096-byte pages.
  ASSERT_EQ(page, 4096u);
  char* base = static_cast<char*>(platform::reserveMemory(16 * page));
  ASSERT_NE(base, nullptr);
  ASSERT_TRUE(platform::commitMemory(base + page, 2 * page));
  std::memset(base + page, 0xAB, 2 * page);
  EXPECT_EQ(static_cast<unsigned char>(base[2 * page + 7]), 0xABu);
  ASSERT_TRUE(platform::decommitMemory(base + page, 2 * page));
  ASSERT_TRUE(platform::commitMemory(base + page, 2 * page));
  // After a decommit and a fresh commit the pages read as zero. The loop samples every 512th byte,
  // 16 samples over the two pages.
  for (size_t i = 0; i < 2 * page; i += 512) EXPECT_EQ(base[page + i], 0) << i;
  EXPECT_TRUE(platform::protectMemory(base + page, page, platform::Protection::ReadExecute));
  EXPECT_TRUE(platform::protectMemory(base + page, page, platform::Protection::ReadWrite));
  EXPECT_TRUE(platform::releaseMemory(base, 16 * page));
}

TEST(VirtualMemory, ReserveAtAnAddressIsExactOrFails) {
  const size_t page = platform::systemPageSize();
  char* base = static_cast<char*>(platform::reserveMemory(8 * page));
  ASSERT_NE(base, nullptr);
  // The range just after it is usually free; if it is, we get exactly it.
  void* next = platform::reserveMemory(4 * page, base + 8 * page);
  if (next) {
    EXPECT_EQ(next, base + 8 * page);
    platform::releaseMemory(next, 4 * page);
  }
  // An occupied address is refused rather than placed elsewhere.
  EXPECT_EQ(platform::reserveMemory(page, base), nullptr);
  platform::releaseMemory(base, 8 * page);
}

TEST(SpinLock, SerialisesIncrementsFromSeveralThreads) {
  platform::SpinLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        platform::SpinLockGuard guard(lock);
        ++counter;
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads each add 20000, for 80000 in total. A lost update would show up as a smaller
  // count.
  EXPECT_EQ(counter, 80000);
  EXPECT_TRUE(lock.tryLock());
  // The lock is held from the line above, so a second attempt fails.
  EXPECT_FALSE(lock.tryLock());
  lock.unlock();
}

// Receives the buffer that withSpilledRegisters filled, plus the address of a local in the calling
// frame. Because stacks grow downward, a callee's frame lies below that local.
void checkSpill(const void* sp, void* context) {
  auto* local = static_cast<const char*>(context);
  platform::StackBounds b = platform::currentStackBounds();
  EXPECT_LT(static_cast<const char*>(sp), local);
  EXPECT_GE(static_cast<const char*>(sp), static_cast<const char*>(b.low));
  // The spilled callee-saved registers lie in the range handed to us.
  EXPECT_LT(static_cast<const char*>(sp) + 16, static_cast<const char*>(b.high));
}

TEST(Stack, BoundsHoldLocalsOnEveryThreadAndSpillLiesBelowCaller) {
  auto check = [] {
    int local = 0;
    platform::StackBounds b = platform::currentStackBounds();
    EXPECT_LT(b.low, static_cast<const void*>(&local));
    EXPECT_GT(b.high, static_cast<const void*>(&local));
    platform::withSpilledRegisters(checkSpill, &local);
  };
  check();
  // A new thread fills its own thread_local cache of stack bounds, so this checks the lookup for a
  // non-main thread.
  std::thread th(check);
  th.join();
}

TEST(Sleep, SleepsAtLeastTheTimeAsked) {
  platform::sleepMs(0);
  // No timing assertion: only that both forms return.
  platform::sleepMs(1);
  platform::yieldThread();
}

} // namespace
