/*
 * Tests the ovmplus opcode tables and the toolchain's code writer and decoder. The table tests pin
 * names, operand counts, throw flags and the number of named entries by opcode value. The writer
 * test builds a short body with a forward and a backward label and compares the exact bytes, which
 * shows how branch and lookupswitch offsets are encoded. The decoder test walks hand-built bytes
 * one instruction at a time, moving pc by each decoded size, and checks that truncated and
 * disallowed code is refused.
 */
#include <gtest/gtest.h>

#include <ovmplus/Opcodes.h>

#include "scriptc/Builder.h"
#include "scriptc/Code.h"

using namespace scriptc;
using namespace ovmplus;

// Values that the rest of the system relies on by number.
TEST(OpcodeTable, PinsFixedValues) {
  struct Row {
    uint8_t value;
    const char* name;
  } rows[] = {
      {0x09, "label"},         {0x20, "pushnull"},     {0x21, "pushundefined"}, {0x26, "pushtrue"},
      {0x27, "pushfalse"},     {0x28, "pushnan"},      {0x2C, "pushstring"},    {0x2D, "pushint"},
      {0x2E, "pushuint"},      {0x2F, "pushdouble"},   {0x31, "pushnamespace"}, {0x32, "hasnext2"},
      {0x43, "callmethod"},    {0x47, "returnvoid"},   {0x49, "constructsuper"}, {0x4B, "callsuperid"},
      {0x4D, "callinterface"}, {0x58, "newclass"},     {0x5A, "newcatch"},      {0x6D, "setslot"},
      {0x9A, "concat"},        {0x9B, "add_d"},        {0xD0, "getlocal0"},     {0xEE, "abs_jump"},
      {0xEF, "debug"},         {0xF0, "debugline"},    {0xF1, "debugfile"},     {0xF2, "bkptline"},
      {0xF3, "timestamp"},     {0xF5, "verifypass"},   {0xFF, "decode"},
  };
  for (const Row& r : rows) EXPECT_STREQ(opcodeName(r.value), r.name) << int(r.value);
  // Values without a name print as "OP_0x" plus two uppercase hex digits; 0xF4 has no name even
  // though it sits between the named 0xF3 and 0xF5.
  EXPECT_STREQ(opcodeName(0x00), "OP_0x00");
  EXPECT_STREQ(opcodeName(0x0A), "OP_0x0A");
  EXPECT_STREQ(opcodeName(0xF4), "OP_0xF4");
}

TEST(OpcodeTable, OperandCountsAndThrowFlags) {
  // Illegal in byte code, although named.
  for (uint8_t op : {0x4B, 0x4D, 0x9A, 0x9B, 0xF5, 0xFF, 0x00, 0x22})
    EXPECT_EQ(opcodeInfo(op).operandCount, -1) << int(op);
  // An operandCount of -1 marks a value that the decoder refuses, whether the value is named or
  // not; the checks from here on pin the fixed operand counts of legal opcodes.
  EXPECT_EQ(opcodeInfo(OP_lookupswitch).operandCount, 2);
  EXPECT_EQ(opcodeInfo(OP_debug).operandCount, 4);
  EXPECT_EQ(opcodeInfo(OP_abs_jump).operandCount, 2);
  EXPECT_EQ(opcodeInfo(OP_dxnslate).operandCount, 0);
  EXPECT_EQ(opcodeInfo(OP_getscopeobject).operandCount, 1);
  EXPECT_TRUE(opcodeInfo(OP_coerce_a).canThrow);
  EXPECT_TRUE(opcodeInfo(OP_debugline).canThrow);
  EXPECT_FALSE(opcodeInfo(OP_typeof).canThrow);
  EXPECT_FALSE(opcodeInfo(OP_getslot).canThrow);
  EXPECT_FALSE(opcodeInfo(OP_bkptline).canThrow);
  // 0xF5 through 0xFF are 11 values, which is where the second term comes from.
  int named = 0;
  for (const OpcodeInfo& info : kOpcodeInfo) named += info.named;
  EXPECT_EQ(named, 157 + 11);  // byte-code opcodes and the internal values from 0xF5
}

