// Helpers shared by the collector tests.
#pragma once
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
// copies of pointers left by returned calls do not keep objects alive.
__attribute__((noinline)) inline void clobberStack() {
  volatile char buffer[32768];
  std::memset(const_cast<char*>(buffer), 0, sizeof buffer);
  __asm__ volatile("" : : "r"(buffer) : "memory");
}

// A node of a test graph: collector object with pointer fields.
struct Node : KVgc::GCObject {
  uint32_t id;
  Node* next[3];
};

} // namespace gctest
