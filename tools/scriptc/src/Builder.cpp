/*
 * Interns constant-pool entries into a Block and appends its other tables. Each pool kind has a
 * lookup map from entry contents to index. The constructor fills the maps from the block's
 * existing entries. Every intern call searches its map first and appends to both block and map
 * only on a miss, so equal requests return the same index. Pool indices are 1-based, leaving 0
 * free, while methods, metadata, classes, scripts and bodies get 0-based positions. Composite
 * helpers intern their parts first, so one qname call can add a string, a namespace and a
 * multiname, in that order.
 */
#include "scriptc/Builder.h"

#include <cstring>

namespace scriptc {
namespace {

// Doubles are keyed by bit pattern, so 0.0 and -0.0 get separate entries, and a NaN only matches a
// NaN with the same bits.
uint64_t doubleBits(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Returns the size unchanged: after a push_back the size is the new entry's 1-based pool index, so
// the third int gets 3. The add methods pass size - 1 to get a 0-based position instead.
uint32_t lastIndex(size_t size) { return static_cast<uint32_t>(size); }

}  // namespace

BlockBuilder::BlockBuilder(Block initial) : block_(std::move(initial)) { index(); }

// Registers every existing entry; the first of equal entries wins.
void BlockBuilder::index() {
  // Stores i + 1 because pool index 0 is reserved, so ints[0] maps to 1.
  for (size_t i = 0; i < block_.ints.size(); ++i) ints_.emplace(block_.ints[i], i + 1);
  for (size_t i = 0; i < block_.uints.size(); ++i) uints_.emplace(block_.uints[i], i + 1);
  for (size_t i = 0; i < block_.doubles.size(); ++i) doubles_.emplace(doubleBits(block_.doubles[i]), i + 1);
  for (size_t i = 0; i < block_.strings.size(); ++i) strings_.emplace(block_.strings[i], i + 1);
  for (size_t i = 0; i < block_.namespaces.size(); ++i)
    namespaces_.emplace(std::make_pair(block_.namespaces[i].kind, block_.namespaces[i].name), i + 1);
  for (size_t i = 0; i < block_.nssets.size(); ++i) nssets_.emplace(block_.nssets[i], i + 1);
  for (size_t i = 0; i < block_.multinames.size(); ++i) {
    const MultinameEntry& m = block_.multinames[i];
    multinames_.emplace(std::make_tuple(m.kind, m.ns, m.name, m.nsset), i + 1);
  }
}

uint32_t BlockBuilder::intConst(int32_t value) {
  auto it = ints_.find(value);
  return it != ints_.end() ? it->second : appendInt(value);
}

uint32_t BlockBuilder::uintConst(uint32_t value) {
  auto it = uints_.find(value);
  return it != uints_.end() ? it->second : appendUInt(value);
}

uint32_t BlockBuilder::doubleConst(double value) {
  auto it = doubles_.find(doubleBits(value));
  return it != doubles_.end() ? it->second : appendDouble(value);
}

uint32_t BlockBuilder::string(std::string_view bytes) {
  auto it = strings_.find(bytes);
  return it != strings_.end() ? it->second : appendString(bytes);
}

// Interns the URI as a string before the namespace, so the namespace key holds a string index; the
// same URI under another kind yields a distinct namespace.
uint32_t BlockBuilder::ns(uint8_t kind, std::string_view uri) { return nsByName(kind, string(uri)); }

uint32_t BlockBuilder::nsByName(uint8_t kind, uint32_t nameIndex) {
  auto it = namespaces_.find({kind, nameIndex});
  return it != namespaces_.end() ? it->second : appendNamespace({kind, nameIndex});
}

uint32_t BlockBuilder::nsset(const std::vector<uint32_t>& nsIndices) {
  auto it = nssets_.find(nsIndices);
  return it != nssets_.end() ? it->second : appendNsSet(nsIndices);
}

uint32_t BlockBuilder::multiname(const MultinameEntry& m) {
  auto it = multinames_.find(std::make_tuple(m.kind, m.ns, m.name, m.nsset));
  return it != multinames_.end() ? it->second : appendMultiname(m);
}

uint32_t BlockBuilder::qname(uint32_t nsIndex, std::string_view name) {
  MultinameEntry m;
  m.kind = kMnQName;
  m.ns = nsIndex;
  m.name = string(name);
  return multiname(m);
}

// Uses the package-kind namespace with the empty URI; the first call adds the empty string, that
// namespace and the qname if they are absent.
uint32_t BlockBuilder::publicName(std::string_view name) { return qname(ns(kNsPackage, ""), name); }

// Append helpers assume the caller already missed the lookup; the map insert makes later lookups
// of the same value return this index.
uint32_t BlockBuilder::appendInt(int32_t value) {
  block_.ints.push_back(value);
  uint32_t i = lastIndex(block_.ints.size());
  ints_.emplace(value, i);
  return i;
}

uint32_t BlockBuilder::appendUInt(uint32_t value) {
  block_.uints.push_back(value);
  uint32_t i = lastIndex(block_.uints.size());
  uints_.emplace(value, i);
  return i;
}

uint32_t BlockBuilder::appendDouble(double value) {
  block_.doubles.push_back(value);
  uint32_t i = lastIndex(block_.doubles.size());
  doubles_.emplace(doubleBits(value), i);
  return i;
}

uint32_t BlockBuilder::appendString(std::string_view bytes) {
  block_.strings.emplace_back(bytes);
  uint32_t i = lastIndex(block_.strings.size());
  strings_.emplace(std::string(bytes), i);
  return i;
}

uint32_t BlockBuilder::appendNamespace(const NamespaceEntry& entry) {
  block_.namespaces.push_back(entry);
  uint32_t i = lastIndex(block_.namespaces.size());
  namespaces_.emplace(std::make_pair(entry.kind, entry.name), i);
  return i;
}

uint32_t BlockBuilder::appendNsSet(const std::vector<uint32_t>& nsIndices) {
  block_.nssets.push_back(nsIndices);
  uint32_t i = lastIndex(block_.nssets.size());
  nssets_.emplace(nsIndices, i);
  return i;
}

uint32_t BlockBuilder::appendMultiname(const MultinameEntry& m) {
  block_.multinames.push_back(m);
  uint32_t i = lastIndex(block_.multinames.size());
  multinames_.emplace(std::make_tuple(m.kind, m.ns, m.name, m.nsset), i);
  return i;
}

uint32_t BlockBuilder::addMethod(MethodInfo method) {
  block_.methods.push_back(std::move(method));
  return lastIndex(block_.methods.size() - 1);
}

uint32_t BlockBuilder::addMetadata(MetadataInfo metadata) {
  block_.metadata.push_back(std::move(metadata));
  return lastIndex(block_.metadata.size() - 1);
}

// Instances and classes are pushed together, so entry i of each describes the same class; the
// returned position indexes both tables.
uint32_t BlockBuilder::addClass(InstanceInfo instance, ClassInfo klass) {
  block_.instances.push_back(std::move(instance));
  block_.classes.push_back(std::move(klass));
  return lastIndex(block_.classes.size() - 1);
}

uint32_t BlockBuilder::addScript(ScriptInfo script) {
  block_.scripts.push_back(std::move(script));
  return lastIndex(block_.scripts.size() - 1);
}

uint32_t BlockBuilder::addBody(MethodBody body) {
  block_.bodies.push_back(std::move(body));
  return lastIndex(block_.bodies.size() - 1);
}

}  // namespace scriptc
