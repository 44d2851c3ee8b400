#include "kvgc/PageHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using KVgc::PageHeap;

namespace {

TEST(PageHeap, FreeListIndexFollowsTheSizeBands) {
  struct Case { uint32_t blocks; int list; };
  const Case cases[] = {{1, 0}, {16, 15}, {17, 15}, {23, 15}, {24, 16}, {32, 17},
                        {39, 17}, {120, 28}, {127, 28}, {128, 29}, {100000, 29}};
  for (const Case& c : cases) EXPECT_EQ(PageHeap::freeListIndex(c.blocks), c.list) << c.blocks;
}

TEST(PageHeap, ExpandsBy32BlocksWhenNoRunFitsAndMergesFreedNeighbours) {
  PageHeap heap;
  ASSERT_TRUE(heap.verify());
  // The initial 128 blocks, handed out in one run.
  void* all = heap.alloc(128, false, false);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(heap.alloc(1, false), nullptr);
  uint32_t len = heap.tableLength();
  char* one = static_cast<char*>(heap.alloc(1));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 4096, 0u);
  EXPECT_EQ(heap.allocatedBlocks(), 129u);
  // 31 more single blocks come without growing the table again.
  void* more[31];
  for (auto& p : more) ASSERT_NE(p = heap.alloc(1, false), nullptr);
  EXPECT_EQ(heap.alloc(1, false), nullptr);
  EXPECT_GT(heap.tableLength(), len);
  ASSERT_TRUE(heap.verify());

  // Two adjacent freed runs become one that serves a request for both.
  heap.free(more[3]);
  heap.free(more[4]);
  EXPECT_EQ(heap.alloc(2, false), more[3]);
  ASSERT_TRUE(heap.verify());

  // Freed memory comes back zeroed when zeroing is asked for.
  std::memset(all, 0x5A, 128 * 4096);
  heap.free(all);
  auto* again = static_cast<unsigned char*>(heap.alloc(128, false, true));
  ASSERT_EQ(again, all);
  EXPECT_EQ(heap.size(again), 128u);
  for (uint32_t i = 0; i < 128 * 4096; i += 4093) ASSERT_EQ(again[i], 0) << i;
  heap.free(nullptr);                             // ignored
  heap.free(reinterpret_cast<void*>(0x1000));     // outside every region: ignored
  ASSERT_TRUE(heap.verify());
}

TEST(PageHeap, DecommitsTheExcessAfterTheDelayOnlyFromLargeRuns) {
  PageHeap heap;
  heap.setDecommitDelay(0);
  void* first = heap.alloc(128, false, false);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(heap.expandHeap(896));
  // Hand everything out, then free half of it as large runs.
  void* runs[8];
  for (auto& r : runs) ASSERT_NE(r = heap.alloc(112, false, false), nullptr);
  // Little free memory: nothing to decommit.
  heap.decommit();
  heap.decommit();
  EXPECT_EQ(heap.decommittedBlocks(), 0u);
  for (int i = 0; i < 4; ++i) heap.free(runs[2 * i]);  // four separate runs of 112
  const int64_t committed = heap.committedBlocks();
  const int64_t freeBlocks = heap.freeBlocks();
  const int64_t excess = (4 * freeBlocks - committed) * 25 / 100;
  ASSERT_GE(excess, 32);
  heap.decommit();  // starts the timer
  EXPECT_EQ(heap.decommittedBlocks(), 0u);
  heap.decommit();  // the delay (0 here) has passed
  EXPECT_EQ(int64_t(heap.decommittedBlocks()), excess);
  EXPECT_TRUE(heap.verify());

  // The decommitted memory is handed out again, committed and zeroed.
  for (int i = 0; i < 4; ++i) heap.free(runs[2 * i + 1]);
  // A candidate must be strictly longer than the request: all 896 free
  // blocks together do not serve 896, but serve 890.
  EXPECT_EQ(heap.alloc(896, false, true), nullptr);
  char* big = static_cast<char*>(heap.alloc(890, false, true));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big, runs[0]);
  for (uint32_t i = 0; i < 890; ++i) ASSERT_EQ(big[i * 4096 + 17], 0) << i;
  EXPECT_EQ(heap.decommittedBlocks(), 0u);
  EXPECT_TRUE(heap.verify());
}

TEST(PageHeap, FailedCommitOfADecommittedRunLeavesItFreeAndUncommitted) {
  PageHeap heap;
  heap.setDecommitDelay(0);
  // One large free run that the decommit pass drops.
  heap.decommit();
  heap.decommit();
  ASSERT_GT(heap.decommittedBlocks(), 0u);
  const uint32_t decommitted = heap.decommittedBlocks();
  void* committedPart = heap.alloc(heap.freeBlocks() - 2, false, false);  // keep the sentinels' share
  (void)committedPart;
  heap.failNextRunCommits(1);
  EXPECT_EQ(heap.alloc(8, false), nullptr);
  EXPECT_TRUE(heap.verify());
  EXPECT_EQ(heap.decommittedBlocks(), decommitted);
  // Without the fault the same request is served from that run.
  char* p = static_cast<char*>(heap.alloc(8, false));
  ASSERT_NE(p, nullptr);
  p[8 * 4096 - 1] = 1;
  EXPECT_LT(heap.decommittedBlocks(), decommitted);
  EXPECT_TRUE(heap.verify());
}

TEST(PageHeap, ImpossibleSizesFailCleanly) {
  PageHeap heap;
  EXPECT_EQ(heap.alloc(0), nullptr);
  EXPECT_EQ(heap.alloc(0x80000), nullptr);
  EXPECT_EQ(heap.alloc(0xFFFFFFFFu), nullptr);
  EXPECT_FALSE(heap.expandHeap(0xFFFFFFFFu));
  EXPECT_TRUE(heap.verify());
}

TEST(PageHeap, CodePagesCommitProtectAndCount) {
  PageHeap heap;
  char* p = static_cast<char*>(heap.alloc(4));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(heap.decommitPages(p + 4096, 0), p + 4096);
  EXPECT_EQ(heap.commitPages(p + 4096, 0), p + 8192);
  EXPECT_EQ(heap.codeCommittedBytes(), 0u);
  EXPECT_TRUE(heap.protectPages(p, 4096, true));
  EXPECT_TRUE(heap.protectPages(p, 4096, false));
  EXPECT_TRUE(heap.setGuardPage(p + 8192));
  EXPECT_EQ(PageHeap::systemPageSize(), 4096u);
  heap.free(p);
}

} // namespace
