// The player's string value: a one-word handle to an immutable, collected
// PlayerStringData of 16-bit units. Strings of content before version 6
// ("legacy" strings) hold code-page characters (a double-byte character as
// one unit, lead byte * 256 + trail byte); the others hold UTF-16.
// Concatenation builds ropes that are flattened on first character access.
#pragma once

#include <cstdint>

#include "kvgc/GC.h"

class PlayerString;
class PlayerStringData;

// The strings of one core player: its collector, the shared empty string
// and the legacy interpreter's table that interns case-folded names. The
// core player owns one.
class PlayerStringPool {
 public:
  explicit PlayerStringPool(KVgc::GC* gc);
  ~PlayerStringPool();
  PlayerStringPool(const PlayerStringPool&) = delete;
  PlayerStringPool& operator=(const PlayerStringPool&) = delete;

  KVgc::GC* gc() const { return gc_; }
  PlayerStringData* empty() const { return empty_; }

  // Interns a string in the legacy string table; installed by the legacy
  // interpreter. Without it a folded twin is the folded copy itself.
  using InternFn = PlayerStringData* (*)(void* context, PlayerStringData* string);
  void setLegacyIntern(InternFn fn, void* context) {
    intern_ = fn;
    internContext_ = context;
  }
  PlayerStringData* internLegacy(PlayerStringData* s);

 private:
  KVgc::GC* gc_;
  PlayerStringData* empty_;
  KVgc::GCRoot* root_;
  InternFn intern_ = nullptr;
  void* internContext_ = nullptr;
};

class PlayerStringData : public KVgc::GCFinalizedObject {
 public:
  ~PlayerStringData() override;

  // Flattens a rope on first use; the zero-terminated units.
  const char16_t* chars();
  uint32_t length() const { return length_; }
  bool isLegacy() const { return legacy_ != 0; }
  bool isRope() const { return prefix_.get() != nullptr; }
  PlayerStringPool* pool() const { return pool_; }
  // New narrow text (caller releases): code-page bytes for legacy strings,
  // else a copy of the UTF-8 form; null for the empty string.
  char* toNarrow();
  // New copy of the UTF-8 form (made once and cached); null for the empty string.
  char* toUtf8();
  // The interned lower-case twin used by case-insensitive legacy name lookup.
  PlayerStringData* computeFoldedTwin();
  PlayerStringData* foldedTwin() const { return foldedTwin_.get(); }

 private:
  friend class PlayerString;
  friend class PlayerStringPool;
  PlayerStringData(PlayerStringPool* pool, uint32_t length, bool legacy);
  static PlayerStringData* make(PlayerStringPool* pool, const char16_t* units, uint32_t length, bool legacy);
  const char* utf8Form();

  KVgc::WriteBarrierPtr<PlayerStringData> prefix_;
  char* codePageCopy_ = nullptr;
  char* utf8Cache_ = nullptr;
  uint32_t length_;
  KVgc::WriteBarrierPtr<PlayerStringData> foldedTwin_;
  int32_t legacy_;
  KVgc::WriteBarrierPtr<char16_t> characters_;
  PlayerStringPool* pool_;
};

class PlayerString {
 public:
  explicit PlayerString(PlayerStringData* data) : data_(data) {}

  static PlayerString initEmpty(PlayerStringPool* pool) { return PlayerString(pool->empty()); }
  static PlayerString fromNarrow(PlayerStringPool* pool, const char* text, int contentVersion);
  static PlayerString fromWide(PlayerStringPool* pool, const char16_t* text, int contentVersion);
  static PlayerString fromWideN(PlayerStringPool* pool, const char16_t* units, int32_t count, int contentVersion);

  PlayerStringData* data() const { return data_; }
  uint32_t length() const { return data_->length(); }
  bool isEmpty() const { return data_->length() == 0; }
  bool isLegacy() const { return data_->isLegacy(); }
  const char16_t* chars() const { return data_->chars(); }

  int compare(const PlayerString& other) const;
  bool equals(const PlayerString& other) const { return compare(other) == 0; }
  // The same rule against raw zero-terminated UTF-16 text with a legacy flag.
  int compareWide(const char16_t* units, bool legacy) const;
  PlayerString append(const PlayerString& other) const;
  PlayerString substring(int32_t start, int32_t end) const;
  bool substringEquals(int32_t start, int32_t end, const PlayerString& other) const;
  PlayerString toLowerCase() const;
  PlayerString toUpperCase() const;
  double charCodeAt(int32_t index) const;
  int32_t indexOfFrom(char16_t unit, int32_t start) const;
  bool agreesWithPrefix(const char* text) const;

 private:
  PlayerString mapCase(bool lower) const;
  PlayerStringData* data_;
};

// A growable UTF-16 buffer for assembling text (heap memory).
class WideBuffer {
 public:
  WideBuffer() = default;
  ~WideBuffer();
  WideBuffer(const WideBuffer&) = delete;
  WideBuffer& operator=(const WideBuffer&) = delete;

  bool reserve(int32_t n);
  bool push(char16_t unit);
  bool append(const char16_t* units, int32_t n);
  bool appendString(const PlayerString& s);

  const char16_t* units() const { return units_; }
  int32_t count() const { return count_; }
  int32_t capacity() const { return capacity_; }

 private:
  char16_t* units_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};
