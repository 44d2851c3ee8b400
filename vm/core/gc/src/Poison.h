// Manual AddressSanitizer poisoning for memory our allocators hand out:
// free items and free runs are poisoned, so a use after free or a read of
// uncommitted heap is reported.
#pragma once
#include <cstddef>

#if defined(TESSARY_ASAN)
#include <sanitizer/asan_interface.h>
#define KVGC_NO_ASAN __attribute__((no_sanitize_address))
namespace KVgc {
inline void poison(const void* p, size_t n) { __asan_poison_memory_region(p, n); }
inline void unpoison(const void* p, size_t n) { __asan_unpoison_memory_region(p, n); }
} // namespace KVgc
#else
#define KVGC_NO_ASAN
namespace KVgc {
inline void poison(const void*, size_t) {}
inline void unpoison(const void*, size_t) {}
} // namespace KVgc
#endif

namespace KVgc {
// Reads and writes of the link word of a free (poisoned) item.
KVGC_NO_ASAN inline void* readLink(const void* item) { return *static_cast<void* const*>(item); }
KVGC_NO_ASAN inline void writeLink(void* item, void* next) { *static_cast<void**>(item) = next; }
} // namespace KVgc