// Branch offsets count from the end of the branch; lookupswitch offsets from
// the lookupswitch opcode itself.
TEST(CodeWriter, BranchAndSwitchOffsets) {
  CodeWriter w;
  CodeWriter::Label top = w.newLabel(), end = w.newLabel();
  w.bind(top);
  w.emit(OP_label);                 // 0
  // The jump occupies bytes 1..4 and ends at 5, and end is at 20, so the stored s24 is 15, written
  // little-endian as 15, 0, 0.
  w.branch(OP_jump, end);           // 1..4
  // The case count is written as 1 for two case offsets, so the stored count is one less than the
  // number of offsets. Here -5 is written as FB FF FF.
  w.lookupswitch(top, {end, top});  // 5..15: op, s24, u30 count, 2 x s24
  // The branch ends at 20 and targets 0, so its offset is -20, written as EC FF FF.
  w.branch(OP_iftrue, top);         // 16..19
  w.bind(end);
  w.emit(OP_returnvoid);            // 20
  // The offset to end is only known once end is bound, so code() is compared only after finish
  // succeeds.
  ASSERT_TRUE(w.finish());
  const std::vector<uint8_t> want = {
      0x09,
      0x10, 15, 0, 0,                                         // 5 + 15 = 20
      0x1B, 0xFB, 0xFF, 0xFF, 1, 15, 0, 0, 0xFB, 0xFF, 0xFF,  // 5 - 5 = 0, 5 + 15 = 20
      0x11, 0xEC, 0xFF, 0xFF,                                 // 20 - 20 = 0
      0x47,
  };
  EXPECT_EQ(w.code(), want);

  CodeWriter bad;
  // A branch to a label that is never bound makes finish fail and write its reason into why.
  bad.branch(OP_jump, bad.newLabel());
  std::string why;
  EXPECT_FALSE(bad.finish(&why));
}

TEST(Decoder, OperandShapes) {
  // pushshort's operand is a variable-length u30: 0x7F + (0x7F << 7) + (3 << 14) = 65535.
  // callproperty's 0x81 0x01 gives 1 + (1 << 7) = 129. pushbyte sign-extends 0xFE to -2.
  const std::vector<uint8_t> code = {
      0x24, 0xFE,                    // pushbyte -2
      0x25, 0xFF, 0xFF, 0x03,        // pushshort 0xFFFF
      0x46, 0x81, 0x01, 0x02,        // callproperty 129 2
      0xEF, 0x01, 0x05, 0x02, 0x00,  // debug 1 5 2 0
      0x32, 0x03, 0x04,              // hasnext2 3 4
  };
  struct Want {
    uint8_t op;
    uint32_t size;
    std::vector<uint32_t> operands;
  } want[] = {
      {OP_pushbyte, 2, {uint32_t(-2)}}, {OP_pushshort, 4, {0xFFFF}}, {OP_callproperty, 4, {129, 2}},
      {OP_debug, 5, {1, 5, 2, 0}},      {OP_hasnext2, 3, {3, 4}},
  };
  size_t pc = 0;
  for (const Want& w : want) {
    Instruction insn;
    ASSERT_TRUE(decodeInstruction(code.data(), code.size(), pc, insn)) << pc;
    EXPECT_EQ(insn.op, w.op);
    EXPECT_EQ(insn.size, w.size);
    EXPECT_EQ(std::vector<uint32_t>(insn.operands, insn.operands + insn.operandCount), w.operands);
    pc += insn.size;
  }
  Instruction insn;
  // A jump needs three offset bytes but only one follows it.
  const uint8_t truncated[] = {0x10, 0x01};
  EXPECT_FALSE(decodeInstruction(truncated, sizeof truncated, 0, insn));
  const uint8_t illegal[] = {0x9A};
  EXPECT_FALSE(decodeInstruction(illegal, sizeof illegal, 0, insn));
}
