/*
 * Renders a Block as text in two ways: dumpBlock writes assembler source, and listBlock writes a
 * verbose per-entry listing. The Dumper writes the pools in index order, then methods, classes,
 * scripts and bodies. A reference prints symbolically only when looking that symbol up again gives
 * the same index. In code, only byte runs that decode and re-encode identically print as
 * instructions. The Lister prints every pool entry with its 1-based index, and each method,
 * instance, class, script and body after the value writeBlock recorded for it.
 */
#include "scriptc/Dumper.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>

#include <ovmplus/Opcodes.h>

#include "TextSyntax.h"
#include "scriptc/Builder.h"
#include "scriptc/Code.h"
#include "scriptc/Writer.h"

namespace scriptc {

using ovmplus::OperandShape;

namespace {

// Wraps the text in double quotes and backslash-escapes quote and backslash. Any byte outside
// printable ASCII becomes \xHH, so a newline is written as \x0A.
std::string quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Raw index form, so 5 becomes #5.
std::string raw(uint32_t index) { return "#" + std::to_string(index); }

// Prints the shortest %g form that reads back to the same value and sign, trying precisions 1
// through 17; 0.1 stops at precision 1, and -0.0 prints as -0. Seventeen significant digits always
// round-trip a double, so the loop ends with a matching string. Only a NaN whose bits equal the
// library's quiet NaN prints as NaN; other NaNs print their bit pattern, so no payload is lost.
std::string formatDouble(double d) {
  if (std::isnan(d)) {
    uint64_t bits, canonical;
    double q = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(&bits, &d, sizeof bits);
    std::memcpy(&canonical, &q, sizeof canonical);
    if (bits == canonical) return "NaN";
    char buf[32];
    std::snprintf(buf, sizeof buf, "bits 0x%016" PRIX64, bits);
    return buf;
  }
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buf[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d && std::signbit(std::strtod(buf, nullptr)) == std::signbit(d)) break;
  }
  return buf;
}

// Writes references so that they resolve back to the same index: the
// symbolic form when the assembler's reuse of the first equal entry gives
// this index, the raw index otherwise.
class Dumper {
 public:
  // lookup_ is a BlockBuilder indexed over the same entries, so its lookups return the index of
  // the first equal entry.
  explicit Dumper(const Block& b) : b_(b), lookup_(b) {}

  // Metadata, methods and classes are named md, m and c plus their position, the same names the
  // Ref helpers produce.
  std::string run() {
    out_ << "; byte-code block\n";
    out_ << ".version " << b_.major << ' ' << b_.minor << '\n';
    for (int32_t v : b_.ints) out_ << ".int " << v << '\n';
    for (uint32_t v : b_.uints) out_ << ".uint " << v << '\n';
    for (double v : b_.doubles) out_ << ".double " << formatDouble(v) << '\n';
    for (const std::string& s : b_.strings) out_ << ".string " << quote(s) << '\n';
    for (const NamespaceEntry& n : b_.namespaces) out_ << ".namespace " << nsKindName(n.kind) << ' ' << name(n.name) << '\n';
    for (const auto& set : b_.nssets) {
      out_ << ".nsset";
      for (size_t i = 0; i < set.size(); ++i) out_ << (i ? ", " : " ") << ns(set[i]);
      out_ << '\n';
    }
    for (const MultinameEntry& m : b_.multinames) out_ << ".multiname " << mnForm(m) << '\n';
    for (size_t i = 0; i < b_.metadata.size(); ++i) {
      const MetadataInfo& md = b_.metadata[i];
      out_ << ".metadata md" << i << ' ' << name(md.name) << " [";
      for (size_t k = 0; k < md.items.size(); ++k)
        out_ << (k ? ", " : "") << name(md.items[k].first) << " = " << name(md.items[k].second);
      out_ << "]\n";
    }
    for (size_t i = 0; i < b_.methods.size(); ++i) method(i);
    for (size_t i = 0; i < b_.instances.size(); ++i) klass(i);
    for (const ScriptInfo& s : b_.scripts) {
      out_ << "\n.script\n  .init " << methodRef(s.init) << '\n';
      traits("  .trait ", s.traits);
      out_ << ".end\n";
    }
    for (const MethodBody& body : b_.bodies) this->body(body);
    return out_.str();
  }

 private:
  std::string nsKindName(uint8_t kind) {
    const char* k = keywordName(kNsKinds, kind);
    return k ? k : "#" + std::to_string(kind);
  }

