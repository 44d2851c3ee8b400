// Threads, locks and stacks as the collector uses them.
#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

// Gives up the rest of the time slice.
void yieldThread();
// Sleeps for at least `milliseconds` (0 is the same as yieldThread()).
void sleepMs(uint32_t milliseconds);

// A word-sized lock acquired by exchanging its word from 0 to 1, yielding
// between failed attempts. Usable before main: it has a constant initialiser.
class SpinLock {
public:
  constexpr SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock() {
    int32_t expected = 0;
    while (!word_.compare_exchange_weak(expected, 1, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      expected = 0;
      yieldThread();
    }
  }
  bool tryLock() {
    int32_t expected = 0;
    return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void unlock() { word_.store(0, std::memory_order_release); }
  bool isLocked() const { return word_.load(std::memory_order_relaxed) != 0; }

private:
  std::atomic<int32_t> word_{0};
};

// Holds a SpinLock for the lifetime of the guard.
class SpinLockGuard {
public:
  explicit SpinLockGuard(SpinLock& lock) : lock_(lock) { lock_.lock(); }
  ~SpinLockGuard() { lock_.unlock(); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
  SpinLock& lock_;
};

// The address range of the calling thread's stack: `low` is the lowest usable
// address, `high` one past the highest (the end the stack grows down from).
struct StackBounds {
  const void* low;
  const void* high;
};
StackBounds currentStackBounds();

// Stores the callee-saved registers (which may hold the only copy of a pointer)
// into a buffer on the stack and calls `fn` with the lowest address of that
// buffer and `context`. Everything from that address up to
// currentStackBounds().high is the caller's live stack, registers included.
using SpilledStackFn = void (*)(const void* stackPointer, void* context);
void withSpilledRegisters(SpilledStackFn fn, void* context);

} // namespace platform
