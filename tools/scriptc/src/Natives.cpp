#include "scriptc/Natives.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace scriptc {
namespace {

std::vector<std::string> splitWords(std::string_view line, std::string* error) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '#') break;
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    if (line[i] == '"') {
      size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) {
        if (error) *error = "unterminated string";
        return {};
      }
      words.emplace_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool parseNumber(const std::string& text, int64_t lo, int64_t hi, int64_t& out) {
  char* end;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

std::string stringAt(const Block& b, uint32_t index) {
  const std::string* s = poolEntry(b.strings, index);
  return s ? *s : std::string();
}

// "name" in the public namespace, else "uri::name".
std::string qualified(const Block& b, uint32_t mnIndex) {
  const MultinameEntry* m = poolEntry(b.multinames, mnIndex);
  if (!m) return "*";
  std::string name = stringAt(b, m->name);
  const NamespaceEntry* n = poolEntry(b.namespaces, m->ns);
  if (!n || ((n->kind == kNsPackage || n->kind == kNsNamespace) && stringAt(b, n->name).empty())) return name;
  return stringAt(b, n->name) + "::" + name;
}

std::string identifier(const std::string& text) {
  std::string id;
  for (char c : text) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id = "_" + id;
  return id;
}

// Gives each text a distinct identifier (later ones get their index added).
std::vector<std::string> identifiers(const std::vector<std::pair<uint32_t, std::string>>& items) {
  std::vector<std::string> ids;
  std::set<std::string> used;
  for (const auto& [index, text] : items) {
    std::string id = identifier(text);
    if (!used.insert(id).second) {
      id += "_" + std::to_string(index);
      used.insert(id);
    }
    ids.push_back(id);
  }
  return ids;
}

std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Owner of each native method: the class it belongs to (instance or static
// side) or the script.
struct Owner {
  enum Kind { kNone, kClass, kScript } kind = kNone;
  uint32_t index = 0;
  bool isStatic = false;  // a member of the class object
};

bool isIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// The C++ prototype of native handlers, from the declared types.
class Prototypes {
 public:
  Prototypes(const Block& b, const NativeManifest& m) : b_(b) {
    for (const auto& [name, cpp] : m.types) types_[name] = cpp;
  }

  // "RET (PARAMS)" of the handler of `method` bound by `record`.
  std::string of(uint32_t method, const Owner& owner, const NativeManifest::NativeEntry& record) {
    const MethodInfo& mi = b_.methods[method];
    std::vector<std::string> params{receiver(owner)};
    if (record.kind == 2 || record.kind == 5) params.push_back("int32_t extra");
    std::string ret;
    if (record.kind == 4 || record.kind == 5) {
      ret = typeName(mi.returnType) == "Number" ? "double" : "ovmplus::Atom";
      params.push_back("const ovmplus::Atom* args");
      params.push_back("int32_t argc");
    } else {
      ret = cppType(typeName(mi.returnType), true);
      for (uint32_t t : mi.paramTypes) params.push_back(cppType(typeName(t), false));
      if ((mi.flags & kNeedRest) || (record.flags & 0x4)) {
        params.push_back("const ovmplus::Atom* rest");
        params.push_back("uint32_t restCount");
      }
    }
    std::string out = ret + " (";
    for (size_t i = 0; i < params.size(); ++i) out += (i ? ", " : "") + params[i];
    return out + ")";
  }

  // The C++ classes the prototypes name, for forward declarations.
  const std::set<std::string>& classes() const { return used_; }

 private:
  std::string typeName(uint32_t mn) const { return mn ? qualified(b_, mn) : "*"; }
  std::string mapped(const std::string& name, const std::string& fallback) {
    auto it = types_.find(name);
    if (it == types_.end()) return fallback;
    used_.insert(it->second);
    return it->second + "*";
  }
  std::string cppType(const std::string& t, bool isReturn) {
    if (t == "*" || t == "Object") return "ovmplus::Atom";
    if (t == "void") return isReturn ? "void" : "ovmplus::Atom";
    if (t == "int") return "int32_t";
    if (t == "uint") return "uint32_t";
    if (t == "Number") return "double";
    if (t == "Boolean") return "uint8_t";
    if (t == "String") return "ovmplus::String*";
    if (t == "Namespace") return "ovmplus::Namespace*";
    return mapped(t, "ovmplus::ScriptObject*");
  }
  std::string receiver(const Owner& owner) {
    if (owner.kind == Owner::kScript) return mapped("global", "ovmplus::ScriptObject*") + " self";
    std::string cls = className(b_, owner.index);
    if (owner.isStatic) return mapped(cls + "$", "ovmplus::ClassClosure*") + " self";
    if (cls == "Object" || cls == "int" || cls == "uint" || cls == "Number" || cls == "Boolean") return "ovmplus::Atom self";
    return cppType(cls, false) + " self";
  }

  const Block& b_;
  std::map<std::string, std::string> types_;
  std::set<std::string> used_;
};

// "namespace a::b { class C; }" for "a::b::C".
std::string forwardDeclaration(const std::string& cpp) {
  size_t sep = cpp.rfind("::");
  if (sep == std::string::npos) return "class " + cpp + ";\n";
  return "namespace " + cpp.substr(0, sep) + " { class " + cpp.substr(sep + 2) + "; }\n";
}

}  // namespace

bool parseManifest(std::string_view text, NativeManifest& out, std::string* error) {
  out = NativeManifest{};
  int lineNo = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    std::string why;
    std::vector<std::string> w = splitWords(line, &why);
    auto fail = [&](const std::string& message) {
      if (error) *error = "manifest line " + std::to_string(lineNo) + ": " + message;
      return false;
    };
    if (!why.empty()) return fail(why);
    if (w.empty()) continue;
    // Keyword/value pairs after a fixed head.
    auto options = [&](size_t from, std::map<std::string, std::string>& opts) {
      for (size_t i = from; i < w.size(); i += 2) {
        if (i + 1 >= w.size()) return false;
        opts[w[i]] = w[i + 1];
      }
      return true;
    };
    std::map<std::string, std::string> o;
    if (w[0] == "library" && w.size() == 2) {
      out.library = w[1];
    } else if (w[0] == "namespace" && w.size() == 2) {
      out.cppNamespace = w[1];
    } else if (w[0] == "include" && w.size() == 2) {
      out.includes.push_back(w[1]);
    } else if (w[0] == "class" && w.size() >= 2 && options(2, o)) {
      if (!o.count("create") || !o.count("size") || !o.count("instance") || o.size() != 3)
        return fail("class needs create, size and instance");
      out.classes.push_back({w[1], o["create"], o["size"], o["instance"]});
    } else if (w[0] == "script" && w.size() >= 2 && options(2, o)) {
      int64_t index;
      if (!parseNumber(w[1], 0, 0x3FFFFFFF, index)) return fail("bad script index");
      if (!o.count("create") || !o.count("size") || o.size() != 2) return fail("script needs create and size");
      out.scripts.push_back({static_cast<uint32_t>(index), o["create"], o["size"]});
    } else if (w[0] == "type" && w.size() == 3) {
      for (const auto& t : out.types)
        if (t.first == w[1]) return fail("type " + w[1] + " is given twice");
      out.types.emplace_back(w[1], w[2]);
    } else if (w[0] == "native" && w.size() >= 2 && options(2, o)) {
      NativeManifest::NativeEntry n;
      n.key = w[1];
      int64_t v;
      for (const auto& [key, value] : o) {
        if (key == "kind") {
          if (!parseNumber(value, 1, 5, v) || v == 3) return fail("kind must be 1, 2, 4 or 5");
          n.kind = static_cast<int32_t>(v);
        } else if (key == "handler") {
          n.handler = value;
        } else if (key == "extra") {
          if (!parseNumber(value, INT32_MIN, INT32_MAX, v)) return fail("bad extra value");
          n.extra = static_cast<int32_t>(v);
        } else if (key == "flags") {
          if (!parseNumber(value, 0, 0xFFFFFFFFll, v)) return fail("bad flags");
          n.flags = static_cast<uint32_t>(v);
        } else {
          return fail("unknown native field " + key);
        }
      }
      if (n.handler.empty()) return fail("native needs a handler");
      out.natives.push_back(std::move(n));
    } else {
      return fail("cannot read '" + std::string(line) + "'");
    }
  }
  if (out.library.empty()) {
    if (error) *error = "manifest names no library";
    return false;
  }
  return true;
}

