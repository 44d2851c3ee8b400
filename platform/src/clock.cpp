/*
 * Monotonic clock readings in nanoseconds, with a millisecond tick count derived from them.
 */
#include "platform/clock.h"

#include <time.h>

namespace platform {

uint64_t performanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // tv_sec is widened before the multiply so the result does not overflow on 32-bit systems.
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t performanceFrequency() { return 1000000000u; }

// Milliseconds truncated to 32 bits, so the count wraps after 2^32 ms, about 49.7 days.
uint32_t tickCount() { return uint32_t(performanceCounter() / 1000000u); }

} // namespace platform
