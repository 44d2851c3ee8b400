#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace platform {

void yieldThread() { sched_yield(); }

void sleepMs(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec ts;
  ts.tv_sec = time_t(milliseconds / 1000);
  ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0) {
  }
}

StackBounds currentStackBounds() {
  // Asking the system is slow for the main thread (it reads the process's
  // memory map), and a thread's stack never moves: ask once per thread.
  thread_local StackBounds cached{nullptr, nullptr};
  if (!cached.high) {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &addr, &size);
      pthread_attr_destroy(&attr);
    }
    cached.low = addr;
    cached.high = static_cast<const char*>(addr) + size;
  }
  return cached;
}

__attribute__((noinline)) void withSpilledRegisters(SpilledStackFn fn, void* context) {
  // ebx, esi, edi and ebp survive calls, so a caller may keep a pointer in one
  // of them and nowhere else; eax, ecx and edx are dead across this call.
  volatile uint32_t regs[4];
#if defined(__i386__)
  __asm__ volatile(
      "movl %%ebx, 0(%0)\n\t"
      "movl %%esi, 4(%0)\n\t"
      "movl %%edi, 8(%0)\n\t"
      "movl %%ebp, 12(%0)\n\t"
      :
      : "r"(regs)
      : "memory");
#else
  __builtin_unwind_init();
  for (auto& r : regs) r = 0;
#endif
  fn(const_cast<const uint32_t*>(regs), context);
  // Keeps the buffer alive (and this frame un-tail-called) until fn returns.
  __asm__ volatile("" : : "r"(regs) : "memory");
}

} // namespace platform
