/*
 * Serialises a Block back into bytes, in the section order and encodings the reader expects.
 * ByteWriter appends little-endian values and variable-length integers to a byte vector, and
 * BlockWriter walks the Block section by section through it. WriteOptions can replace the count
 * written before a pool or section without changing the entries written after it, and can cut the
 * output short, so the result need not be consistent. When a BlockLayout is given, the start of
 * each marked section and each entry's offset within its section are recorded as the bytes are
 * written.
 */
#include "scriptc/Writer.h"

#include <cstring>

namespace scriptc {

void ByteWriter::u16(uint16_t v) {
  out_.push_back(static_cast<uint8_t>(v));
  out_.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes seven bits per byte, lowest first, with the high bit set on every byte but the last; for
// example, 300 gives AC 02. Values are written as given, with no 2^30 limit.
void ByteWriter::u30(uint32_t v) {
  while (v >= 0x80) {
    out_.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<uint8_t>(v));
}

// Writes the low three bytes of the two's complement value, little-endian; for example, -1 gives
// FF FF FF.
void ByteWriter::s24(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  out_.push_back(static_cast<uint8_t>(u));
  out_.push_back(static_cast<uint8_t>(u >> 8));
  out_.push_back(static_cast<uint8_t>(u >> 16));
}

void ByteWriter::d64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void ByteWriter::bytes(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), p, p + n);
}

namespace {

class BlockWriter {
 public:
  BlockWriter(const Block& b, const WriteOptions& o, BlockLayout* layout) : b_(b), o_(o), layout_(layout) {}

  // The minor version is written before the major, matching the reader's header.
  std::vector<uint8_t> run() {
    w_.u16(b_.minor);
    w_.u16(b_.major);
    constantPool();
    methods();
    metadata();
    classes();
    scripts();
    bodies();
    std::vector<uint8_t> out = std::move(w_.data());
    // Truncation applies only when it is shorter than the full output and happens after everything
    // is written, so layout offsets still describe the full data.
    if (o_.truncateTo && *o_.truncateTo < out.size()) out.resize(*o_.truncateTo);
    return out;
  }

 private:
  // Uses the count set in options for this field if there is one, else the natural count.
  uint32_t count(WriteOptions::Count field, uint32_t natural) const {
    return o_.count[field] ? *o_.count[field] : natural;
  }

  void constantPool() {
    w_.u30(count(WriteOptions::kInts, poolCount(b_.ints)));
    for (int32_t v : b_.ints) w_.s32(v);
    w_.u30(count(WriteOptions::kUInts, poolCount(b_.uints)));
    for (uint32_t v : b_.uints) w_.u32(v);
    w_.u30(count(WriteOptions::kDoubles, poolCount(b_.doubles)));
    for (double v : b_.doubles) w_.d64(v);
    w_.u30(count(WriteOptions::kStrings, poolCount(b_.strings)));
    for (const std::string& s : b_.strings) {
      w_.u30(static_cast<uint32_t>(s.size()));
      w_.bytes(s);
    }
    w_.u30(count(WriteOptions::kNamespaces, poolCount(b_.namespaces)));
    for (const NamespaceEntry& n : b_.namespaces) {
      w_.u8(n.kind);
      w_.u30(n.name);
    }
    w_.u30(count(WriteOptions::kNsSets, poolCount(b_.nssets)));
    for (const auto& set : b_.nssets) {
      w_.u30(static_cast<uint32_t>(set.size()));
      for (uint32_t n : set) w_.u30(n);
    }
    w_.u30(count(WriteOptions::kMultinames, poolCount(b_.multinames)));
    for (const MultinameEntry& m : b_.multinames) multiname(m);
  }

  void multiname(const MultinameEntry& m) {
    w_.u8(m.kind);
    switch (m.kind) {
      case kMnQName:
      case kMnQNameA:
        w_.u30(m.ns);
        w_.u30(m.name);
        break;
      case kMnMultiname:
      case kMnMultinameA:
        w_.u30(m.name);
        w_.u30(m.nsset);
        break;
      case kMnRTQName:
      case kMnRTQNameA:
        w_.u30(m.name);
        break;
      case kMnRTQNameL:
      case kMnRTQNameLA:
        break;
      case kMnMultinameL:
      case kMnMultinameLA:
        w_.u30(m.nsset);
        break;
      default:
        break;  // unknown kinds carry no operands
    }
  }

  // Records where an entry starts, relative to the start of its section.
  void mark(size_t BlockLayout::*section, std::vector<size_t> BlockLayout::*entries) {
    // The section must have been started first, since the offset is measured from the start that
    // section() stored.
    if (layout_) (layout_->*entries).push_back(w_.size() - layout_->*section);
  }
  void section(size_t BlockLayout::*field) {
    if (layout_) layout_->*field = w_.size();
  }

