/*
 * Maps charset names to code page numbers using a hash table filled once from kCharsetList. Each
 * list entry is a 2-byte big-endian code page followed by a zero-terminated name, and a code page
 * of 0 ends the list. Lookups by name go through the table. Lookups by number walk every entry.
 */
#include "playercore/charset_table.h"

#include <cstring>

#include "charset_names.inc"

namespace {
constexpr int32_t kInitialBuckets = 64;
}

CharsetTable::CharsetTable() : table_(kInitialBuckets, 0, 0) {
  // Keys point into the static list and are never freed.
  const char* p = kCharsetList;
  for (;;) {
    // Big-endian: the bytes 0x04, 0xE4 give 1252.
    int cp = (static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]);
    if (cp == 0) break;
    const char* name = p + 2;
    // The code page is stored in the pointer-sized value slot, so no memory is allocated per
    // entry.
    table_.insert(const_cast<char*>(name), reinterpret_cast<void*>(static_cast<intptr_t>(cp)));
    // The next entry starts right after the name's terminating zero.
    p = name + std::strlen(name) + 1;
  }
}

// Returns -1 for a null table, a null name or an unknown name.
int CharsetTable::codePageOf(const CharsetTable* table, const char* name) {
  void* v;
  if (!table || !name || !table->table_.lookup(name, &v)) return -1;
  return static_cast<int>(reinterpret_cast<intptr_t>(v));
}

// A linear walk that stops at the first entry whose code page matches. When several names share a
// code page, the one returned is whichever the table visits first. Returns null if none matches.
const char* CharsetTable::nameOf(const CharsetTable* table, int codePage) {
  if (!table) return nullptr;
  struct Search {
    int cp;
    const char* found;
  } s{codePage, nullptr};
  const_cast<StringHashTable&>(table->table_).forEachUntil(
      [](void* key, void* value, void* user) {
        auto* s = static_cast<Search*>(user);
        // Returning true continues the walk; returning false stops it.
        if (static_cast<int>(reinterpret_cast<intptr_t>(value)) != s->cp) return true;
        s->found = static_cast<const char*>(key);
        return false;
      },
      &s);
  return s.found;
}
