#pragma once
// Helpers of the compiler tests: compiling with every producer rule checked,
// and reading names out of a block.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <ovmplus/Opcodes.h>

#include "scriptc/Code.h"
#include "scriptc/Dumper.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"
#include "scriptc/compiler/CodeGen.h"

namespace scriptc::compiler::testing {

using namespace ovmplus;

// Compiles, writes and reads back a block, and checks every body against the
// rules the verifier imposes on producers:
// - the depths the compiler computed equal those found by following every path;
// - every backward branch targets a `label` or a handler target;
// - hasnext2 names two distinct registers; no VM-internal opcode appears.
// The reader takes other blocks' classes as open classes without members, so
// a block that overrides members of an imported class skips the reading.
inline Block checkBlock(Block block, const std::string& src, bool read = true) {
  std::vector<uint8_t> bytes = writeBlock(block);
  Block readBack;
  ReadError err;
  if (read) {
    EXPECT_TRUE(readBlock(bytes, readBack, &err)) << err.id << " " << err.message << "\n" << src;
  }
  for (const MethodBody& body : block.bodies) {
    BodyLimits limits;
    std::string why;
    EXPECT_TRUE(computeBodyLimits(block, body, limits, &why)) << why << "\n" << src;
    EXPECT_EQ(body.maxStack, limits.maxStack) << src;
    EXPECT_EQ(body.maxScopeDepth - body.initScopeDepth, limits.scopeDepth) << src;
    EXPECT_GE(body.localCount, limits.localCount) << src;

    std::vector<uint32_t> handlerTargets;
    for (auto& h : body.exceptions) {
      handlerTargets.push_back(h.target);
      EXPECT_LE(h.from, h.to);
      EXPECT_LE(h.to, h.target);
    }
    const auto& code = body.code;
    for (size_t pc = 0; pc < code.size();) {
      Instruction insn;
      EXPECT_TRUE(decodeInstruction(code.data(), code.size(), pc, insn)) << "pc " << pc << "\n" << src;
      if (insn.size == 0) break;
      EXPECT_NE(insn.op, OP_callmethod);
      EXPECT_GE(opcodeInfo(insn.op).operandCount, 0) << opcodeName(insn.op);
      if (insn.op == OP_hasnext2) {
        EXPECT_NE(insn.operands[0], insn.operands[1]);
      }
      for (int64_t t : branchTargets(insn)) {
        if (t > int64_t(pc)) continue;
        bool ok = code.at(size_t(t)) == OP_label ||
                  std::find(handlerTargets.begin(), handlerTargets.end(), uint32_t(t)) != handlerTargets.end();
        EXPECT_TRUE(ok) << "backward branch at " << pc << " to " << t << "\n" << src;
      }
      pc += insn.size;
    }
  }
  if (::testing::Test::HasFailure()) ADD_FAILURE() << dumpBlock(block);
  return block;
}

inline const MethodBody& bodyOf(const Block& b, const std::string& fnName) {
  for (auto& body : b.bodies) {
    const MethodInfo& m = b.methods.at(body.method);
    const std::string* n = poolEntry(b.strings, m.name);
    if (n && *n == fnName) return body;
  }
  static MethodBody none;
  ADD_FAILURE() << "no body for " << fnName;
  return none;
}

inline Block compileChecked(const std::string& src, const CompileOptions& options = {}) {
  return checkBlock(compileSource(src, options), src, options.imports.empty());
}

// The text of a string-pool entry and the parts of a qualified name.
inline std::string str(const Block& b, uint32_t i) {
  const std::string* s = poolEntry(b.strings, i);
  return s ? *s : std::string("<none>");
}
inline const NamespaceEntry& nsOfName(const Block& b, uint32_t mn) {
  return *poolEntry(b.namespaces, poolEntry(b.multinames, mn)->ns);
}
inline std::string localName(const Block& b, uint32_t mn) { return str(b, poolEntry(b.multinames, mn)->name); }

}  // namespace scriptc::compiler::testing