  // Index 0 prints as *. A string prints quoted only at its first occurrence, and a later
  // duplicate prints as #index because looking up its text yields the first index.
  std::string name(uint32_t index) {
    if (index == 0) return "*";
    const std::string* s = poolEntry(b_.strings, index);
    if (s && lookup_.string(*s) == index) return quote(*s);
    return raw(index);
  }

  std::string ns(uint32_t index) {
    if (index == 0) return "*";
    const NamespaceEntry* n = poolEntry(b_.namespaces, index);
    // The symbolic form needs a known kind keyword, a name index within the string pool, and this
    // being the first namespace with that kind and name.
    if (n && keywordName(kNsKinds, n->kind) && n->name <= b_.strings.size() &&
        lookup_.nsByName(n->kind, n->name) == index)
      return std::string(keywordName(kNsKinds, n->kind)) + ' ' + name(n->name);
    return raw(index);
  }

  std::string nsset(uint32_t index) {
    const auto* set = poolEntry(b_.nssets, index);
    // An invalid set index, or a set equal to an earlier one, prints as #index.
    if (!set || lookup_.nsset(*set) != index) return raw(index);
    std::string out = "[";
    for (size_t i = 0; i < set->size(); ++i) out += (i ? ", " : "") + ns((*set)[i]);
    return out + "]";
  }

  // A multiname entry written out; the components by reference.
  std::string mnForm(const MultinameEntry& m) {
    // Unknown kinds are labelled qname and get no components. mn reaches this only for known
    // kinds, but run's .multiname lines call it for every entry.
    const char* kind = keywordName(kMnKinds, m.kind);
    std::string out = std::string(kind ? kind : "qname") + "(";
    switch (m.kind) {
      case kMnQName:
      case kMnQNameA: out += ns(m.ns) + ", " + name(m.name); break;
      case kMnMultiname:
      case kMnMultinameA: out += name(m.name) + ", " + nsset(m.nsset); break;
      case kMnRTQName:
      case kMnRTQNameA: out += name(m.name); break;
      case kMnMultinameL:
      case kMnMultinameLA: out += nsset(m.nsset); break;
      default: break;
    }
    return out + ")";
  }

  std::string mn(uint32_t index) {
    if (index == 0) return "*";
    const MultinameEntry* m = poolEntry(b_.multinames, index);
    // Follows the same first-occurrence rule as name; unknown kinds always print raw.
    if (m && keywordName(kMnKinds, m->kind) && lookup_.multiname(*m) == index) return mnForm(*m);
    return raw(index);
  }

  // Out-of-range method, class and metadata indices print raw, so the number is kept.
  std::string methodRef(uint32_t i) { return i < b_.methods.size() ? "m" + std::to_string(i) : raw(i); }
  std::string classRef(uint32_t i) { return i < b_.instances.size() ? "c" + std::to_string(i) : raw(i); }
  std::string metadataRef(uint32_t i) { return i < b_.metadata.size() ? "md" + std::to_string(i) : raw(i); }

  std::string intRef(uint32_t index) {
    const int32_t* v = poolEntry(b_.ints, index);
    return v && lookup_.intConst(*v) == index ? std::to_string(*v) : raw(index);
  }
  std::string uintRef(uint32_t index) {
    const uint32_t* v = poolEntry(b_.uints, index);
    return v && lookup_.uintConst(*v) == index ? std::to_string(*v) : raw(index);
  }
  std::string doubleRef(uint32_t index) {
    const double* v = poolEntry(b_.doubles, index);
    return v && lookup_.doubleConst(*v) == index ? formatDouble(*v) : raw(index);
  }

  std::string value(const ValueRef& v) {
    switch (v.kind) {
      case kValInt: return "int " + intRef(v.index);
      case kValUInt: return "uint " + uintRef(v.index);
      case kValDouble: return "double " + doubleRef(v.index);
      case kValUtf8: return "utf8 " + name(v.index);
      case kValTrue:
      case kValFalse:
      case kValNull:
      case kValUndefined: {
        std::string k = v.kind == kValTrue ? "true" : v.kind == kValFalse ? "false" : v.kind == kValNull ? "null" : "undefined";
        // These constants print bare only when the index equals the kind; otherwise the index
        // follows as #n.
        return v.index == v.kind ? k : k + ' ' + raw(v.index);
      }
      default:
        break;
    }
    // A namespace-kind constant prints symbolically only when the referenced namespace has the
    // same kind and itself prints symbolically. A kind with no keyword prints as two raw numbers.
    if (const char* k = keywordName(kNsKinds, v.kind)) {
      const NamespaceEntry* n = poolEntry(b_.namespaces, v.index);
      if (n && n->kind == v.kind && ns(v.index) != raw(v.index)) return std::string(k) + ' ' + name(n->name);
      return std::string(k) + ' ' + raw(v.index);
    }
    return raw(v.kind) + ' ' + raw(v.index);
  }

