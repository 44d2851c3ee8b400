// Serialises a block model, and the byte-level writer the serialiser uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "scriptc/Block.h"

namespace scriptc {

class ByteWriter {
 public:
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v);
  void u30(uint32_t v);  // variable length, 7 bits a byte, low group first
  void u32(uint32_t v) { u30(v); }  // same encoding, full 32 bits (up to 5 bytes)
  void s32(int32_t v) { u30(static_cast<uint32_t>(v)); }
  void s24(int32_t v);
  void d64(double v);
  void bytes(const void* data, size_t n);
  void bytes(std::string_view s) { bytes(s.data(), s.size()); }
  std::vector<uint8_t>& data() { return out_; }
  size_t size() const { return out_.size(); }

 private:
  std::vector<uint8_t> out_;
};

// Raw-mode adjustments for deliberately malformed blocks.
struct WriteOptions {
  enum Count {
    kInts, kUInts, kDoubles, kStrings, kNamespaces, kNsSets, kMultinames,
    kMethods, kMetadata, kClasses, kScripts, kBodies, kCountFields
  };
  // Replaces the count written for a table or section (the entries written
  // stay those of the model).
  std::optional<uint32_t> count[kCountFields];
  // Cuts the finished block to this many bytes.
  std::optional<size_t> truncateTo;
};

// Where the sections start in a written block, and where each entry starts
// within its section.
struct BlockLayout {
  size_t methods = 0, instances = 0, classes = 0, scripts = 0, bodies = 0;
  std::vector<size_t> methodAt, instanceAt, classAt, scriptAt, bodyAt;
};

std::vector<uint8_t> writeBlock(const Block& block, const WriteOptions& options = {},
                                BlockLayout* layout = nullptr);

}  // namespace scriptc
