#include <gtest/gtest.h>

#include <limits>
#include <set>

#include <ovmplus/Opcodes.h>

#include "TestSupport.h"
#include "scriptc/Assembler.h"
#include "scriptc/Code.h"
#include "scriptc/Dumper.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"

using namespace scriptc;

namespace {

Block assembleOk(const std::string& text) {
  Block block;
  std::vector<AsmError> errors;
  bool ok = assemble(text, block, &errors);
  for (const AsmError& e : errors) ADD_FAILURE() << "line " << e.line << ": " << e.message;
  EXPECT_TRUE(ok);
  return block;
}

}  // namespace

// Assemble the sample, write it, read it back, dump it and assemble the dump:
// the bytes must come out the same, and the dump must be stable.
TEST(RoundTrip, SampleSurvivesDumpAndReassembly) {
  Block sample = assembleOk(test::readFile(test::dataPath("sample.asm")));
  std::vector<uint8_t> bytes = writeBlock(sample);

  Block read;
  ReadError error;
  ASSERT_TRUE(readBlock(bytes, read, &error)) << error.id << " " << error.message << " at " << error.offset;
  EXPECT_EQ(writeBlock(read), bytes);

  std::string text = dumpBlock(read);
  Block again = assembleOk(text);
  EXPECT_EQ(writeBlock(again), bytes) << text;
  EXPECT_EQ(dumpBlock(again), text);
}

// The sample really covers the format: every instruction, namespace kind,
// multiname kind, default-value kind and trait kind occurs in it.
TEST(RoundTrip, SampleCoversTheFormat) {
  Block b = assembleOk(test::readFile(test::dataPath("sample.asm")));

  std::set<uint8_t> ops;
  for (const MethodBody& body : b.bodies) {
    for (size_t pc = 0; pc < body.code.size();) {
      Instruction insn;
      ASSERT_TRUE(decodeInstruction(body.code.data(), body.code.size(), pc, insn)) << pc;
      ops.insert(insn.op);
      pc += insn.size;
    }
  }
  for (int v = 0; v < 256; ++v) {
    if (ovmplus::opcodeInfo(uint8_t(v)).operandCount >= 0) {
      EXPECT_TRUE(ops.count(uint8_t(v))) << "missing " << ovmplus::opcodeName(uint8_t(v));
    }
  }

  std::set<uint8_t> nsKinds, mnKinds, valueKinds, traitKinds, traitAttrs;
  for (const NamespaceEntry& n : b.namespaces) nsKinds.insert(n.kind);
  for (const MultinameEntry& m : b.multinames) mnKinds.insert(m.kind);
  for (const MethodInfo& m : b.methods)
    for (const ValueRef& v : m.optionals) valueKinds.insert(v.kind);
  auto collect = [&](const std::vector<Trait>& traits) {
    for (const Trait& t : traits) {
      traitKinds.insert(t.kind);
      traitAttrs.insert(t.attrs);
    }
  };
  uint8_t flags = 0;
  for (const MethodInfo& m : b.methods) flags |= m.flags;
  for (const InstanceInfo& i : b.instances) collect(i.traits);
  for (const ClassInfo& c : b.classes) collect(c.traits);
  for (const ScriptInfo& s : b.scripts) collect(s.traits);
  EXPECT_EQ(nsKinds.size(), 7u);
  EXPECT_EQ(mnKinds.size(), 10u);
  EXPECT_EQ(valueKinds.size(), 15u);
  EXPECT_EQ(traitKinds.size(), 7u);
  EXPECT_TRUE(traitAttrs.count(kAttrFinal | kAttrOverride | kAttrMetadata));
  EXPECT_EQ(flags, 0xFF);
  EXPECT_FALSE(b.ints.empty() || b.uints.empty() || b.doubles.empty() || b.nssets.empty());
}