std::string className(const Block& block, uint32_t classIndex) {
  return classIndex < block.instances.size() ? qualified(block, block.instances[classIndex].name) : std::string();
}

namespace {

void collectKeys(const Block& b, std::map<uint32_t, std::string>& keys, std::map<uint32_t, Owner>& owners) {
  auto isNative = [&](uint32_t m) { return m < b.methods.size() && (b.methods[m].flags & kNative); };
  auto add = [&](uint32_t m, std::string key, Owner owner) {
    if (isNative(m) && !keys.count(m)) {
      keys[m] = std::move(key);
      owners[m] = owner;
    }
  };
  auto traits = [&](const std::vector<Trait>& traits, const std::string& prefix, Owner owner) {
    for (const Trait& t : traits) {
      if (t.kind != kTraitMethod && t.kind != kTraitGetter && t.kind != kTraitSetter && t.kind != kTraitFunction)
        continue;
      std::string key = prefix + "/" + qualified(b, t.name);
      if (t.kind == kTraitGetter) key += "/get";
      if (t.kind == kTraitSetter) key += "/set";
      add(t.index, key, owner);
    }
  };
  for (uint32_t i = 0; i < b.instances.size(); ++i) {
    std::string name = className(b, i);
    Owner owner{Owner::kClass, i};
    Owner classObject{Owner::kClass, i, true};
    add(b.instances[i].iinit, name + "$iinit", owner);
    traits(b.instances[i].traits, name, owner);
    if (i < b.classes.size()) {
      add(b.classes[i].cinit, name + "$cinit", classObject);
      traits(b.classes[i].traits, name + "$", classObject);
    }
  }
  for (uint32_t i = 0; i < b.scripts.size(); ++i) {
    Owner owner{Owner::kScript, i};
    add(b.scripts[i].init, "global$init", owner);
    traits(b.scripts[i].traits, "global", owner);
  }
  for (uint32_t m = 0; m < b.methods.size(); ++m) add(m, "MethodInfo-" + std::to_string(m), Owner{});
}

}  // namespace