  void methods() {
    section(&BlockLayout::methods);
    w_.u30(count(WriteOptions::kMethods, static_cast<uint32_t>(b_.methods.size())));
    for (const MethodInfo& m : b_.methods) {
      mark(&BlockLayout::methods, &BlockLayout::methodAt);
      w_.u30(static_cast<uint32_t>(m.paramTypes.size()));
      w_.u30(m.returnType);
      for (uint32_t t : m.paramTypes) w_.u30(t);
      w_.u30(m.name);
      w_.u8(m.flags);
      if (m.flags & kHasOptional) {
        w_.u30(static_cast<uint32_t>(m.optionals.size()));
        for (const ValueRef& v : m.optionals) {
          w_.u30(v.index);
          w_.u8(v.kind);
        }
      }
      if (m.flags & kHasParamNames)
        for (uint32_t n : m.paramNames) w_.u30(n);
    }
  }

  void metadata() {
    w_.u30(count(WriteOptions::kMetadata, static_cast<uint32_t>(b_.metadata.size())));
    for (const MetadataInfo& md : b_.metadata) {
      w_.u30(md.name);
      w_.u30(static_cast<uint32_t>(md.items.size()));
      for (const auto& item : md.items) {
        w_.u30(item.first);
        w_.u30(item.second);
      }
    }
  }

  // id and index are written for every kind, in the order the reader reads them. A value follows
  // only for slot and const traits, and its kind byte only when the value index is nonzero.
  void traits(const std::vector<Trait>& traits) {
    w_.u30(static_cast<uint32_t>(traits.size()));
    for (const Trait& t : traits) {
      w_.u30(t.name);
      w_.u8(static_cast<uint8_t>((t.kind & 0x0F) | (t.attrs << 4)));
      w_.u30(t.id);
      w_.u30(t.index);
      if (t.kind == kTraitSlot || t.kind == kTraitConst) {
        w_.u30(t.value.index);
        if (t.value.index) w_.u8(t.value.kind);
      }
      if (t.attrs & kAttrMetadata) {
        w_.u30(static_cast<uint32_t>(t.metadata.size()));
        for (uint32_t m : t.metadata) w_.u30(m);
      }
    }
  }

  void classes() {
    section(&BlockLayout::instances);
    w_.u30(count(WriteOptions::kClasses, static_cast<uint32_t>(b_.instances.size())));
    for (const InstanceInfo& in : b_.instances) {
      mark(&BlockLayout::instances, &BlockLayout::instanceAt);
      w_.u30(in.name);
      w_.u30(in.super);
      w_.u8(in.flags);
      if (in.flags & kClassProtectedNs) w_.u30(in.protectedNs);
      w_.u30(static_cast<uint32_t>(in.interfaces.size()));
      for (uint32_t i : in.interfaces) w_.u30(i);
      w_.u30(in.iinit);
      traits(in.traits);
    }
    // Class records follow all instance records and have no count of their own, because the reader
    // reads as many as the instance count.
    section(&BlockLayout::classes);
    for (const ClassInfo& c : b_.classes) {
      mark(&BlockLayout::classes, &BlockLayout::classAt);
      w_.u30(c.cinit);
      traits(c.traits);
    }
  }

  void scripts() {
    section(&BlockLayout::scripts);
    w_.u30(count(WriteOptions::kScripts, static_cast<uint32_t>(b_.scripts.size())));
    for (const ScriptInfo& s : b_.scripts) {
      mark(&BlockLayout::scripts, &BlockLayout::scriptAt);
      w_.u30(s.init);
      traits(s.traits);
    }
  }

  void bodies() {
    section(&BlockLayout::bodies);
    w_.u30(count(WriteOptions::kBodies, static_cast<uint32_t>(b_.bodies.size())));
    for (const MethodBody& body : b_.bodies) {
      mark(&BlockLayout::bodies, &BlockLayout::bodyAt);
      w_.u30(body.method);
      w_.u30(body.maxStack);
      w_.u30(body.localCount);
      w_.u30(body.initScopeDepth);
      w_.u30(body.maxScopeDepth);
      w_.u30(static_cast<uint32_t>(body.code.size()));
      w_.bytes(body.code.data(), body.code.size());
      w_.u30(static_cast<uint32_t>(body.exceptions.size()));
      for (const ExceptionInfo& e : body.exceptions) {
        w_.u30(e.from);
        w_.u30(e.to);
        w_.u30(e.target);
        w_.u30(e.type);
        w_.u30(e.varName);
      }
      traits(body.traits);
    }
  }

  const Block& b_;
  const WriteOptions& o_;
  BlockLayout* layout_;
  ByteWriter w_;
};

}  // namespace

std::vector<uint8_t> writeBlock(const Block& block, const WriteOptions& options, BlockLayout* layout) {
  // The layout is cleared first, so the offsets it holds describe only this write.
  if (layout) *layout = BlockLayout{};
  return BlockWriter(block, options, layout).run();
}

}  // namespace scriptc
