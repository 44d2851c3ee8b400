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
  EXPECT_STREQ(opcodeName(0x00), "OP_0x00");
  EXPECT_STREQ(opcodeName(0x0A), "OP_0x0A");
  EXPECT_STREQ(opcodeName(0xF4), "OP_0xF4");
}

TEST(OpcodeTable, OperandCountsAndThrowFlags) {
  // Illegal in byte code, although named.
  for (uint8_t op : {0x4B, 0x4D, 0x9A, 0x9B, 0xF5, 0xFF, 0x00, 0x22})
    EXPECT_EQ(opcodeInfo(op).operandCount, -1) << int(op);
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
  int named = 0;
  for (const OpcodeInfo& info : kOpcodeInfo) named += info.named;
  EXPECT_EQ(named, 157 + 11);  // byte-code opcodes and the internal values from 0xF5
}