// Constants are shared: the same text twice gives one entry.
TEST(Assembler, ReusesEqualConstants) {
  Block b = assembleOk(R"(
.method m
.end
.body m
  pushstring "a"
  pushstring "a"
  pushint 7
  pushint 7
  pushdouble 0
  pushdouble -0
  getlex qname(package "", "a")
  getlex qname(package "", "a")
  returnvoid
.end
)");
  EXPECT_EQ(b.strings.size(), 2u);  // "a" and "" (the package namespace's name)
  EXPECT_EQ(b.ints.size(), 1u);
  EXPECT_EQ(b.doubles.size(), 2u);  // 0 and -0 are different bit patterns
  EXPECT_EQ(b.multinames.size(), 1u);
}

// Limits come from every path through the code, handlers included.
TEST(Assembler, ComputesBodyLimits) {
  Block b = assembleOk(R"(
.method m
  .param *
  .flags need_rest
.end
.body m
  .initscope 2
  getlocal0
  pushscope
  pushbyte 1
  pushbyte 2
  iftrue side
  pushbyte 3
  pushbyte 4
  pushbyte 5
  pop
  pop
  pop
side:
  pop
  getlocal 6
  pushwith
  popscope
  popscope
  returnvoid
handler:
  getlocal 9
  returnvalue
  .try side handler handler
.end
)");
  ASSERT_EQ(b.bodies.size(), 1u);
  const MethodBody& body = b.bodies[0];
  EXPECT_EQ(body.maxStack, 4u);
  EXPECT_EQ(body.localCount, 10u);
  EXPECT_EQ(body.initScopeDepth, 2u);
  EXPECT_EQ(body.maxScopeDepth, 4u);
}

TEST(Assembler, ReportsErrorsWithLines) {
  struct Case {
    const char* text;
    int line;
    const char* fragment;
  } cases[] = {
      {".method m\n.end\n.body m\n  frobnicate\n.end\n", 4, "unknown instruction"},
      {".method m\n.end\n.body m\n  jump nowhere\n.end\n", 5, "unbound label"},
      {".method m\n.end\n.body m\n  pushbyte 300\n  returnvoid\n.end\n", 4, "bad integer"},
      {".method m\n.end\n.body m\n  pop\n  returnvoid\n.end\n", 3, "stack underflow"},
      {".method m\n.end\n.body m\n  callsuperid\n.end\n", 4, "not allowed"},
      {".class c\n  .iinit nothing\n.end\n", 2, "unknown method"},
      {".method m\n.end\n.body m\n  pushstring \"open\n.end\n", 4, "unterminated"},
  };
  for (const Case& c : cases) {
    Block b;
    std::vector<AsmError> errors;
    EXPECT_FALSE(assemble(c.text, b, &errors)) << c.text;
    ASSERT_FALSE(errors.empty()) << c.text;
    EXPECT_EQ(errors[0].line, c.line) << c.text;
    EXPECT_NE(errors[0].message.find(c.fragment), std::string::npos) << errors[0].message;
  }
}

// Given limits win over computed ones, so code that could not be analysed
// (or that must be wrong on purpose) still assembles.
TEST(Assembler, ExplicitLimitsOverride) {
  Block b = assembleOk(".method m\n.end\n.body m\n .maxstack 9\n .localcount 3\n .maxscope 5\n pop\n returnvoid\n.end\n");
  EXPECT_EQ(b.bodies[0].maxStack, 9u);
  EXPECT_EQ(b.bodies[0].localCount, 3u);
  EXPECT_EQ(b.bodies[0].maxScopeDepth, 5u);
}

