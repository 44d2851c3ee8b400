// An independent reader of byte-code blocks: fills a block model and checks
// every reading rule of the VM's block reader, reporting the VM's error id
// (and message text) for the first rule broken. It is deliberately a
// separate implementation from the VM's own reader, so that each one checks
// the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scriptc/Block.h"

namespace scriptc {

struct ReadError {
  int id = 0;            // the VM's error id (1107, 1032, ...)
  std::string message;   // the VM's message text with its arguments filled in
  size_t offset = 0;     // byte offset in the block where the rule broke
};

struct ReaderOptions {
  // Whether methods may be marked native (a library read with native
  // tables); loaded content may not (1079).
  bool allowNatives = true;
  // Method indices that have a prepared native description; a native method
  // without one leaves its index undefined, and any reference to it fails
  // (1046). Unset: every native method has one.
  std::optional<std::vector<uint32_t>> preparedNatives;
  // Whether classes may extend Function.
  bool allowFunctionSubclass = false;
  // Whether a type name not defined in the block stands for a type of some
  // other block (true), or fails with 1014 (false). Another block's types
  // are taken as open classes without bindings; the public Class and
  // Function among them are the core's.
  bool externalTypes = true;
};

// Reads one block. On failure returns false, fills the error, and leaves in
// `out` what was read before the failure.
bool readBlock(const uint8_t* data, size_t size, Block& out, ReadError* error = nullptr,
               const ReaderOptions& options = {});
inline bool readBlock(const std::vector<uint8_t>& bytes, Block& out, ReadError* error = nullptr,
                      const ReaderOptions& options = {}) {
  return readBlock(bytes.data(), bytes.size(), out, error, options);
}

// The VM's message text for an error id, with %1 %2 %3 replaced.
std::string errorText(int id, const std::vector<std::string>& args = {});

}  // namespace scriptc
