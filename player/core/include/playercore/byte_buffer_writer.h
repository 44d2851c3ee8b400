// A growable byte buffer for writing little- and big-endian wire records.
#pragma once

#include <cstdint>

class ByteBufferWriter {
 public:
  ByteBufferWriter();
  // The given capacity, or 1024 when it is 0 or negative.
  explicit ByteBufferWriter(int32_t capacity);
  virtual ~ByteBufferWriter();
  ByteBufferWriter(const ByteBufferWriter&) = delete;
  ByteBufferWriter& operator=(const ByteBufferWriter&) = delete;

  // Makes room for n more bytes: when capacity < length + n the new capacity
  // is n + 2 * length + 8192. False when that cannot be allocated.
  bool ensure(int32_t n);
  void putU8(uint8_t v);
  void putU16(uint16_t v);
  void putU32(uint32_t v);
  void putU32BigEndian(uint32_t v);
  void put8Bytes(uint32_t low, uint32_t high);
  void putBytes(const void* p, int32_t n);
  // The text with its terminating zero; null appends one zero byte.
  void putCString(const char* text);
  void dropFront(int32_t n);
  void clear();

  const uint8_t* data() const { return data_; }
  int32_t length() const { return length_; }
  int32_t capacity() const { return capacity_; }

 private:
  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
};
