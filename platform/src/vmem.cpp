#include "platform/vmem.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

size_t systemPageSize() {
  static const size_t size = size_t(sysconf(_SC_PAGESIZE));
  return size;
}

void* reserveMemory(size_t size, void* at) {
  if (size == 0) return nullptr;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
  void* p = mmap(at, size, PROT_NONE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (at && p != at) {
    // The system placed it elsewhere: the caller wanted exactly `at`.
    munmap(p, size);
    return nullptr;
  }
  return p;
}

bool commitMemory(void* address, size_t size) {
  return mprotect(address, size, PROT_READ | PROT_WRITE) == 0;
}

bool decommitMemory(void* address, size_t size) {
  // Mapping fresh inaccessible pages over the range drops the old contents
  // and their backing store in one step.
  void* p = mmap(address, size, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  return p == address;
}

bool protectMemory(void* address, size_t size, Protection protection) {
  int prot = PROT_NONE;
  switch (protection) {
    case Protection::None: prot = PROT_NONE; break;
    case Protection::ReadWrite: prot = PROT_READ | PROT_WRITE; break;
    case Protection::ReadExecute: prot = PROT_READ | PROT_EXEC; break;
    case Protection::ReadWriteExecute: prot = PROT_READ | PROT_WRITE | PROT_EXEC; break;
  }
  return mprotect(address, size, prot) == 0;
}

bool releaseMemory(void* address, size_t size) { return munmap(address, size) == 0; }

} // namespace platform