  void method(size_t i) {
    const MethodInfo& m = b_.methods[i];
    out_ << "\n.method m" << i << '\n';
    if (m.name) out_ << "  .name " << name(m.name) << '\n';
    if (m.returnType) out_ << "  .returns " << mn(m.returnType) << '\n';
    for (uint32_t p : m.paramTypes) out_ << "  .param " << mn(p) << '\n';
    // Optionals and parameter names print only when the matching flag is set.
    if (m.flags & kHasOptional)
      for (const ValueRef& v : m.optionals) out_ << "  .optional " << value(v) << '\n';
    if (m.flags & kHasParamNames)
      for (uint32_t n : m.paramNames) out_ << "  .paramname " << name(n) << '\n';
    if (m.flags) {
      out_ << "  .flags";
      for (const Keyword& k : kMethodFlags)
        if (m.flags & k.value) out_ << ' ' << k.name;
      out_ << '\n';
    }
    out_ << ".end\n";
  }

  void traits(const char* prefix, const std::vector<Trait>& traits) {
    for (const Trait& t : traits) {
      out_ << prefix << keywordName(kTraitKinds, t.kind) << ' ' << mn(t.name);
      switch (t.kind) {
        case kTraitMethod:
        case kTraitGetter:
        case kTraitSetter: out_ << " disp " << t.id << " method " << methodRef(t.index); break;
        case kTraitClass: out_ << " id " << t.id << " class " << classRef(t.index); break;
        case kTraitFunction: out_ << " id " << t.id << " method " << methodRef(t.index); break;
        default:
          out_ << " id " << t.id << " type " << mn(t.index);
          if (t.value.index) out_ << " value " << value(t.value);
          break;
      }
      if (t.attrs & kAttrFinal) out_ << " final";
      if (t.attrs & kAttrOverride) out_ << " override";
      // Bit 0x8 has no keyword, so it is printed numerically rather than dropped.
      if (t.attrs & 0x8) out_ << " attrs 8";
      if (t.attrs & kAttrMetadata) {
        out_ << " metadata";
        for (uint32_t m : t.metadata) out_ << ' ' << metadataRef(m);
      }
      out_ << '\n';
    }
  }

  void klass(size_t i) {
    const InstanceInfo& in = b_.instances[i];
    out_ << "\n.class c" << i << '\n';
    out_ << "  .name " << mn(in.name) << '\n';
    if (in.super) out_ << "  .super " << mn(in.super) << '\n';
    // The protected-namespace flag is not listed among the flags, because the .protectedns line
    // below carries it. Bits in 0xF0 print as a number.
    uint8_t flags = in.flags & ~kClassProtectedNs;
    if (flags) {
      out_ << "  .flags";
      for (const Keyword& k : kClassFlags)
        if (flags & k.value) out_ << ' ' << k.name;
      if (flags & 0xF0) out_ << ' ' << (flags & 0xF0);
      out_ << '\n';
    }
    if (in.flags & kClassProtectedNs) out_ << "  .protectedns " << ns(in.protectedNs) << '\n';
    for (uint32_t iface : in.interfaces) out_ << "  .interface " << mn(iface) << '\n';
    out_ << "  .iinit " << methodRef(in.iinit) << '\n';
    // Class entry i pairs with instance i; when the class table is shorter, cinit and static
    // traits are left out.
    if (i < b_.classes.size()) out_ << "  .cinit " << methodRef(b_.classes[i].cinit) << '\n';
    traits("  .itrait ", in.traits);
    if (i < b_.classes.size()) traits("  .ctrait ", b_.classes[i].traits);
    out_ << ".end\n";
  }

