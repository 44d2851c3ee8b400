/*
 * A growable byte buffer that callers append to and consume from the front. Integers are written
 * in little-endian order except putU32BigEndian. Each put goes through putBytes, which calls
 * ensure to grow the array. A put that cannot grow is dropped silently. dropFront shifts out
 * consumed bytes, and clear zeroes the buffer while keeping its allocation.
 */
#include "playercore/byte_buffer_writer.h"

#include <cstring>
#include <new>

ByteBufferWriter::ByteBufferWriter() : ByteBufferWriter(1024) {}

ByteBufferWriter::ByteBufferWriter(int32_t capacity) {
  // A zero or negative request falls back to the default 1024 bytes.
  if (capacity <= 0) capacity = 1024;
  data_ = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
  // If allocation fails, capacity_ is 0 and the first put tries to allocate through ensure.
  capacity_ = data_ ? capacity : 0;
}

ByteBufferWriter::~ByteBufferWriter() { delete[] data_; }

bool ByteBufferWriter::ensure(int32_t n) {
  if (n < 0) return false;
  // Compared in 64 bits so that length_ + n cannot overflow int32.
  if (static_cast<int64_t>(capacity_) >= static_cast<int64_t>(length_) + n) return true;
  // Grows to the request plus twice the current length plus 8192. For example length 1000 with n
  // 100 gives 10292.
  int64_t cap = static_cast<int64_t>(n) + 2 * static_cast<int64_t>(length_) + 8192;
  // The new capacity must fit in int32_t, because capacity_ is stored in that type.
  if (cap > 0x7fffffff) return false;
  uint8_t* p = new (std::nothrow) uint8_t[static_cast<size_t>(cap)];
  if (!p) return false;
  // Copies the whole old allocation, so bytes past length_ are carried over too.
  if (data_) std::memcpy(p, data_, static_cast<size_t>(capacity_));
  delete[] data_;
  data_ = p;
  capacity_ = static_cast<int32_t>(cap);
  return true;
}

void ByteBufferWriter::putBytes(const void* p, int32_t n) {
  // A failed growth leaves the buffer unchanged and the write is lost without a report.
  if (n <= 0 || !ensure(n)) return;
  std::memcpy(data_ + length_, p, static_cast<size_t>(n));
  length_ += n;
}

void ByteBufferWriter::putU8(uint8_t v) { putBytes(&v, 1); }

void ByteBufferWriter::putU16(uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  putBytes(b, 2);
}

void ByteBufferWriter::putU32(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                  static_cast<uint8_t>(v >> 24)};
  putBytes(b, 4);
}

void ByteBufferWriter::putU32BigEndian(uint32_t v) {
  // Most significant byte first. For example 0x01020304 is written as 01 02 03 04.
  uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v)};
  putBytes(b, 4);
}

void ByteBufferWriter::put8Bytes(uint32_t low, uint32_t high) {
  // Writes low before high, giving 8 little-endian bytes when the pair forms one 64-bit value.
  putU32(low);
  putU32(high);
}

void ByteBufferWriter::putCString(const char* text) {
  if (!text) text = "";
  // The terminating zero is included. A null text writes a single zero byte.
  putBytes(text, static_cast<int32_t>(std::strlen(text)) + 1);
}

void ByteBufferWriter::dropFront(int32_t n) {
  if (n <= 0) return;
  // Dropping at least the whole content just resets the length and moves nothing.
  if (n >= length_) {
    length_ = 0;
    return;
  }
  // memmove is needed because the source and destination ranges overlap.
  std::memmove(data_, data_ + n, static_cast<size_t>(length_ - n));
  length_ -= n;
}

void ByteBufferWriter::clear() {
  // Zeroes the whole capacity, not just the used part, and keeps the allocation.
  if (data_) std::memset(data_, 0, static_cast<size_t>(capacity_));
  length_ = 0;
}
