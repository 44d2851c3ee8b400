// The VM's array that grows on demand. Three variants differ only in what the
// 32-bit entries are and which write barrier stores them: plain values,
// collector pointers and reference-counted pointers. Storage comes from the
// owning collector (allocated with the kind that matches the variant) or,
// without one, from the global allocation operators.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>

#include "kvgc/GC.h"
#include "kvgc/RCObject.h"

namespace ovmplus {

enum class ListKind { Plain, GCPointers, RCPointers };

template <ListKind Kind>
class BasicGrowableList {
public:
  static constexpr uint32_t kMaxCapacity = 1u << 30;

  BasicGrowableList() = default;
  BasicGrowableList(KVgc::GC* gc, uint32_t capacity) { initialize(gc, capacity); }
  BasicGrowableList(const BasicGrowableList&) = delete;
  BasicGrowableList& operator=(const BasicGrowableList&) = delete;
  ~BasicGrowableList() {
    if (!gc_) freeStorage();
  }

  // Empty list with room for `capacity` entries; false when storage failed.
  bool initialize(KVgc::GC* gc, uint32_t capacity) {
    data_ = nullptr;
    length_ = 0;
    capacity_ = 0;
    gc_ = gc;
    return ensureCapacity(capacity);
  }

  // New storage of exactly n entries when the capacity is smaller; false when
  // it cannot be had (the list is unchanged then).
  bool ensureCapacity(uint32_t n) {
    if (n <= capacity_) return true;
    if (n >= kMaxCapacity) return false;
    uint32_t* fresh;
    if (gc_) {
      fresh = static_cast<uint32_t*>(gc_->alloc(size_t(n) * 4, storageFlags()));
    } else {
      fresh = static_cast<uint32_t*>(::operator new(size_t(n) * 4, std::nothrow));
      if (fresh) std::memset(fresh, 0, size_t(n) * 4);
    }
    if (!fresh) return false;
    if (length_) std::memcpy(fresh, data_, size_t(length_) * 4);
    uint32_t* old = data_;
    setData(fresh);
    if (!gc_) ::operator delete(old);
    capacity_ = n;
    return true;
  }
  bool ensureCapacityTraced(uint32_t n) { return ensureCapacity(n); }

  bool grow() {
    uint32_t n = capacity_ == 0 ? 128 : capacity_ < 16 ? capacity_ * 2 : capacity_ + capacity_ / 2;
    return ensureCapacity(n);
  }

  // Appends; returns the index, or -1 when the list could not grow.
  int32_t add(uint32_t value) {
    if (length_ == capacity_ && !grow()) return -1;
    store(length_, value);
    return int32_t(length_++);
  }
  // Stores at `index` (which must be below the capacity) and raises the
  // length to index + 1 when it was shorter.
  void set(uint32_t index, uint32_t value) {
    store(index, value);
    if (length_ <= index) length_ = index + 1;
  }
  uint32_t get(uint32_t index) const { return data_[index]; }
  uint32_t operator[](uint32_t index) const { return data_[index]; }

  // Returns the entry and moves the following ones down. A counted list
  // releases the reference its storage held.
  uint32_t removeAt(uint32_t index) {
    uint32_t value = data_[index];
    if (Kind == ListKind::RCPointers) KVgc::RCObject::decrementRef(reinterpret_cast<void*>(value));
    std::memmove(&data_[index], &data_[index + 1], size_t(length_ - index - 1) * 4);
    --length_;
    data_[length_] = 0;
    return value;
  }

  // Counted lists: release every entry, then free the storage.
  void destroyReleasing() {
    if (Kind == ListKind::RCPointers)
      for (uint32_t i = 0; i < length_; ++i) store(i, 0);
    length_ = 0;
    freeStorage();
  }
  // Frees the storage (to the collector or the heap) and clears the pointer.
  void freeStorage() {
    if (data_) {
      if (gc_) gc_->free(data_);
      else ::operator delete(data_);
    }
    setData(nullptr);
    capacity_ = 0;
    length_ = 0;
  }

  uint32_t length() const { return length_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t* data() const { return data_; }
  KVgc::GC* gc() const { return gc_; }

private:
  static uint32_t storageFlags() {
    return Kind == ListKind::Plain ? KVgc::kZero : (KVgc::kZero | KVgc::kContainsPointers);
  }
  void store(uint32_t index, uint32_t value) {
    void* v = reinterpret_cast<void*>(uintptr_t(value));
    if (Kind == ListKind::GCPointers && gc_) gc_->writeBarrier(data_, &data_[index], v);
    else if (Kind == ListKind::RCPointers && gc_) gc_->writeBarrierRC(data_, &data_[index], v);
    else if (Kind == ListKind::RCPointers) {
      KVgc::RCObject::decrementRef(reinterpret_cast<void*>(uintptr_t(data_[index])));
      data_[index] = value;
      KVgc::RCObject::incrementRef(v);
    } else data_[index] = value;
  }
  // The list itself may live in collector memory: the new storage pointer is
  // stored through the barrier that finds the containing object.
  void setData(uint32_t* fresh) {
    if (gc_ && fresh) gc_->writeBarrierFind(&data_, fresh);
    else data_ = fresh;
  }

  uint32_t* data_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
  KVgc::GC* gc_ = nullptr;
};

// Plain values (numbers, offsets, positions).
using GrowableList = BasicGrowableList<ListKind::Plain>;
// Collector pointers.
using GCGrowableList = BasicGrowableList<ListKind::GCPointers>;
// Reference-counted pointers.
using RCGrowableList = BasicGrowableList<ListKind::RCPointers>;

} // namespace ovmplus
