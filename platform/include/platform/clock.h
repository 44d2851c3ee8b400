// Monotonic time for the whole system: a high-resolution counter with its
// frequency, and the millisecond clock.
#pragma once
#include <cstdint>

namespace platform {

// Ticks of a monotonic counter that never goes backwards.
uint64_t performanceCounter();
// Ticks per second of performanceCounter().
uint64_t performanceFrequency();
// Milliseconds since an arbitrary fixed point (wraps after ~49 days, as a 32-bit tick count does).
uint32_t tickCount();

} // namespace platform
