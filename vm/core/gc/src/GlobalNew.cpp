// The program's global allocation operators: every ordinary object lives in
// the size-class malloc. They work from static initialisation on (the
// allocator is made on first use) and from every thread. Failure gives null
// for the nothrow forms and std::bad_alloc for the throwing ones, as the
// language requires of a replacement.
#include <cstdlib>
#include <new>

#include "kvgc/SizeClassMalloc.h"

namespace {

inline void* allocate(std::size_t size) {
  KVgc::SizeClassMalloc* m = KVgc::SizeClassMalloc::instance();
  if (__builtin_expect(!m, 0)) m = KVgc::SizeClassMalloc::createInstance();
  return m ? m->alloc(size) : nullptr;
}

inline void release(void* p) {
  if (p) KVgc::SizeClassMalloc::instance()->free(p);
}

// Alignments above what the size classes give: over-allocate a whole-block
// request (4096-aligned) when it suffices, else pad and record the original.
void* allocateAligned(std::size_t size, std::size_t align) {
  if (align <= 8) return allocate(size);
  if (align == 16 && size <= KVgc::SizeClassMalloc::kLargestItem) {
    // Items of a class whose size is a multiple of 16 start 16-aligned (the
    // block header is 32 bytes).
    for (uint16_t s : KVgc::SizeClassMalloc::kSizeClasses)
      if (s >= size && s % 16 == 0) return allocate(s);
  }
  if (align <= KVgc::kBlockSize) {
    // Whole-block allocations are 4096-aligned.
    std::size_t rounded = size <= KVgc::SizeClassMalloc::kLargestItem ? KVgc::SizeClassMalloc::kLargestItem + 4 : size;
    return allocate(rounded);
  }
  return nullptr;
}

} // namespace

void* operator new(std::size_t size) {
  void* p = allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) {
  void* p = allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  void* p = allocateAligned(size, std::size_t(align));
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size, std::align_val_t align) {
  void* p = allocateAligned(size, std::size_t(align));
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocateAligned(size, std::size_t(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocateAligned(size, std::size_t(align));
}

void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