std::vector<std::pair<uint32_t, std::string>> nativeMethodKeys(const Block& block) {
  std::map<uint32_t, std::string> keys;
  std::map<uint32_t, Owner> owners;
  collectKeys(block, keys, owners);
  return {keys.begin(), keys.end()};
}

bool emitNativeTables(const Block& b, const std::vector<uint8_t>& bytes, const NativeManifest& manifest,
                      const std::string& headerInclude, GeneratedTables& out, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  std::map<uint32_t, std::string> keys;
  std::map<uint32_t, Owner> owners;
  collectKeys(b, keys, owners);

  std::map<std::string, const NativeManifest::NativeEntry*> byKey;
  for (const auto& n : manifest.natives)
    if (!byKey.emplace(n.key, &n).second) return fail("native " + n.key + " is listed twice");
  std::map<std::string, uint32_t> classByName;
  for (uint32_t i = 0; i < b.instances.size(); ++i) classByName.emplace(className(b, i), i);

  // Classes and scripts of the manifest, by index.
  std::map<uint32_t, const NativeManifest::ClassEntry*> classes;
  for (const auto& c : manifest.classes) {
    auto it = classByName.find(c.name);
    if (it == classByName.end()) return fail("class " + c.name + " is not in the block");
    if (!classes.emplace(it->second, &c).second) return fail("class " + c.name + " is listed twice");
  }
  std::map<uint32_t, const NativeManifest::ScriptEntry*> scripts;
  for (const auto& s : manifest.scripts) {
    if (s.index >= b.scripts.size()) return fail("script " + std::to_string(s.index) + " is not in the block");
    if (!scripts.emplace(s.index, &s).second) return fail("script " + std::to_string(s.index) + " is listed twice");
  }

  // Every native method has its entry, and every entry a native method.
  std::map<uint32_t, std::vector<std::pair<uint32_t, const NativeManifest::NativeEntry*>>> classMethods, scriptMethods;
  std::set<std::string> used;
  uint32_t nativeCount = 0;
  for (const auto& [method, key] : keys) {
    auto it = byKey.find(key);
    if (it == byKey.end()) return fail("native method " + key + " (method " + std::to_string(method) + ") has no handler");
    used.insert(key);
    nativeCount = std::max(nativeCount, method + 1);
    const Owner& owner = owners[method];
    if (owner.kind == Owner::kClass) {
      if (!classes.count(owner.index)) return fail("native method " + key + " needs a class entry for " + className(b, owner.index));
      classMethods[owner.index].emplace_back(method, it->second);
    } else if (owner.kind == Owner::kScript) {
      if (!scripts.count(owner.index)) return fail("native method " + key + " needs a script entry");
      scriptMethods[owner.index].emplace_back(method, it->second);
    } else {
      return fail("native method " + key + " is bound to no class or script");
    }
  }
  for (const auto& n : manifest.natives)
    if (!used.count(n.key)) return fail("native " + n.key + " is not a native method of the block");

  // One prototype per handler; a handler shared by several methods must fit all of them.
  Prototypes protos(b, manifest);
  std::map<std::string, std::string> handlerProto;
  std::map<std::string, std::vector<std::string>> handlerKeys;
  for (const auto& [method, key] : keys) {
    const NativeManifest::NativeEntry& n = *byKey.at(key);
    if (!isIdentifier(n.handler)) return fail("handler " + n.handler + " of " + key + " is not an identifier");
    std::string p = protos.of(method, owners[method], n);
    auto [it, fresh] = handlerProto.emplace(n.handler, p);
    if (!fresh && it->second != p)
      return fail("handler " + n.handler + " serves " + key + " as " + p + " and " + handlerKeys[n.handler][0] +
                  " as " + it->second);
    handlerKeys[n.handler].push_back(key);
  }

  const std::string& lib = manifest.library;
  std::vector<std::pair<uint32_t, std::string>> classNames;
  for (uint32_t i = 0; i < b.instances.size(); ++i) {
    const MultinameEntry* m = poolEntry(b.multinames, b.instances[i].name);
    classNames.emplace_back(i, m ? stringAt(b, m->name) : std::string());
  }
  std::vector<std::pair<uint32_t, std::string>> methodNames(keys.begin(), keys.end());
  std::vector<std::string> classIds = identifiers(classNames);
  std::vector<std::string> methodIds = identifiers(methodNames);

  std::ostringstream h;
  h << "// Generated by scriptc: native tables of the " << lib << " library. Do not edit.\n";
  h << "#pragma once\n\n#include <cstdint>\n\n#include <ovmplus/NativeTables.h>\n#include <ovmplus/Types.h>\n\n";
  h << "namespace ovmplus {\nclass String;\nclass Namespace;\n}  // namespace ovmplus\n";
  for (const std::string& cpp : protos.classes()) h << forwardDeclaration(cpp);
  h << "\n";
  if (!manifest.cppNamespace.empty()) h << "namespace " << manifest.cppNamespace << " {\n";
  h << "namespace " << lib << " {\n\n";
  h << "// Class indices in the block.\nenum ClassIndex : uint32_t {\n";
  for (size_t i = 0; i < classIds.size(); ++i) h << "  kClass_" << classIds[i] << " = " << i << ",\n";
  h << "};\ninline constexpr uint32_t kClassCount = " << b.instances.size() << ";\n\n";
  h << "// Method indices of the native methods.\nenum NativeMethodIndex : uint32_t {\n";
  for (size_t i = 0; i < methodIds.size(); ++i) h << "  kNative_" << methodIds[i] << " = " << methodNames[i].first << ",\n";
  h << "};\ninline constexpr uint32_t kNativeMethodCount = " << nativeCount << ";\n";
  h << "inline constexpr uint32_t kScriptCount = " << b.scripts.size() << ";\n\n";
  h << "// The native handlers, with the prototypes their declarations give.\nstruct Natives {\n";
  for (const auto& [handler, proto] : handlerProto) {
    size_t paren = proto.find(" (");
    h << "  // ";
    for (size_t i = 0; i < handlerKeys[handler].size(); ++i) h << (i ? ", " : "") << handlerKeys[handler][i];
    h << "\n  static " << proto.substr(0, paren) << " " << handler << proto.substr(paren + 1) << ";\n";
  }
  h << "};\n\n";
  h << "extern const uint8_t kBlock[" << bytes.size() << "];\n";
  h << "extern const ovmplus::BuiltinByteCodeDescriptor kDescriptor;\n\n";
  h << "}  // namespace " << lib << "\n";
  if (!manifest.cppNamespace.empty()) h << "}  // namespace " << manifest.cppNamespace << "\n";

  std::ostringstream s;
  s << "// Generated by scriptc: native tables of the " << lib << " library. Do not edit.\n";
  s << "#include \"" << headerInclude << "\"\n\n";
  for (const std::string& inc : manifest.includes) s << "#include \"" << inc << "\"\n";
  if (!manifest.includes.empty()) s << '\n';
  if (!manifest.cppNamespace.empty()) s << "namespace " << manifest.cppNamespace << " {\n";
  s << "namespace " << lib << " {\n\n";
  s << "alignas(4) const uint8_t kBlock[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) s << "\n   ";
    char buf[8];
    std::snprintf(buf, sizeof buf, " 0x%02X,", bytes[i]);
    s << buf;
  }
  s << "\n};\n\nnamespace {\n\n";
  auto records = [&](const std::string& name,
                     const std::vector<std::pair<uint32_t, const NativeManifest::NativeEntry*>>& methods) {
    s << "const ovmplus::NativeMethodRecord " << name << "[] = {\n";
    for (const auto& [method, n] : methods) {
      s << "    {" << method << ", " << n->kind << ", reinterpret_cast<ovmplus::NativeHandler>(&Natives::" << n->handler
        << "), " << n->extra << ", " << hex(n->flags) << "},  // " << keys[method] << "\n";
    }
    s << "    {ovmplus::kNativeTableEnd, 0, nullptr, 0, 0},\n};\n\n";
  };
  for (const auto& [index, entry] : classes) records("kMethods_" + classIds[index], classMethods[index]);
  for (const auto& [index, entry] : scripts) records("kScriptMethods_" + std::to_string(index), scriptMethods[index]);
  s << "const ovmplus::NativeClassRecord kClasses[] = {\n";
  for (const auto& [index, c] : classes)
    s << "    {" << index << ", &" << c->create << ", kMethods_" << classIds[index] << ", " << c->classSize << ", "
      << c->instanceSize << "},\n";
  s << "    {ovmplus::kNativeTableEnd, nullptr, nullptr, 0, 0},\n};\n\n";
  s << "const ovmplus::NativeScriptRecord kScripts[] = {\n";
  for (const auto& [index, sc] : scripts)
    s << "    {" << index << ", &" << sc->create << ", kScriptMethods_" << index << ", " << sc->size << "},\n";
  s << "    {ovmplus::kNativeTableEnd, nullptr, nullptr, 0},\n};\n\n";
  s << "}  // namespace\n\n";
  s << "const ovmplus::BuiltinByteCodeDescriptor kDescriptor = {\n    sizeof kBlock, kBlock, kNativeMethodCount, "
       "kClassCount, kScriptCount, kClasses, kScripts,\n};\n\n";
  s << "}  // namespace " << lib << "\n";
  if (!manifest.cppNamespace.empty()) s << "}  // namespace " << manifest.cppNamespace << "\n";

  out.header = h.str();
  out.source = s.str();
  return true;
}

}  // namespace scriptc
