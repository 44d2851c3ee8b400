/*
 * Parses a compiled block from a byte buffer into a Block, checking it section by section and
 * reporting the first problem as a numbered error with its byte offset. readBlock runs a Parser
 * whose parse() reads the version header and then each section in file order. Every index read is
 * checked against pools or tables already read, so the order of the parse steps matters. Alongside
 * the Block, the Parser builds Type records for classes, class objects, scripts and activations,
 * keyed by name and NsKey. These are used to resolve base classes and to check overrides, slot ids
 * and method ownership. A failed check throws a Failure, which readBlock turns into a ReadError.
 */
#include "scriptc/Reader.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>

namespace scriptc {

// Looks up the message for id and replaces each %1 to %3 with the matching argument; a missing
// argument gives nothing, and an unknown id becomes "Error #id". For example, 1032 with {"7", "4"}
// gives "Cpool index 7 is out of range 4."
std::string errorText(int id, const std::vector<std::string>& args) {
  static const std::map<int, const char*> texts = {
      {1008, "%1 is ambiguous; Found more than one matching binding."},
      {1014, "Class %1 could not be found."},
      {1022, "Type void may only be used as a function return type."},
      {1027, "Method_info %1 exceeds method_count=%2."},
      {1032, "Cpool index %1 is out of range %2."},
      {1033, "Cpool entry %1 is wrong type."},
      {1042, "Not an OBC file.  major_version=%1 minor_version=%2."},
      {1043, "Invalid code_length=%1."},
      {1045, "Unsupported traits kind=%1."},
      {1046, "MethodInfo-%1 referenced before definition."},
      {1053, "Illegal override of %1 in %2."},
      {1057, "%1 can only contain methods."},
      {1059, "ClassInfo-%1 is referenced before definition."},
      {1060, "ClassInfo %1 exceeds class_count=%2."},
      {1067, "Native method %1 has illegal method body."},
      {1071, "Function %1 has already been bound to %2."},
      {1079, "Native methods are not allowed in loaded code."},
      {1080, "Illegal value for namespace."},
      {1103, "Class %1 cannot extend final base class."},
      {1107, "The OBC data is corrupt, attempt to read out of bounds."},
      {1110, "%1 cannot extend %2."},
      {1111, "%1 cannot implement %2."},
      {1121, "Method %1 has a duplicate method body."},
      {1122, "Interface method %1 has illegal method body."},
  };
  auto it = texts.find(id);
  std::string text = it != texts.end() ? it->second : "Error #" + std::to_string(id);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A % that is not followed by a digit from 1 to 3 is copied as it is.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
      size_t a = static_cast<size_t>(text[i + 1] - '1');
      if (a < args.size()) out += args[a];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// Thrown by Parser::fail. The offset is the read position at that moment, counted from the start
// of the data, so it points just past the bytes already consumed.
struct Failure {
  int id;
  std::vector<std::string> args;
  size_t offset;
};

// Namespace identity as the VM sees it: interned kinds compare by kind and
// URI, a private namespace only equals itself (its pool entry).
struct NsKey {
  int kind = -1;  // -1 any namespace; 0 public, 1 protected, 2 internal, 3 private, 4 explicit, 5 static protected
  std::string uri;
  // Pool index of a private namespace, left 0 for every other kind, so two private entries with
  // the same URI still compare unequal.
  uint32_t privateEntry = 0;
  // Compares all three fields in order, which gives the ordering that the std::map keys of name
  // and NsKey need.
  auto operator<=>(const NsKey&) const = default;
};

// What a name is bound to in one Type. The getter and setter fields only mean something for
// kAccessor, where they record which halves have been declared.
struct Binding {
  enum Kind { kNone, kMethod, kVar, kConst, kAccessor } kind = kNone;
  bool getter = false, setter = false;
};

// One class, class object, script global or activation, used for name lookup and override checks.
// bindings holds the names the type declares plus protected names copied from its base, and
// slotCount and methodCount include the base's counts.
struct Type {
  NsKey ns;
  std::string name;
  Type* base = nullptr;
  bool interface = false;
  bool final = false;
  bool external = false;  // defined by another block: nothing is known of it
  bool coreClass = false;
  bool coreFunction = false;
  bool isVoid = false;
  std::optional<NsKey> protectedNs;
  std::map<std::pair<std::string, NsKey>, Binding> bindings;
  uint32_t slotCount = 0;
  uint32_t methodCount = 0;

  // Gives the bare name for the any namespace or for a public namespace with an empty URI, and
  // URI::name otherwise. Used in error texts and in bound method names.
  std::string display() const {
    if (ns.kind == -1 || (ns.kind == 0 && ns.uri.empty())) return name;
    return ns.uri + "::" + name;
  }
};

struct QName {
  NsKey ns;
  std::string name;
};

class Parser {
 public:
  Parser(const uint8_t* data, size_t size, const ReaderOptions& options, Block& out)
      : start_(data), end_(data + size), pos_(data), options_(options), b_(out) {}

  // The first four bytes hold the minor and then the major version, each 16-bit little-endian; for
  // example, bytes 03 00 01 00 give minor 3 and major 1.
  void parse() {
    if (end_ - start_ < 4) fail(1107);
    b_.minor = static_cast<uint16_t>(start_[0] | (start_[1] << 8));
    b_.major = static_cast<uint16_t>(start_[2] | (start_[3] << 8));
    if (b_.major != kMajorVersion || b_.minor != kMinorVersion)
      fail(1042, {std::to_string(b_.major), std::to_string(b_.minor)});
    pos_ = start_ + 4;
    // Later sections index into earlier ones and into the per-method tables, so these calls must
    // stay in this order.
    parseCpool();
    parseMethodInfos();
    parseMetadata();
    parseInstanceInfos();
    parseClassInfos();
    parseScriptInfos();
    parseMethodBodies();
  }

 private:
  [[noreturn]] void fail(int id, std::vector<std::string> args = {}) {
    throw Failure{id, std::move(args), static_cast<size_t>(pos_ - start_)};
  }

  // --- primitives ---
  size_t left() const { return static_cast<size_t>(end_ - pos_); }

  uint8_t u8() {
    if (pos_ >= end_) fail(1107);
    return *pos_++;
  }

  // Reads a variable-length integer of at most five bytes, seven bits per byte, lowest bits first,
  // stopping at the first byte without the high bit. For example, 96 01 gives 0x16 + (1 << 7) =
  // 150. Reading past the end fails in u8.
  uint32_t u32() {
    uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
      uint32_t b = u8();
      result |= (b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    return result;
  }

  // Uses the same encoding, but a value of 2^30 or more is refused as corrupt data.
  uint32_t u30() {
    if (pos_ >= end_) fail(1107);
    uint32_t v = u32();
    if (v >= 0x40000000u) fail(1107);
    return v;
  }

  // Eight bytes, little-endian, copied bit for bit into a double.
  double d64() {
    if (left() < 8) fail(1107);
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t(pos_[i]) << (8 * i);
    pos_ += 8;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // Refuses the count when it, or minimum if that is larger, exceeds the bytes left, since every
  // entry takes at least one byte. With minimum 1, even a count of 0 needs a byte after it.
  uint32_t count(uint32_t minimum = 0) {
    uint32_t n = u30();
    if (std::max(n, minimum) > left()) fail(1107);
    return n;
  }

  // --- bounded index readers ---
  uint32_t stringCount() const { return poolCount(b_.strings); }
  uint32_t nsCount() const { return poolCount(b_.namespaces); }
  uint32_t mnCount() const { return poolCount(b_.multinames); }

  // Index 0 is refused here. Callers that allow an absent string test for 0 first, as
  // optionalString does.
  void checkString(uint32_t index) {
    if (index == 0 || index >= stringCount()) fail(1032, {std::to_string(index), std::to_string(stringCount())});
  }

  uint32_t resolveString() {
    uint32_t i = u30();
    checkString(i);
    return i;
  }

  // Index 0 is allowed and later reads as the any namespace in nsKey.
  uint32_t resolveNamespace() {
    uint32_t i = u30();
    if (i != 0 && i >= nsCount()) fail(1032, {std::to_string(i), std::to_string(nsCount())});
    return i;
  }

  // Converts a pool namespace to the key that types are matched by. Namespace and package kinds
  // both map to public. A missing name gives the URI "undefined", except for a private namespace,
  // which gets an empty URI.
  NsKey nsKey(uint32_t index) const {
    NsKey key;
    const NamespaceEntry* n = poolEntry(b_.namespaces, index);
    if (!n) return key;  // any namespace
    switch (n->kind) {
      case kNsNamespace:
      case kNsPackage: key.kind = 0; break;
      case kNsProtected: key.kind = 1; break;
      case kNsPackageInternal: key.kind = 2; break;
      case kNsPrivate: key.kind = 3; key.privateEntry = index; break;
      case kNsExplicit: key.kind = 4; break;
      case kNsStaticProtected: key.kind = 5; break;
      default: break;
    }
    // Pool index i is stored at position i - 1, since entry 0 is implicit.
    if (n->name) key.uri = b_.strings[n->name - 1];
    else key.uri = n->kind == kNsPrivate ? "" : "undefined";
    return key;
  }

  std::string stringAt(uint32_t index) const {
    const std::string* s = poolEntry(b_.strings, index);
    return s ? *s : std::string();
  }

  bool isQName(uint32_t index) const {
    const MultinameEntry* m = poolEntry(b_.multinames, index);
    return m && (m->kind == kMnQName || m->kind == kMnQNameA);
  }

  // The index must already have been checked by resolveQName, because it is not checked here.
  QName qnameOf(uint32_t index) const {
    const MultinameEntry& m = b_.multinames[index - 1];
    return {nsKey(m.ns), stringAt(m.name)};
  }

  // Requires a nonzero, in-range index whose entry is a QName or QNameA; instance and trait names
  // go through here.
  uint32_t resolveQName() {
    uint32_t i = u30();
    if (i == 0 || i >= mnCount()) fail(1032, {std::to_string(i), std::to_string(mnCount())});
    if (!isQName(i)) fail(1033, {std::to_string(i)});
    return i;
  }

  // Index 0 is allowed and means no type is given. Only the range is checked, not the kind of the
  // entry.
  uint32_t resolveTypeName() {
    uint32_t i = u30();
    if (i != 0 && i >= mnCount()) fail(1032, {std::to_string(i), std::to_string(mnCount())});
    return i;
  }

  // Checks the range, then whether parseMethodInfos counted the method as defined. A native method
  // left out of preparedNatives fails here with 1046.
  uint32_t resolveMethodInfo() {
    uint32_t i = u30();
    if (i >= b_.methods.size()) fail(1027, {std::to_string(i), std::to_string(b_.methods.size())});
    if (!methodDefined_[i]) fail(1046, {std::to_string(i)});
    return i;
  }

  // --- names and types ---
  std::string formatName(uint32_t mnIndex) const {
    // Builds the name used in error texts: * for a missing entry or name, a *:: prefix for the any
    // namespace, and a bare name for kinds other than QName.
    const MultinameEntry* m = poolEntry(b_.multinames, mnIndex);
    if (!m) return "*";
    std::string name = m->name ? stringAt(m->name) : "*";
    if (m->kind == kMnQName || m->kind == kMnQNameA) {
      NsKey ns = nsKey(m->ns);
      if (ns.kind == -1) return "*::" + name;
      if (ns.kind == 0 && ns.uri.empty()) return name;
      return ns.uri + "::" + name;
    }
    return name;
  }

  // Finds the type a multiname names: the block's own types first when the
  // block defines it, else another block's (when allowed).
  Type* lookupType(uint32_t mnIndex) {
    const MultinameEntry* m = poolEntry(b_.multinames, mnIndex);
    if (!m || !m->name) return nullptr;
    // A QName searches its single namespace and a Multiname searches each namespace of its set.
    // Other kinds, and entries without a name, find nothing.
    std::vector<NsKey> spaces;
    if (m->kind == kMnQName) {
      spaces.push_back(nsKey(m->ns));
    } else if (m->kind == kMnMultiname) {
      if (const auto* set = poolEntry(b_.nssets, m->nsset))
        for (uint32_t n : *set) spaces.push_back(nsKey(n));
    } else {
      return nullptr;
    }
    const std::string name = stringAt(m->name);
    Type* found = nullptr;
    for (const NsKey& ns : spaces) {
      Type* t = nullptr;
      // void in any public namespace resolves to the reader's void type, whatever the URI.
      if (ns.kind == 0 && name == "void") {
        t = &voidType_;
      } else {
        auto it = named_.find({name, ns});
        if (it != named_.end()) t = it->second;
      }
      // Two namespaces resolving to different types is ambiguous; finding the same type twice is
      // not.
      if (t && found && t != found) fail(1008, {formatName(mnIndex)});
      if (t) found = t;
    }
    // A placeholder is made only when nothing matched, externalTypes is set and there was at least
    // one namespace. It uses the first namespace and is cached in external_, so the same name
    // returns the same Type every time.
    if (found || !options_.externalTypes || spaces.empty()) return found;
    // Another block's type.
    auto key = std::make_pair(name, spaces.front());
    auto it = external_.find(key);
    if (it != external_.end()) return it->second.get();
    auto t = std::make_unique<Type>();
    t->ns = spaces.front();
    t->name = name;
    t->external = true;
    t->coreClass = t->ns.kind == 0 && name == "Class";
    t->coreFunction = t->ns.kind == 0 && name == "Function";
    Type* raw = t.get();
    external_.emplace(key, std::move(t));
    return raw;
  }

  // Works like lookupType, but a miss fails with 1014 and void fails with 1022, since only a
  // return type may be void.
  Type* requireType(uint32_t mnIndex) {
    Type* t = lookupType(mnIndex);
    if (!t) fail(1014, {formatName(mnIndex)});
    if (t->isVoid) fail(1022);
    return t;
  }

  // The binding of a name visible in a type and its bases.
  Binding findBinding(const Type* t, const std::string& name, const NsKey& ns) const {
    // Walks from t up the base chain and returns the nearest match. No match, or a null t, gives a
    // kNone binding.
    for (; t; t = t->base) {
      auto it = t->bindings.find({name, ns});
      if (it != t->bindings.end()) return it->second;
    }
    return {};
  }

  // The owner set here is what the 1071 and 1107 checks test to reject a method that is bound
  // twice.
  void bindMethod(uint32_t method, Type* type, const std::string& name) {
    methodOwner_[method] = type;
    methodName_[method] = name;
  }

  // Returns the bound display name if there is one, else the method's own name string, else
  // "MethodInfo-" with the method number.
  std::string methodName(uint32_t method) const {
    if (!methodName_[method].empty()) return methodName_[method];
    uint32_t n = b_.methods[method].name;
    return n ? stringAt(n) : "MethodInfo-" + std::to_string(method);
  }

  // --- sections ---
  void parseCpool() {
    // Each pool count includes the implicit entry 0, so a count n stores n - 1 entries, and a
    // count of 0 or 1 stores none.
    uint32_t n = count();
    for (uint32_t i = 1; i < n; ++i) b_.ints.push_back(static_cast<int32_t>(u32()));
    n = count();
    for (uint32_t i = 1; i < n; ++i) b_.uints.push_back(u32());
    n = count();
    for (uint32_t i = 1; i < n; ++i) b_.doubles.push_back(d64());
    n = count();
    for (uint32_t i = 1; i < n; ++i) {
      uint32_t len = u30();
      // A string reaching to or past the last byte is refused, so at least one byte remains after
      // it.
      if (len >= left()) fail(1107);
      b_.strings.emplace_back(reinterpret_cast<const char*>(pos_), len);
      pos_ += len;
    }
    n = count();
    for (uint32_t i = 1; i < n; ++i) {
      uint8_t kind = u8();
      switch (kind) {
        // Only these seven namespace kinds are accepted, and their name may be 0.
        case kNsPrivate: case kNsNamespace: case kNsPackage: case kNsPackageInternal:
        case kNsProtected: case kNsExplicit: case kNsStaticProtected:
          break;
        default:
          fail(1033, {std::to_string(i)});
      }
      uint32_t name = u30();
      if (name != 0) checkString(name);
      b_.namespaces.push_back({kind, name});
    }
    n = count();
    for (uint32_t i = 1; i < n; ++i) {
      // A namespace set may be empty, but each member must be a real namespace index, never 0.
      uint32_t size = u30();
      if (size > left()) fail(1107);
      std::vector<uint32_t> set;
      for (uint32_t k = 0; k < size; ++k) {
        uint32_t ns = u30();
        if (ns == 0) fail(1080);
        if (ns >= nsCount()) fail(1032, {std::to_string(ns), std::to_string(nsCount())});
        set.push_back(ns);
      }
      b_.nssets.push_back(std::move(set));
    }
    n = count();
    for (uint32_t i = 1; i < n; ++i) {
      // The operands that follow depend on the kind and match the writer's multiname(). Unknown
      // kinds fail with 1033.
      MultinameEntry m;
      m.kind = u8();
      switch (m.kind) {
        case kMnQName:
        case kMnQNameA:
          m.ns = resolveNamespace();
          m.name = optionalString();
          break;
        case kMnMultiname:
        case kMnMultinameA:
          m.name = optionalString();
          m.nsset = nsSetIndex();
          break;
        case kMnRTQName:
        case kMnRTQNameA:
          m.name = optionalString();
          break;
        case kMnRTQNameL:
        case kMnRTQNameLA:
          break;
        case kMnMultinameL:
        case kMnMultinameLA:
          m.nsset = nsSetIndex();
          break;
        default:
          fail(1033, {std::to_string(i)});
      }
      b_.multinames.push_back(m);
    }
  }

  uint32_t optionalString() {
    uint32_t i = u30();
    if (i != 0) checkString(i);
    return i;
  }

  // A set index must be nonzero and within the namespace set pool.
  uint32_t nsSetIndex() {
    uint32_t i = u30();
    uint32_t setCount = poolCount(b_.nssets);
    if (i == 0 || i >= setCount) fail(1032, {std::to_string(i), std::to_string(setCount)});
    return i;
  }

  // The per-method tables are sized to the count first, because traits, records and bodies later
  // index them by method number.
  void parseMethodInfos() {
    uint32_t n = count(1);
    std::set<uint32_t> prepared;
    if (options_.preparedNatives) prepared.insert(options_.preparedNatives->begin(), options_.preparedNatives->end());
    methodDefined_.assign(n, false);
    methodOwner_.assign(n, nullptr);
    methodName_.assign(n, std::string());
    hasBody_.assign(n, false);
    for (uint32_t i = 0; i < n; ++i) {
      MethodInfo m;
      uint32_t params = u30();
      m.returnType = resolveTypeName();
      for (uint32_t p = 0; p < params; ++p) m.paramTypes.push_back(resolveTypeName());
      m.name = u30();
      m.flags = u8();
      if (m.flags & kNative) {
        if (!options_.allowNatives) fail(1079);
        // A native method needs allowNatives. When preparedNatives is given, only the listed
        // method numbers count as defined.
        methodDefined_[i] = !options_.preparedNatives || prepared.count(i) != 0;
      } else {
        // Only a non-native method's name is checked against the string pool.
        if (m.name != 0) checkString(m.name);
        methodDefined_[i] = true;
      }
      if (m.flags & kHasOptional) {
        uint32_t optional = u30();
        // There may be no more optional values than parameters; the value indices and kinds are
        // stored as read.
        if (optional > params) fail(1107);
        for (uint32_t k = 0; k < optional; ++k) {
          ValueRef v;
          v.index = u30();
          v.kind = u8();
          m.optionals.push_back(v);
        }
      }
      if (m.flags & kHasParamNames)
        for (uint32_t p = 0; p < params; ++p) m.paramNames.push_back(u30());
      b_.methods.push_back(std::move(m));
    }
  }

  // Only each entry's name is checked; item keys and values are stored as read.
  void parseMetadata() {
    uint32_t n = count();
    for (uint32_t i = 0; i < n; ++i) {
      MetadataInfo md;
      md.name = resolveString();
      uint32_t items = u30();
      for (uint32_t k = 0; k < items; ++k) {
        uint32_t key = u30();
        uint32_t value = u30();
        md.items.emplace_back(key, value);
      }
      b_.metadata.push_back(std::move(md));
    }
  }

  // Reads one instance record per class. classCount_ is reused by parseClassInfos, which reads no
  // count of its own.
  void parseInstanceInfos() {
    uint32_t n = count();
    classCount_ = n;
    for (uint32_t i = 0; i < n; ++i) {
      InstanceInfo in;
      in.name = resolveQName();
      QName qn = qnameOf(in.name);
      auto type = std::make_unique<Type>();
      type->ns = qn.ns;
      type->name = qn.name;
      in.super = u30();
      if (in.super != 0) {
        if (in.super >= mnCount()) fail(1032, {std::to_string(in.super), std::to_string(mnCount())});
        // The base is resolved before this class is registered in named_. So only classes defined
        // earlier in this block, or another block's types when externalTypes is set, can be
        // extended.
        Type* base = requireType(in.super);
        // Final classes, Class, and Function (unless allowFunctionSubclass is set) cannot be
        // extended.
        if (base->final || base->coreClass || (base->coreFunction && !options_.allowFunctionSubclass))
          fail(1103, {type->display()});
        if (base->interface) fail(1110, {type->display(), base->display()});
        type->base = base;
      }
      in.flags = u8();
      type->final = in.flags & kClassFinal;
      type->interface = in.flags & kClassInterface;
      if (in.flags & kClassProtectedNs) {
        in.protectedNs = resolveNamespace();
        // A protectedns flag with namespace 0 leaves the type without a protected namespace.
        if (in.protectedNs) type->protectedNs = nsKey(in.protectedNs);
      }
      uint32_t interfaces = u30();
      for (uint32_t k = 0; k < interfaces; ++k) {
        uint32_t iface = resolveTypeName();
        Type* t = requireType(iface);
        // A type from another block has nothing known of it, so it is accepted as an interface.
        if (!t->external && !t->interface) fail(1111, {type->display(), t->display()});
        in.interfaces.push_back(iface);
      }
      in.iinit = resolveMethodInfo();
      in.traits = parseTraits(*type, false);
      // An interface may declare no slots and may have no base.
      if (type->interface) {
        if (type->slotCount > 0) fail(1057, {type->display()});
        if (type->base) fail(1110, {type->display(), type->base->display()});
      }
      // The initialiser is checked after the traits, so a trait that already bound the same method
      // also fails here.
      if (methodOwner_[in.iinit])
        fail(1071, {methodName(in.iinit), methodOwner_[in.iinit]->display()});
      bindMethod(in.iinit, type.get(), type->display() + "$iinit");
      Type* raw = type.get();
      instanceTypes_.push_back(std::move(type));
      auto key = std::make_pair(raw->name, raw->ns);
      // The first definition of a name wins. If a placeholder for another block's type with this
      // name was made earlier, the class is kept but not registered, and lookups keep returning
      // the placeholder.
      if (!named_.count(key) && !external_.count(key)) named_.emplace(key, raw);
      b_.instances.push_back(std::move(in));
    }
  }

  // Each class object type is named after its instance with a trailing $, is based on the core
  // Class type and shares the instance's protected namespace.
  void parseClassInfos() {
    for (uint32_t i = 0; i < classCount_; ++i) {
      ClassInfo c;
      c.cinit = resolveMethodInfo();
      const Type& instance = *instanceTypes_[i];
      auto type = std::make_unique<Type>();
      type->ns = instance.ns;
      type->name = instance.name + "$";
      type->base = &coreClass_;
      type->protectedNs = instance.protectedNs;
      c.traits = parseTraits(*type, false);
      if (methodOwner_[c.cinit]) fail(1071, {methodName(c.cinit), methodOwner_[c.cinit]->display()});
      bindMethod(c.cinit, type.get(), instance.display() + "$cinit");
      classTypes_.push_back(std::move(type));
      b_.classes.push_back(std::move(c));
    }
  }

  // Each script gets its own global type based on Object, so names declared by different scripts
  // are checked separately.
  void parseScriptInfos() {
    uint32_t n = u30();
    if (n != 0 && n > left()) fail(1107);
    for (uint32_t i = 0; i < n; ++i) {
      ScriptInfo s;
      s.init = resolveMethodInfo();
      if (methodOwner_[s.init]) fail(1071, {methodName(s.init), methodOwner_[s.init]->display()});
      auto type = std::make_unique<Type>();
      type->ns.kind = 0;
      type->name = "global";
      type->base = &coreObject_;
      s.traits = parseTraits(*type, true);
      bindMethod(s.init, type.get(), "global$init");
      otherTypes_.push_back(std::move(type));
      b_.scripts.push_back(std::move(s));
    }
  }

  void parseMethodBodies() {
    uint32_t n = u30();
    for (uint32_t i = 0; i < n; ++i) {
      MethodBody body;
      body.method = resolveMethodInfo();
      const MethodInfo& m = b_.methods[body.method];
      body.maxStack = u30();
      body.localCount = u30();
      // Locals must cover the parameters plus one; for example, two parameters need a local count
      // of 3 or more.
      if (body.localCount < m.paramTypes.size() + 1) fail(1107);
      body.initScopeDepth = u30();
      body.maxScopeDepth = u30();
      uint32_t length = u30();
      // Code may not be empty and must end before the last byte, which leaves room for the
      // exception count.
      if (length == 0) fail(1043, {"0"});
      if (length >= left()) fail(1107);
      body.code.assign(pos_, pos_ + length);
      pos_ += length;
      uint32_t exceptions = u30();
      for (uint32_t k = 0; k < exceptions; ++k) {
        ExceptionInfo e;
        e.from = u30();
        e.to = u30();
        e.target = u30();
        e.type = resolveTypeName();
        e.varName = u30();
        // Only the variable name index is range checked here; from, to and target are stored as
        // read.
        if (e.varName != 0 && e.varName >= mnCount())
          fail(1032, {std::to_string(e.varName), std::to_string(mnCount())});
        body.exceptions.push_back(e);
      }
      if (m.flags & kNative) fail(1067, {methodName(body.method)});
      // Methods bound to an interface, its initialiser included, never run.
      if (methodOwner_[body.method] && methodOwner_[body.method]->interface) fail(1122, {methodName(body.method)});
      // Each method may have at most one body.
      if (hasBody_[body.method]) fail(1121, {methodName(body.method)});
      hasBody_[body.method] = true;
      // The trait count is read ahead. If the method needs an activation or declares traits, the
      // position moves back and the traits are parsed into an activation type named after the
      // method. Otherwise the zero count has been consumed and the body keeps no traits.
      const uint8_t* traitsAt = pos_;
      uint32_t traitCount = u30();
      if ((m.flags & kNeedActivation) || traitCount > 0) {
        pos_ = traitsAt;
        auto type = std::make_unique<Type>();
        type->ns.kind = 0;
        type->name = methodName(body.method);
        body.traits = parseTraits(*type, false);
        otherTypes_.push_back(std::move(type));
      }
      b_.bodies.push_back(std::move(body));
    }
  }

  // Reads a trait list into type's bindings, slot count and method count, checking each trait
  // against the bindings visible through type's base.
  std::vector<Trait> parseTraits(Type& type, bool script) {
    std::vector<Trait> traits;
    uint32_t n = u30();
    const Type* base = type.base;
    // When both the type and its base have a protected namespace, the base's protected names are
    // copied under the type's own protected namespace. This lets names declared in the new
    // namespace see them.
    if (base && base->protectedNs && type.protectedNs) {
      for (const auto& [key, binding] : base->bindings)
        if (key.second == *base->protectedNs) type.bindings[{key.first, *type.protectedNs}] = binding;
    }
    // Slot and method counts continue from the base, and baseSlots is the first slot number this
    // type may use.
    type.slotCount = base ? base->slotCount : 0;
    type.methodCount = base ? base->methodCount : 0;
    const uint32_t baseSlots = type.slotCount;
    for (uint32_t i = 0; i < n; ++i) {
      Trait t;
      t.name = resolveQName();
      QName qn = qnameOf(t.name);
      uint8_t kindByte = u8();
      t.kind = kindByte & 0x0F;
      t.attrs = kindByte >> 4;
      if (t.kind > kTraitConst) fail(1045, {std::to_string(t.kind)});
      const std::string display = qn.ns.kind == 0 && qn.ns.uri.empty() ? qn.name : qn.ns.uri + "::" + qn.name;
      switch (t.kind) {
        case kTraitMethod:
        case kTraitGetter:
        case kTraitSetter: {
          t.id = u30();
          t.index = resolveMethodInfo();
          // A method may be bound by only one trait or record.
          if (methodOwner_[t.index]) fail(1107);
          const char* sep = t.kind == kTraitMethod ? "/" : t.kind == kTraitGetter ? "/get " : "/set ";
          bindMethod(t.index, &type, type.display() + sep + display);
          // The binding this trait would override, seen from the base.
          NsKey lookupNs = qn.ns;
          // A name in this type's protected namespace is looked up in the base under the base's
          // protected namespace.
          if (type.protectedNs && base && base->protectedNs && qn.ns == *type.protectedNs)
            lookupNs = *base->protectedNs;
          Binding existing = findBinding(base, qn.name, lookupNs);
          const bool override = t.attrs & kAttrOverride;
          auto illegal = [&] { fail(1053, {display, type.display()}); };
          if (t.kind == kTraitMethod) {
            // A method needs override exactly when the base binds the name, and that binding must
            // then be a method. Only a method without override adds to methodCount.
            if (override ? existing.kind != Binding::kMethod : existing.kind != Binding::kNone) illegal();
            if (!override) ++type.methodCount;
            type.bindings[{qn.name, qn.ns}] = Binding{Binding::kMethod};
          } else {
            const bool getter = t.kind == kTraitGetter;
            // half is true when the inherited accessor already has the half this trait declares.
            // Override requires that. Without override, the name must be unbound or bound to an
            // accessor still missing this half.
            const bool half = existing.kind == Binding::kAccessor && (getter ? existing.getter : existing.setter);
            if (override && !half) illegal();
            if (!override && existing.kind != Binding::kNone && !(existing.kind == Binding::kAccessor && !half))
              illegal();
            // A binding this type already made for the name must be an accessor, so a getter and a
            // setter merge into one binding. For example, a getter and then a setter for x each
            // add one to methodCount.
            auto own = type.bindings.find({qn.name, qn.ns});
            if (own != type.bindings.end() && own->second.kind != Binding::kAccessor) fail(1107);
            Binding pair = own != type.bindings.end() ? own->second : existing;
            if (pair.kind != Binding::kAccessor) pair = Binding{Binding::kAccessor};
            bool& slot = getter ? pair.getter : pair.setter;
            if (!slot) ++type.methodCount;
            slot = true;
            type.bindings[{qn.name, qn.ns}] = pair;
          }
          break;
        }
        default: {
          t.id = u30();
          uint32_t slot;
          if (t.id != 0) {
            // A nonzero id is a one-based slot number and raises slotCount to at least that
            // number; id 0 takes the next free slot. For example, with a base of 2 slots, id 0
            // gives slot 2 and slotCount 3, while id 1 gives slot 0 and fails with 1053.
            slot = t.id - 1;
            type.slotCount = std::max(type.slotCount, t.id);
          } else {
            slot = type.slotCount++;
          }
          if (slot < baseSlots) fail(1053, {display, type.display()});
          // A slot, const, class or function trait may not reuse a name this type has already
          // bound.
          if (type.bindings.count({qn.name, qn.ns})) fail(1107);
          if (t.kind == kTraitClass) {
            t.index = u30();
            // The class index must be within the class count and already parsed, which during
            // parseInstanceInfos means a class before the current one.
            if (t.index >= classCount_) fail(1060, {std::to_string(t.index), std::to_string(classCount_)});
            if (t.index >= instanceTypes_.size()) fail(1059, {std::to_string(t.index)});
            type.bindings[{qn.name, qn.ns}] = Binding{Binding::kConst};
          } else if (t.kind == kTraitFunction) {
            t.index = resolveMethodInfo();
            // A function that has no owner yet is bound to the shared Function type and keeps its
            // own name.
            if (!methodOwner_[t.index]) bindMethod(t.index, &functionType_, methodName(t.index));
            type.bindings[{qn.name, qn.ns}] = Binding{Binding::kVar};
          } else {
            t.index = resolveTypeName();
            t.value.index = u30();
            // The value kind byte is present only when the value index is nonzero.
            if (t.value.index) t.value.kind = u8();
            type.bindings[{qn.name, qn.ns}] = Binding{t.kind == kTraitConst ? Binding::kConst : Binding::kVar};
          }
          break;
        }
      }
      (void)script;
      if (t.attrs & kAttrMetadata) {
        uint32_t m = u30();
        for (uint32_t k = 0; k < m; ++k) {
          uint32_t index = u30();
          // An index beyond the metadata table is refused as corrupt data.
          if (index >= b_.metadata.size()) fail(1107);
          t.metadata.push_back(index);
        }
      }
      traits.push_back(std::move(t));
    }
    return traits;
  }

  const uint8_t* start_;
  const uint8_t* end_;
  const uint8_t* pos_;
  const ReaderOptions& options_;
  Block& b_;

  // Indexed by method number and sized in parseMethodInfos. They hold whether a method may be
  // referenced, its owning type, its display name, and whether a body has been read.
  std::vector<bool> methodDefined_;
  std::vector<Type*> methodOwner_;
  std::vector<std::string> methodName_;
  std::vector<bool> hasBody_;
  // Read in parseInstanceInfos; it bounds class indices in traits and sets how many records
  // parseClassInfos reads.
  uint32_t classCount_ = 0;
  std::vector<std::unique_ptr<Type>> instanceTypes_, classTypes_, otherTypes_;
  // named_ maps name and namespace to the types this block defines; external_ owns the
  // placeholders for other blocks' types.
  std::map<std::pair<std::string, NsKey>, Type*> named_;
  std::map<std::pair<std::string, NsKey>, std::unique_ptr<Type>> external_;
  // Types the reader stands in for: the void type and the core's types a
  // block's classes, scripts and functions are based on.
  static Type coreType(const char* name, bool external, bool final) {
    Type t;
    t.ns.kind = 0;
    t.name = name;
    t.external = external;
    t.final = final;
    // isVoid follows from external being false, which among the four core types holds only for
    // void.
    t.isVoid = !external;
    t.coreClass = std::string_view(name) == "Class";
    return t;
  }
  Type voidType_ = coreType("void", false, true);
  Type coreClass_ = coreType("Class", true, false);
  Type coreObject_ = coreType("Object", true, false);
  Type functionType_ = coreType("Function", true, true);
};

}  // namespace

// Resets out, then parses. On failure it returns false and, when error is given, fills in the id,
// the formatted message and the byte offset. out keeps whatever was read before the failure.
bool readBlock(const uint8_t* data, size_t size, Block& out, ReadError* error, const ReaderOptions& options) {
  out = Block{};
  Parser parser(data, size, options, out);
  try {
    parser.parse();
  } catch (const Failure& f) {
    if (error) {
      error->id = f.id;
      error->message = errorText(f.id, f.args);
      error->offset = f.offset;
    }
    return false;
  }
  return true;
}

}  // namespace scriptc