  // Re-encodes a decoded instruction; used to fall back to raw bytes when
  // the original encoding is not the one the assembler would write.
  static std::vector<uint8_t> encode(const Instruction& insn) {
    // Operands use the same encodings decodeInstruction reads, so a canonical instruction
    // re-encodes byte for byte. An overlong u30, such as 80 00 for 0, re-encodes as 00 and does
    // not match.
    ByteWriter w;
    w.u8(insn.op);
    switch (ovmplus::opcodeInfo(insn.op).shape) {
      case OperandShape::None: break;
      case OperandShape::U8:
      case OperandShape::S8: w.u8(static_cast<uint8_t>(insn.operands[0])); break;
      case OperandShape::S24: w.s24(static_cast<int32_t>(insn.operands[0])); break;
      case OperandShape::Switch:
        w.s24(static_cast<int32_t>(insn.operands[0]));
        w.u30(insn.operands[1]);
        for (int32_t c : insn.cases) w.s24(c);
        break;
      case OperandShape::Debug:
        w.u8(static_cast<uint8_t>(insn.operands[0]));
        w.u30(insn.operands[1]);
        w.u8(static_cast<uint8_t>(insn.operands[2]));
        w.u30(insn.operands[3]);
        break;
      default:
        for (int i = 0; i < insn.operandCount; ++i) w.u30(insn.operands[i]);
        break;
    }
    return w.data();
  }

  std::string label(uint32_t offset) { return "L" + std::to_string(offset); }

  void body(const MethodBody& body) {
    out_ << "\n.body " << methodRef(body.method) << '\n';
    out_ << "  .maxstack " << body.maxStack << "\n  .localcount " << body.localCount << "\n  .initscope "
         << body.initScopeDepth << "\n  .maxscope " << body.maxScopeDepth << '\n';
    const uint8_t* code = body.code.data();
    const size_t length = body.code.size();
    struct Item {
      uint32_t pc;
      bool decoded;
      Instruction insn;
    };
    std::vector<Item> items;
    std::set<uint32_t> boundaries;
    // Sweeps linearly from offset 0. A decoded, canonically encoded instruction advances by its
    // size, and anything else becomes a one-byte .bytes item, so every byte of code is written
    // exactly once.
    for (size_t pc = 0; pc < length;) {
      Item item{static_cast<uint32_t>(pc), false, {}};
      if (decodeInstruction(code, length, pc, item.insn) &&
          encode(item.insn) == std::vector<uint8_t>(code + pc, code + pc + item.insn.size)) {
        item.decoded = true;
        pc += item.insn.size;
      } else {
        ++pc;
      }
      boundaries.insert(item.pc);
      items.push_back(std::move(item));
    }
    // The end of the code counts as a boundary, so for example an exception range ending there can
    // take a label.
    boundaries.insert(static_cast<uint32_t>(length));
    // A target is labelled only if it lands on an item start or on the end; a jump into the middle
    // of an instruction keeps its raw offset.
    auto isTarget = [&](int64_t t) { return t >= 0 && t <= int64_t(length) && boundaries.count(uint32_t(t)); };
    std::set<uint32_t> labels;
    for (const Item& item : items) {
      if (!item.decoded) continue;
      std::vector<int64_t> targets = branchTargets(item.insn);
      bool allOk = true;
      for (int64_t t : targets) allOk &= isTarget(t);
      // Switch targets are either all labelled or none, matching how instruction prints them.
      if (allOk)
        for (int64_t t : targets) labels.insert(static_cast<uint32_t>(t));
    }
    for (const ExceptionInfo& e : body.exceptions)
      for (uint32_t t : {e.from, e.to, e.target})
        if (isTarget(t)) labels.insert(t);

    for (const Item& item : items) {
      if (labels.count(item.pc)) out_ << label(item.pc) << ":\n";
      if (!item.decoded) {
        out_ << "  .bytes " << unsigned(code[item.pc]) << '\n';
        continue;
      }
      out_ << "  " << instruction(item.insn, isTarget) << '\n';
    }
    // A label at the end has no item of its own, so it is written after the last item.
    if (labels.count(static_cast<uint32_t>(length))) out_ << label(static_cast<uint32_t>(length)) << ":\n";
    for (const ExceptionInfo& e : body.exceptions) {
      out_ << "  .try";
      // Each try boundary uses a label when it is a boundary, and the raw offset otherwise.
      for (uint32_t t : {e.from, e.to, e.target}) out_ << ' ' << (isTarget(t) ? label(t) : raw(t));
      if (e.type) out_ << " type " << mn(e.type);
      if (e.varName) out_ << " name " << mn(e.varName);
      out_ << '\n';
    }
    traits("  .trait ", body.traits);
    out_ << ".end\n";
  }

