/*
 * Implements a separately chained hash table of key/value pointers whose hashing, key comparison
 * and disposal of entries can be overridden, plus a string-keyed variant. The base table hashes
 * and compares keys by address. The string table hashes without regard to case, compares with or
 * without case according to its flags, and can release its keys. insert, remove and clear hand
 * each dropped pair to dispose, and insert doubles the bucket array once the table is half full.
 */
#include "playercore/hash_table.h"

#include <cstring>
#include <new>

#include "playercore/strutil.h"

ChainedHashTable::ChainedHashTable(int32_t bucketCount, int32_t option) : option_(option) {
  if (bucketCount > 0) {
    // Buckets start zeroed, and bucketCount_ is set only when the array was allocated; lookup,
    // insert and remove fail on a zero bucket count.
    buckets_ = new (std::nothrow) Node*[static_cast<size_t>(bucketCount)]();
    if (buckets_) bucketCount_ = bucketCount;
  }
}

ChainedHashTable::~ChainedHashTable() {
  // Entries are disposed here through the base's dispose: a subclass's
  // destructor empties the table first so that its own dispose runs.
  clear();
  delete[] buckets_;
}

uint32_t ChainedHashTable::hash(const void* key) const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

bool ChainedHashTable::equals(const void* storedKey, const void* key) const { return storedKey == key; }

void ChainedHashTable::dispose(void*, void*) {}

bool ChainedHashTable::lookup(const void* key, void** outValue) const {
  if (bucketCount_ == 0) return false;
  for (Node* n = buckets_[hash(key) % static_cast<uint32_t>(bucketCount_)]; n; n = n->next) {
    if (equals(n->key, key)) {
      if (outValue) *outValue = n->value;
      return true;
    }
  }
  return false;
}

bool ChainedHashTable::insert(void* key, void* value) {
  if (bucketCount_ == 0) return false;
  Node** head = &buckets_[hash(key) % static_cast<uint32_t>(bucketCount_)];
  Node* n = *head;
  for (; n; n = n->next)
    if (equals(n->key, key)) break;
  // An equal key replaces the stored pair in place after the old pair is disposed, so count_ does
  // not grow.
  if (n) {
    dispose(n->key, n->value);
    n->key = key;
    n->value = value;
  } else {
    n = new (std::nothrow) Node{*head, key, value};
    if (!n) return false;
    *head = n;
    ++count_;
  }
  // With 16 buckets, the insert that brings count_ to 8 doubles the buckets to 32. A failed rehash
  // leaves the table working at its old size.
  if (count_ >= bucketCount_ / 2) rehash();
  return true;
}

bool ChainedHashTable::remove(const void* key) {
  if (bucketCount_ == 0) return false;
  for (Node** link = &buckets_[hash(key) % static_cast<uint32_t>(bucketCount_)]; *link; link = &(*link)->next) {
    Node* n = *link;
    if (equals(n->key, key)) {
      *link = n->next;
      dispose(n->key, n->value);
      delete n;
      --count_;
      return true;
    }
  }
  return false;
}

void ChainedHashTable::clear() {
  for (int32_t i = 0; i < bucketCount_; ++i) {
    while (Node* n = buckets_[i]) {
      buckets_[i] = n->next;
      dispose(n->key, n->value);
      delete n;
    }
  }
  count_ = 0;
}

void ChainedHashTable::forEach(void (*fn)(void*, void*), void* user) {
  if (count_ == 0) return;
  for (int32_t i = 0; i < bucketCount_; ++i) {
    for (Node* n = buckets_[i]; n;) {
      // The next link is read first so that fn may free the node, as removeAndDeleteCallback does.
      Node* next = n->next;
      fn(n->value, user);
      n = next;
    }
  }
}

void ChainedHashTable::forEachUntil(bool (*fn)(void*, void*, void*), void* user) {
  for (int32_t i = 0; i < bucketCount_; ++i) {
    for (Node* n = buckets_[i]; n;) {
      Node* next = n->next;
      // Returning false from fn ends the walk early.
      if (!fn(n->key, n->value, user)) return;
      n = next;
    }
  }
}

// Removes the entry whose key is the value pointer and then deletes that value, so it only suits
// tables whose values are their own keys.
void ChainedHashTable::removeAndDeleteCallback(void* value, void* table) {
  static_cast<ChainedHashTable*>(table)->remove(value);
  delete static_cast<Deletable*>(value);
}

void ChainedHashTable::rehash() {
  int64_t newCount = static_cast<int64_t>(bucketCount_) * 2;
  // Keeps the byte size of the new array within a signed 32-bit range.
  if (newCount > 0x7fffffff / static_cast<int64_t>(sizeof(Node*))) return;
  Node** nb = new (std::nothrow) Node*[static_cast<size_t>(newCount)]();
  if (!nb) return;
  for (int32_t i = 0; i < bucketCount_; ++i) {
    for (Node* n = buckets_[i]; n;) {
      Node* next = n->next;
      // Nodes are relinked rather than copied, so their keys and values stay untouched.
      Node** head = &nb[hash(n->key) % static_cast<uint32_t>(newCount)];
      n->next = *head;
      *head = n;
      n = next;
    }
  }
  delete[] buckets_;
  buckets_ = nb;
  bucketCount_ = static_cast<int32_t>(newCount);
}

uint32_t hashStringNoCase(const char* text) {
  uint32_t h = 0;
  if (text)
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
      h = StrUtil::foldUpper(*p) ^ (h >> 28) ^ (h << 4);
  return h;
}

StringHashTable::~StringHashTable() { clear(); }

uint32_t StringHashTable::hash(const void* key) const { return hashStringNoCase(static_cast<const char*>(key)); }

bool StringHashTable::equals(const void* storedKey, const void* key) const {
  const char* a = static_cast<const char*>(storedKey);
  const char* b = static_cast<const char*>(key);
  // A null key never matches, so each insert adds a new entry that can never be found, replaced or
  // removed.
  if (!a || !b) return false;
  return (flags_ & kCaseSensitive) ? std::strcmp(a, b) == 0 : StrUtil::compareNoCase(a, b) == 0;
}

void StringHashTable::dispose(void* key, void*) {
  // Only keys are released; values are left as they are.
  if (flags_ & kOwnsKeys) StrUtil::release(key);
}