TEST(Listing, WritesTheReadingListing) {
  Block b = assembleOk(R"(
.method m
  .name "f"
  .param qname(package "", "int")
.end
.class c
  .name qname(package "p", "C")
  .iinit m
  .cinit m
  .itrait method qname(private "p", "g") disp 0 method m final override
.end
.body m
  .maxstack 0
  .localcount 2
  .maxscope 0
  returnvoid
  .try #0 #0 #0 name qname(package "", "e")
.end
)");
  std::string text = listBlock(b);
  for (const char* line : {
           "    major=46 minor=16\n",
           "    cpool_string[1]=utf8 f\n",
           "    cpool_ns[1]=namespace \n",
           "    cpool_mn[1]=qname int\n",
           "    1:method[0]\n        returnType=*\n        param_count=1\n            paramType[0]=int\n",
           "        name_index=1 \"f\"\n",
           "    1:instance[0] p::C extends * interface_count=0 iinit_index=0\n",
           "            method name=p::g disp_id=0 method_info=0 attr=final|override\n",
           "    1:method[0] max_stack=0 local_count=2 init_scope_depth=0 max_scope_depth=0 code_length=1 "
           "exception_count=1\n",
           "            exception[0] from=0 to=0 target=0 type=* name=e\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// Random corruptions of the sample (fixed seed): the reader never reads out
// of bounds, and every block it accepts survives dump and reassembly.
TEST(RoundTrip, CorruptedSamplesReadSafelyAndRoundTrip) {
  const std::vector<uint8_t> original = writeBlock(assembleOk(test::readFile(test::dataPath("sample.asm"))));
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int accepted = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bytes = original;
    int edits = 1 + int(next() % 3);
    for (int e = 0; e < edits; ++e) {
      size_t at = 4 + next() % (bytes.size() - 4);
      switch (next() % 3) {
        case 0: bytes[at] = static_cast<uint8_t>(next()); break;
        case 1: bytes[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
        default: bytes.resize(at); break;
      }
    }
    Block read;
    ReadError error;
    if (!readBlock(bytes, read, &error)) {
      EXPECT_NE(error.id, 0);
      continue;
    }
    ++accepted;
    Block again;
    std::vector<AsmError> errors;
    std::string text = dumpBlock(read);
    ASSERT_TRUE(assemble(text, again, &errors)) << (errors.empty() ? "" : errors[0].message) << "\n" << text;
    EXPECT_EQ(writeBlock(again), writeBlock(read)) << "round " << round;
  }
  EXPECT_GT(accepted, 0);
}

// Duplicate entries, references to the later duplicate, indices out of
// range and code that does not decode all fall back to raw forms that
// assemble to the same bytes.
TEST(RoundTrip, RawFormsForWhatSymbolsCannotSay) {
  BlockBuilder b(test::minimalBlock());
  uint32_t first = b.appendString("dup");
  uint32_t second = b.appendString("dup");
  ASSERT_NE(first, second);
  uint32_t p1 = b.appendNamespace({kNsPrivate, first});
  uint32_t p2 = b.appendNamespace({kNsPrivate, first});  // a second private namespace, same name
  MultinameEntry m;
  m.kind = kMnQName;
  m.ns = p2;
  m.name = second;
  uint32_t mn = b.appendMultiname(m);
  b.appendDouble(std::numeric_limits<double>::quiet_NaN());
  MethodBody& body = b.block().bodies[0];
  body.code = {0x2C, uint8_t(second),   // pushstring of the second "dup"
               0x31, uint8_t(p2),       // pushnamespace of the second private namespace
               0x66, uint8_t(mn),       // getproperty
               0x2D, 0x63,              // pushint 99: beyond the int table
               0x10, 0x40, 0x00, 0x00,  // jump into nowhere
               0x9A,                    // an opcode not allowed in byte code
               0x47};
  body.exceptions.push_back({1, 3, 5, 0, 0});  // from and target inside instructions
  (void)p1;
  const std::vector<uint8_t> bytes = writeBlock(b.block());
  Block read;
  ReadError error;
  ASSERT_TRUE(readBlock(bytes, read, &error)) << error.message;
  std::string text = dumpBlock(read);
  EXPECT_NE(text.find("pushstring #" + std::to_string(second)), std::string::npos) << text;
  EXPECT_NE(text.find("pushnamespace #" + std::to_string(p2)), std::string::npos) << text;
  EXPECT_NE(text.find("pushint #99"), std::string::npos) << text;
  EXPECT_NE(text.find("jump #64"), std::string::npos) << text;
  EXPECT_NE(text.find(".bytes 154"), std::string::npos) << text;
  EXPECT_NE(text.find(".try #1 #3 #5"), std::string::npos) << text;
  Block again = assembleOk(text);
  EXPECT_EQ(writeBlock(again), bytes) << text;
}