  template <class IsTarget>
  std::string instruction(const Instruction& insn, IsTarget isTarget) {
    const ovmplus::OpcodeInfo& info = ovmplus::opcodeInfo(insn.op);
    std::string out = info.name;
    const uint32_t* o = insn.operands;
    auto n = [](uint32_t v) { return std::to_string(v); };
    switch (info.shape) {
      case OperandShape::None: break;
      case OperandShape::S8: out += ' ' + std::to_string(static_cast<int32_t>(o[0])); break;
      case OperandShape::S24: {
        // A single-target jump prints its label, or its relative offset as #n when the target is
        // not a boundary.
        int64_t t = branchTargets(insn)[0];
        out += ' ' + (isTarget(t) ? label(static_cast<uint32_t>(t)) : "#" + std::to_string(int32_t(o[0])));
        break;
      }
      case OperandShape::Switch: {
        std::vector<int64_t> targets = branchTargets(insn);
        bool allOk = true;
        for (int64_t t : targets) allOk &= isTarget(t);
        auto ref = [&](size_t i, int32_t rel) {
          // The default is target 0, and case i is target i + 1.
          return allOk ? label(static_cast<uint32_t>(targets[i])) : "#" + std::to_string(rel);
        };
        out += ' ' + ref(0, static_cast<int32_t>(o[0])) + " [";
        for (size_t i = 0; i < insn.cases.size(); ++i) out += (i ? ", " : "") + ref(i + 1, insn.cases[i]);
        out += ']';
        break;
      }
      case OperandShape::String: out += ' ' + name(o[0]); break;
      case OperandShape::Int: out += ' ' + intRef(o[0]); break;
      case OperandShape::UInt: out += ' ' + uintRef(o[0]); break;
      case OperandShape::Double: out += ' ' + doubleRef(o[0]); break;
      case OperandShape::Namespace: out += ' ' + ns(o[0]); break;
      case OperandShape::Multiname: out += ' ' + mn(o[0]); break;
      case OperandShape::MultinameArgc: out += ' ' + mn(o[0]) + ' ' + n(o[1]); break;
      case OperandShape::Method: out += ' ' + methodRef(o[0]); break;
      case OperandShape::MethodArgc: out += ' ' + methodRef(o[0]) + ' ' + n(o[1]); break;
      case OperandShape::Class: out += ' ' + classRef(o[0]); break;
      // Debug fields print as kind, name string, register and extra number.
      case OperandShape::Debug: out += ' ' + n(o[0]) + ' ' + name(o[1]) + ' ' + n(o[2]) + ' ' + n(o[3]); break;
      default:
        for (int i = 0; i < insn.operandCount; ++i) out += ' ' + n(o[i]);
        break;
    }
    return out;
  }

  const Block& b_;
  BlockBuilder lookup_;
  std::ostringstream out_;
};

// --- verbose listing ---

const char* kindName(uint8_t kind) {
  // Names are indexed by the kind byte of a constant or pool entry; gaps and out-of-range kinds
  // give an empty string.
  static const char* const names[] = {
      "const-0", "utf8", "const-2", "int", "uint", "private", "double", "qname", "namespace", "multiname",
      "false", "true", "null", "@qname", "@multiname", "rtqname", "@rtqname", "rtqnamelate", "@rtqnamelate",
      "", "", "namespaceset", "namespace", "internal", "protected", "explicit", "staticprotected",
      "multinamelate", "@multinamelate"};
  return kind < sizeof names / sizeof names[0] ? names[kind] : "";
}

const char* traitKindName(uint8_t kind) {
  static const char* const names[] = {"slot", "method", "getter", "setter", "class", "function", "const"};
  return kind < 7 ? names[kind] : "";
}

class Lister {
 public:
  // writeBlock fills layout_ with a value per method, instance, class, script and body, which run
  // prints before each entry's index.
  explicit Lister(const Block& b) : b_(b) { writeBlock(b, {}, &layout_); }

