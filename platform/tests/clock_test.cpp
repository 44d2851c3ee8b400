/*
 * Checks that the counter never runs backwards between two reads and that its frequency is one
 * tick per nanosecond.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(Clock, CounterIsMonotonicAndFrequencyIsNanoseconds) {
  uint64_t a = platform::performanceCounter();
  uint64_t b = platform::performanceCounter();
  EXPECT_LE(a, b);
  EXPECT_EQ(platform::performanceFrequency(), 1000000000u);
  // The build fails unless pointers are 4 bytes wide.
  static_assert(sizeof(void*) == 4, "the system is built for 32-bit x86");
}
