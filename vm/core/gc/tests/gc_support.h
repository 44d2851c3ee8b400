// Helpers shared by the collector tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"

namespace gctest {

// A collector over the process-wide page heap for one test.
inline std::unique_ptr<KVgc::GC> makeGC() {
  KVgc::SizeClassMalloc::createInstance();
  return std::make_unique<KVgc::GC>(KVgc::PageHeap::instance());
}

// Overwrites the dead part of the stack below the caller, so that stale
// copies of pointers left by returned calls (locals, spill slots, sanitizer
// redzones) do not keep objects alive. Zeroes below the stack pointer with
// plain stores, which leave no frame of their own behind.
__attribute__((noinline)) __attribute__((no_sanitize_address)) inline void clobberStack() {
  volatile uint32_t* sp;
  __asm__ volatile("movl %%esp, %0" : "=r"(sp));
  for (volatile uint32_t* p = sp - 32768; p < sp - 4; ++p) *p = 0;
}

// A node of a test graph: collector object with pointer fields.
struct Node : KVgc::GCObject {
  uint32_t id;
  Node* next[3];
};

} // namespace gctest
