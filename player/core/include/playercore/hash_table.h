// Separate-chaining hash table with virtual hashing, equality and disposal,
// and its string-keyed variant. Keys and values are machine words.
#pragma once

#include <cstdint>

class ChainedHashTable {
 public:
  struct Node {
    Node* next;
    void* key;
    void* value;
  };

  // When the bucket array cannot be allocated the table has no buckets and
  // every later operation fails softly.
  ChainedHashTable(int32_t bucketCount, int32_t option);
  virtual ~ChainedHashTable();
  ChainedHashTable(const ChainedHashTable&) = delete;
  ChainedHashTable& operator=(const ChainedHashTable&) = delete;

  virtual uint32_t hash(const void* key) const;
  virtual bool equals(const void* storedKey, const void* key) const;
  // Called whenever an entry leaves the table.
  virtual void dispose(void* key, void* value);

  bool lookup(const void* key, void** outValue) const;
  bool insert(void* key, void* value);
  bool remove(const void* key);
  void clear();
  void forEach(void (*fn)(void* value, void* user), void* user);
  void forEachUntil(bool (*fn)(void* key, void* value, void* user), void* user);
  // For forEach with the table as user pointer: removes the value (stored as
  // its own key) and deletes it through `Deletable`.
  static void removeAndDeleteCallback(void* value, void* table);

  int32_t count() const { return count_; }
  int32_t bucketCount() const { return bucketCount_; }
  int32_t option() const { return option_; }

 protected:
  void rehash();

  Node** buckets_ = nullptr;
  int32_t count_ = 0;
  int32_t bucketCount_ = 0;
  int32_t option_ = 0;
};

// Objects owned by a table through removeAndDeleteCallback derive from this.
class Deletable {
 public:
  virtual ~Deletable() = default;
};

// h = upper(c) xor (h shr 28) xor (h shl 4) over the bytes; ASCII letter
// case does not change the hash.
uint32_t hashStringNoCase(const char* text);

class StringHashTable : public ChainedHashTable {
 public:
  static constexpr int32_t kCaseSensitive = 1;  // flags bit 0: exact comparison
  static constexpr int32_t kOwnsKeys = 2;       // flags bit 1: dispose frees the key text

  StringHashTable(int32_t bucketCount, int32_t option, int32_t flags)
      : ChainedHashTable(bucketCount, option), flags_(flags) {}
  ~StringHashTable() override;

  uint32_t hash(const void* key) const override;
  bool equals(const void* storedKey, const void* key) const override;
  void dispose(void* key, void* value) override;

  int32_t flags() const { return flags_; }

 private:
  int32_t flags_;
};