  std::string run() {
    out_ << "    major=" << b_.major << " minor=" << b_.minor << '\n';
    for (size_t i = 0; i < b_.ints.size(); ++i) out_ << "    cpool_int[" << i + 1 << "]=int " << b_.ints[i] << '\n';
    for (size_t i = 0; i < b_.uints.size(); ++i) out_ << "    cpool_uint[" << i + 1 << "]=uint " << b_.uints[i] << '\n';
    for (size_t i = 0; i < b_.doubles.size(); ++i)
      out_ << "    cpool_double[" << i + 1 << "]=double " << formatDouble(b_.doubles[i]) << '\n';
    for (size_t i = 0; i < b_.strings.size(); ++i) out_ << "    cpool_string[" << i + 1 << "]=utf8 " << b_.strings[i] << '\n';
    for (size_t i = 0; i < b_.namespaces.size(); ++i)
      out_ << "    cpool_ns[" << i + 1 << "]=" << kindName(b_.namespaces[i].kind) << ' ' << uri(i + 1) << '\n';
    for (size_t i = 0; i < b_.nssets.size(); ++i) out_ << "    cpool_ns_set[" << i + 1 << "]=namespaceset " << set(i + 1) << '\n';
    for (size_t i = 0; i < b_.multinames.size(); ++i)
      out_ << "    cpool_mn[" << i + 1 << "]=" << kindName(b_.multinames[i].kind) << ' ' << mn(uint32_t(i + 1)) << '\n';
    for (size_t i = 0; i < b_.methods.size(); ++i) {
      const MethodInfo& m = b_.methods[i];
      out_ << "    " << layout_.methodAt[i] << ":method[" << i << "]\n        returnType=" << mn(m.returnType) << "\n        param_count="
           << m.paramTypes.size() << '\n';
      for (size_t p = 0; p < m.paramTypes.size(); ++p)
        out_ << "            paramType[" << p << "]=" << mn(m.paramTypes[p]) << '\n';
      out_ << "        name_index=" << m.name << " \"" << str(m.name) << "\"\n        flags=" << unsigned(m.flags) << '\n';
    }
    out_ << "    metadata_count=" << b_.metadata.size() << '\n';
    for (const MetadataInfo& md : b_.metadata) {
      out_ << "    " << str(md.name);
      for (const auto& item : md.items) out_ << '(' << str(item.first) << ',' << str(item.second) << ')';
      out_ << '\n';
    }
    for (size_t i = 0; i < b_.instances.size(); ++i) {
      const InstanceInfo& in = b_.instances[i];
      out_ << "    " << layout_.instanceAt[i] << ":instance[" << i << "] " << mn(in.name) << " extends " << mn(in.super)
           << " interface_count=" << in.interfaces.size() << " iinit_index=" << in.iinit << '\n';
      for (size_t k = 0; k < in.interfaces.size(); ++k)
        out_ << "        interface[" << k << "]=" << mn(in.interfaces[k]) << '\n';
      traits(in.traits);
    }
    out_ << "    class_count=" << b_.classes.size() << '\n';
    for (size_t i = 0; i < b_.classes.size(); ++i) {
      std::string name = i < b_.instances.size() ? mn(b_.instances[i].name) : "";
      out_ << "    " << layout_.classAt[i] << ":class[" << i << "] " << name << " cinit_index=" << b_.classes[i].cinit << '\n';
      traits(b_.classes[i].traits);
    }
    out_ << "    script_count=" << b_.scripts.size() << '\n';
    for (size_t i = 0; i < b_.scripts.size(); ++i) {
      out_ << "    " << layout_.scriptAt[i] << ":script[" << i << "] init_index=" << b_.scripts[i].init << '\n';
      traits(b_.scripts[i].traits);
    }
    out_ << "    bodies_count=" << b_.bodies.size() << '\n';
    for (size_t i = 0; i < b_.bodies.size(); ++i) {
      const MethodBody& body = b_.bodies[i];
      out_ << "    " << layout_.bodyAt[i] << ":method[" << body.method << "] max_stack=" << body.maxStack << " local_count=" << body.localCount
           << " init_scope_depth=" << body.initScopeDepth << " max_scope_depth=" << body.maxScopeDepth
           << " code_length=" << body.code.size() << " exception_count=" << body.exceptions.size() << '\n';
      for (size_t k = 0; k < body.exceptions.size(); ++k) {
        const ExceptionInfo& e = body.exceptions[k];
        out_ << "            exception[" << k << "] from=" << e.from << " to=" << e.to << " target=" << e.target
             << " type=" << mn(e.type) << " name=" << (e.varName ? mn(e.varName) : "(none)") << '\n';
      }
      traits(body.traits);
    }
    return out_.str();
  }

