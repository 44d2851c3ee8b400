/*
 * Open-addressing map from pointer keys to pointer values stored as adjacent words in one table:
 * the even word holds the key and the next word the value, and capacity_ counts words. Empty slots
 * hold null, removed keys become the tombstone kDeleted, and numValues_ keeps counting tombstones
 * until grow rebuilds the table without them. Tables come zeroed from the SizeClassMalloc
 * singleton, which is created on first use.
 */
#include <cstring>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"

namespace KVgc {

namespace {
// A tombstone is used rather than null, because find stops at the first null key and would lose
// any keys probed past the removed one.
const void* const kDeleted = reinterpret_cast<const void*>(1);

const void** allocTable(uint32_t words) {
  SizeClassMalloc* m = SizeClassMalloc::instance();
  if (!m) m = SizeClassMalloc::createInstance();
  if (!m) return nullptr;
  auto* t = static_cast<const void**>(m->alloc(words * sizeof(void*)));
  if (t) std::memset(t, 0, words * sizeof(void*));
  return t;
}
void freeTable(const void** t) {
  if (t) SizeClassMalloc::instance()->free(t);
}
} // namespace

// capacity_ becomes the smallest power of two at least twice the requested pairs, with a minimum
// of 2, so asking for 5 gives 16 words. A failed allocation leaves capacity 0, so find returns -1
// and put grows the table.
GCHashtable::GCHashtable(uint32_t capacity) : numValues_(0), numDeleted_(0) {
  capacity_ = 2;
  while (capacity_ < capacity * 2) capacity_ *= 2;
  table_ = allocTable(capacity_);
  if (!table_) capacity_ = 0;
}

GCHashtable::~GCHashtable() { freeTable(table_); }

// Word index of the key's slot, or of the empty slot where it would go; -1
// when neither is reached.
int GCHashtable::find(const void* key, const void** table, uint32_t capacity) const {
  if (!capacity) return -1;
  uint32_t mask = capacity - 1;
  // The start index has its low two bits cleared and every step is even, so probes land only on
  // key words; find gives up after capacity + 1 probes.
  uint32_t index = ((reinterpret_cast<uintptr_t>(key) >> 1) & 0x3FFFFFFCu) & mask;
  uint32_t step = 16;
  for (uint32_t probes = 0; probes <= capacity; ++probes) {
    const void* k = table[index];
    if (k == key || k == nullptr) return int(index);
    index = (index + step) & mask;
    step += 2;
  }
  return -1;
}

const void* GCHashtable::get(const void* key) const {
  int i = find(key, table_, capacity_);
  // A stored null value and a missing key both return null.
  return (i >= 0 && table_[i] == key) ? table_[i + 1] : nullptr;
}

bool GCHashtable::grow() {
  uint32_t live = numValues_ - numDeleted_;
  uint32_t newCapacity = capacity_;
  // Doubles when live pairs fill more than a quarter of the words, halves when they fill less than
  // a twentieth and the table is above 16 words, and otherwise rebuilds at the same size to drop
  // tombstones.
  if (capacity_ < 4 * live) newCapacity = capacity_ * 2;
  else if (20 * live < capacity_ && capacity_ > 16) newCapacity = capacity_ / 2;
  if (newCapacity < 4) newCapacity = 4;
  const void** table = allocTable(newCapacity);
  if (!table) return false;
  for (uint32_t i = 0; i < capacity_; i += 2) {
    const void* k = table_[i];
    if (!isLiveKey(k)) continue;
    int j = find(k, table, newCapacity);
    if (j < 0) {  // cannot happen below the load limit; retry larger
      freeTable(table);
      newCapacity *= 2;
      table = allocTable(newCapacity);
      if (!table) return false;
      // Set to -2 so the loop increment wraps it to 0 and rehashing restarts into the larger
      // table.
      i = uint32_t(-2);
      continue;
    }
    table[j] = k;
    table[j + 1] = table_[i + 1];
  }
  freeTable(table_);
  table_ = table;
  capacity_ = newCapacity;
  numValues_ = live;
  numDeleted_ = 0;
  return true;
}

bool GCHashtable::put(const void* key, const void* value) {
  int i = find(key, table_, capacity_);
  if (i >= 0 && table_[i] == key) {
    table_[i + 1] = value;
    return true;
  }
  // numValues_ includes tombstones, so removals also push toward a grow; with 16 words, adding a
  // seventh entry triggers one.
  if (8 * (numValues_ + 1) > 3 * capacity_ || i < 0) {
    if (!grow()) return false;
    i = find(key, table_, capacity_);
    if (i < 0) return false;
  }
  table_[i] = key;
  table_[i + 1] = value;
  ++numValues_;
  return true;
}

const void* GCHashtable::remove(const void* key) {
  int i = find(key, table_, capacity_);
  if (i < 0 || table_[i] != key) return nullptr;
  const void* value = table_[i + 1];
  table_[i] = kDeleted;
  table_[i + 1] = nullptr;
  ++numDeleted_;
  return value;
}

} // namespace KVgc
