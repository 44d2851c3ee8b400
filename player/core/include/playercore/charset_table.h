// The table from character-set names to code page numbers used by the
// multi-byte reads and writes of the data streams. Names compare and hash
// without regard to ASCII case. The player settings own one, built on first use.
#pragma once

#include <cstdint>

#include "playercore/hash_table.h"

class CharsetTable {
 public:
  CharsetTable();

  // The code page of a name, or -1 when unknown or when there is no table.
  static int codePageOf(const CharsetTable* table, const char* name);
  // A registered name of the code page (the first met walking the buckets),
  // or null.
  static const char* nameOf(const CharsetTable* table, int codePage);

  int32_t size() const { return table_.count(); }

 private:
  StringHashTable table_;
};