 private:
  // An index poolEntry does not resolve prints as an empty string.
  std::string str(uint32_t i) const {
    const std::string* s = poolEntry(b_.strings, i);
    return s ? *s : "";
  }
  std::string uri(uint32_t i) const {
    const NamespaceEntry* n = poolEntry(b_.namespaces, i);
    if (!n) return "*";
    // A namespace with name index 0 prints as an empty URI when private, and as undefined
    // otherwise.
    if (n->name == 0) return n->kind == kNsPrivate ? "" : "undefined";
    return str(n->name);
  }
  std::string set(uint32_t i) const {
    const auto* s = poolEntry(b_.nssets, i);
    std::string out = "{";
    if (s)
      for (size_t k = 0; k < s->size(); ++k) {
        const NamespaceEntry* n = poolEntry(b_.namespaces, (*s)[k]);
        // Package or namespace kinds with an empty URI print as public.
        bool isPublic = n && (n->kind == kNsPackage || n->kind == kNsNamespace) && uri((*s)[k]).empty();
        out += (k ? "," : "") + (isPublic ? std::string("public") : uri((*s)[k]));
      }
    return out + "}";
  }
  std::string mn(uint32_t i) const {
    const MultinameEntry* m = poolEntry(b_.multinames, i);
    if (!m) return "*";
    // Attribute kinds get an @ prefix. Late kinds take their name at runtime and show [] instead.
    bool attr = m->kind == kMnQNameA || m->kind == kMnMultinameA || m->kind == kMnRTQNameA ||
                m->kind == kMnRTQNameLA || m->kind == kMnMultinameLA;
    bool rtName = m->kind == kMnRTQNameL || m->kind == kMnRTQNameLA || m->kind == kMnMultinameL || m->kind == kMnMultinameLA;
    std::string name = rtName ? "[]" : m->name ? str(m->name) : "*";
    switch (m->kind) {
      case kMnQName:
      case kMnQNameA: {
        // A qname with namespace 0 matches any namespace and is shown as *::name.
        if (!m->ns) return std::string(attr ? "@" : "") + "*::" + name;
        const NamespaceEntry* n = poolEntry(b_.namespaces, m->ns);
        bool isPublic = n && (n->kind == kNsPackage || n->kind == kNsNamespace) && uri(m->ns).empty();
        // Public qnames print the bare name; others print uri::name with the @ after the
        // separator.
        return isPublic ? (attr ? "@" : "") + name : uri(m->ns) + "::" + (attr ? "@" : "") + name;
      }
      case kMnRTQName:
      case kMnRTQNameA:
      case kMnRTQNameL:
      case kMnRTQNameLA: return std::string(attr ? "@" : "") + "[]::" + name;
      // Multiname kinds and unknown kinds print their namespace set before the name.
      default: return std::string(attr ? "@" : "") + set(m->nsset) + "::" + name;
    }
  }
  void traits(const std::vector<Trait>& traits) {
    out_ << "        trait_count=" << traits.size() << '\n';
    for (const Trait& t : traits) {
      out_ << "            " << traitKindName(t.kind) << " name=" << mn(t.name);
      if (t.kind == kTraitMethod || t.kind == kTraitGetter || t.kind == kTraitSetter) {
        // Method, getter and setter traits show final or virtual, plus override when set.
        out_ << " disp_id=" << t.id << " method_info=" << t.index << " attr="
             << ((t.attrs & kAttrFinal) ? "final" : "virtual") << ((t.attrs & kAttrOverride) ? "|override" : "");
      } else if (t.kind == kTraitClass) {
        out_ << " slot_id=" << t.id << " class_index=" << t.index;
      } else if (t.kind == kTraitFunction) {
        out_ << " slot_id=" << t.id << " method_info=" << t.index;
      } else {
        out_ << " slot_id=" << t.id << " type=" << mn(t.index) << " value_index=" << t.value.index;
      }
      out_ << '\n';
      // A metadata index out of range prints as empty brackets.
      for (uint32_t m : t.metadata)
        out_ << "            [" << (m < b_.metadata.size() ? str(b_.metadata[m].name) : "") << "]\n";
    }
  }

  const Block& b_;
  BlockLayout layout_;
  std::ostringstream out_;
};

}  // namespace

// Each call builds a fresh printer, so no output or lookup state carries over between calls.
std::string dumpBlock(const Block& block) { return Dumper(block).run(); }
std::string listBlock(const Block& block) { return Lister(block).run(); }

}  // namespace scriptc
