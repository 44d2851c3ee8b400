// Builds a block model: constants are deduplicated (the first entry equal to
// a request is reused), structures are appended and their indices returned.
// The model stays open for direct edits through block(), and the raw
// append* calls add constant entries without deduplication (for duplicates
// on purpose and for malformed blocks).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "scriptc/Block.h"

namespace scriptc {

class BlockBuilder {
 public:
  BlockBuilder() = default;
  // Continues an existing model; its entries become known to deduplication.
  explicit BlockBuilder(Block initial);

  Block& block() { return block_; }
  const Block& block() const { return block_; }
  Block take() { return std::move(block_); }

  // Constants; each returns the pool index (from 1).
  uint32_t intConst(int32_t value);
  uint32_t uintConst(uint32_t value);
  uint32_t doubleConst(double value);  // by bit pattern: -0.0 and NaNs are kept apart
  uint32_t string(std::string_view bytes);
  // A namespace named by the string uri (the empty string is interned like
  // any other, so the name index is never 0 here).
  uint32_t ns(uint8_t kind, std::string_view uri);
  uint32_t nsByName(uint8_t kind, uint32_t nameIndex);  // name index 0 = no name
  uint32_t nsset(const std::vector<uint32_t>& nsIndices);
  uint32_t multiname(const MultinameEntry& entry);
  uint32_t qname(uint32_t nsIndex, std::string_view name);
  uint32_t publicName(std::string_view name);  // qname in package namespace ""

  // Raw appends: always a new entry.
  uint32_t appendInt(int32_t value);
  uint32_t appendUInt(uint32_t value);
  uint32_t appendDouble(double value);
  uint32_t appendString(std::string_view bytes);
  uint32_t appendNamespace(const NamespaceEntry& entry);
  uint32_t appendNsSet(const std::vector<uint32_t>& nsIndices);
  uint32_t appendMultiname(const MultinameEntry& entry);

  // Default values for slots and optional parameters.
  ValueRef intValue(int32_t v) { return {intConst(v), kValInt}; }
  ValueRef uintValue(uint32_t v) { return {uintConst(v), kValUInt}; }
  ValueRef doubleValue(double v) { return {doubleConst(v), kValDouble}; }
  ValueRef stringValue(std::string_view s) { return {string(s), kValUtf8}; }
  ValueRef nsValue(uint8_t kind, std::string_view uri) { return {ns(kind, uri), kind}; }
  // true, false and null carry their kind as index (any nonzero index means
  // "has a value").
  static ValueRef trueValue() { return {kValTrue, kValTrue}; }
  static ValueRef falseValue() { return {kValFalse, kValFalse}; }
  static ValueRef nullValue() { return {kValNull, kValNull}; }

  // Structures; each returns its index.
  uint32_t addMethod(MethodInfo method);
  uint32_t addMetadata(MetadataInfo metadata);
  uint32_t addClass(InstanceInfo instance, ClassInfo klass);
  uint32_t addScript(ScriptInfo script);
  uint32_t addBody(MethodBody body);

 private:
  void index();

  Block block_;
  std::map<int32_t, uint32_t> ints_;
  std::map<uint32_t, uint32_t> uints_;
  std::map<uint64_t, uint32_t> doubles_;
  std::map<std::string, uint32_t, std::less<>> strings_;
  std::map<std::pair<uint8_t, uint32_t>, uint32_t> namespaces_;
  std::map<std::vector<uint32_t>, uint32_t> nssets_;
  std::map<std::tuple<uint8_t, uint32_t, uint32_t, uint32_t>, uint32_t> multinames_;
};

}  // namespace scriptc
