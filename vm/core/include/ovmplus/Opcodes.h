// The one opcode table of the script VM. The VM, the byte-code tools and
// every dumper take opcode values, names, operand shapes, stack effects and
// the can-throw flag from here.
#pragma once

#include <array>
#include <cstdint>

namespace ovmplus {

// How the operands of an instruction are laid out in the code.
enum class OperandShape : uint8_t {
  None,          // no operand
  U8,            // one byte, unsigned (getscopeobject)
  S8,            // one byte, signed (pushbyte)
  S24,           // branch offset, relative to the end of the instruction
  Local,         // U30 register number
  LocalPair,     // two U30 register numbers (hasnext2: object, index)
  Short,         // U30 whose low 16 bits are taken sign-extended (pushshort)
  String,        // U30 string constant index
  Int,           // U30 int constant index
  UInt,          // U30 uint constant index
  Double,        // U30 double constant index
  Namespace,     // U30 namespace constant index
  Multiname,     // U30 multiname index (plus runtime parts on the stack)
  MultinameArgc, // U30 multiname index, U30 argument count
  Argc,          // U30 argument count
  Method,        // U30 method index
  MethodArgc,    // U30 method index, U30 argument count
  DispArgc,      // U30 dispatch id + 1, U30 argument count
  Class,         // U30 class index
  Slot,          // U30 slot id (1-based)
  Exception,     // U30 exception handler index
  Line,          // U30 line number
  Switch,        // S24 default, U30 case count, case count + 1 S24 offsets
  Debug,         // U8 kind, U30 string index, U8 register, U30 extra
  AbsJump,       // U30 address, U30 length (never in a block)
  Illegal,       // not allowed in byte code
};

// X(value, name, shape, operand count, pops, pops per argument, pushes, can throw)
//
// Pops are the fixed part; an instruction with an argument count pops
// "pops per argument" more values per argument, and an instruction with a
// multiname operand pops one more value for a runtime name and one more for
// a runtime namespace. Operand count is what the instruction decoder reads;
// -1 marks an opcode that is illegal in byte code.
#define OVM_OPCODES(X)                                         \
  X(0x01, bkpt, None, 0, 0, 0, 0, false)                       \
  X(0x02, nop, None, 0, 0, 0, 0, false)                        \
  X(0x03, throw, None, 0, 1, 0, 0, true)                       \
  X(0x04, getsuper, Multiname, 1, 1, 0, 1, true)               \
  X(0x05, setsuper, Multiname, 1, 2, 0, 0, true)               \
  X(0x06, dxns, String, 1, 0, 0, 0, true)                      \
  X(0x07, dxnslate, None, 0, 1, 0, 0, true)                    \
  X(0x08, kill, Local, 1, 0, 0, 0, false)                      \
  X(0x09, label, None, 0, 0, 0, 0, false)                      \
  X(0x0C, ifnlt, S24, 1, 2, 0, 0, false)                       \
  X(0x0D, ifnle, S24, 1, 2, 0, 0, false)                       \
  X(0x0E, ifngt, S24, 1, 2, 0, 0, false)                       \
  X(0x0F, ifnge, S24, 1, 2, 0, 0, false)                       \
  X(0x10, jump, S24, 1, 0, 0, 0, false)                        \
  X(0x11, iftrue, S24, 1, 1, 0, 0, false)                      \
  X(0x12, iffalse, S24, 1, 1, 0, 0, false)                     \
  X(0x13, ifeq, S24, 1, 2, 0, 0, false)                        \
  X(0x14, ifne, S24, 1, 2, 0, 0, false)                        \
  X(0x15, iflt, S24, 1, 2, 0, 0, false)                        \
  X(0x16, ifle, S24, 1, 2, 0, 0, false)                        \
  X(0x17, ifgt, S24, 1, 2, 0, 0, false)                        \
  X(0x18, ifge, S24, 1, 2, 0, 0, false)                        \
  X(0x19, ifstricteq, S24, 1, 2, 0, 0, false)                  \
  X(0x1A, ifstrictne, S24, 1, 2, 0, 0, false)                  \
  X(0x1B, lookupswitch, Switch, 2, 1, 0, 0, false)             \
  X(0x1C, pushwith, None, 0, 1, 0, 0, false)                   \
  X(0x1D, popscope, None, 0, 0, 0, 0, false)                   \
  X(0x1E, nextname, None, 0, 2, 0, 1, true)                    \
  X(0x1F, hasnext, None, 0, 2, 0, 1, true)                     \
  X(0x20, pushnull, None, 0, 0, 0, 1, false)                   \
  X(0x21, pushundefined, None, 0, 0, 0, 1, false)              \
  X(0x23, nextvalue, None, 0, 2, 0, 1, true)                   \
  X(0x24, pushbyte, S8, 1, 0, 0, 1, false)                     \
  X(0x25, pushshort, Short, 1, 0, 0, 1, false)                 \
  X(0x26, pushtrue, None, 0, 0, 0, 1, false)                   \
  X(0x27, pushfalse, None, 0, 0, 0, 1, false)                  \
  X(0x28, pushnan, None, 0, 0, 0, 1, false)                    \
  X(0x29, pop, None, 0, 1, 0, 0, false)                        \
  X(0x2A, dup, None, 0, 1, 0, 2, false)                        \
  X(0x2B, swap, None, 0, 2, 0, 2, false)                       \
  X(0x2C, pushstring, String, 1, 0, 0, 1, false)               \
  X(0x2D, pushint, Int, 1, 0, 0, 1, false)                     \
  X(0x2E, pushuint, UInt, 1, 0, 0, 1, false)                   \
  X(0x2F, pushdouble, Double, 1, 0, 0, 1, false)               \
  X(0x30, pushscope, None, 0, 1, 0, 0, false)                  \
  X(0x31, pushnamespace, Namespace, 1, 0, 0, 1, false)         \
  X(0x32, hasnext2, LocalPair, 2, 0, 0, 1, true)               \
  X(0x40, newfunction, Method, 1, 0, 0, 1, true)               \
  X(0x41, call, Argc, 1, 2, 1, 1, true)                        \
  X(0x42, construct, Argc, 1, 1, 1, 1, true)                   \
  X(0x43, callmethod, DispArgc, 2, 1, 1, 1, true)              \
  X(0x44, callstatic, MethodArgc, 2, 1, 1, 1, true)            \
  X(0x45, callsuper, MultinameArgc, 2, 1, 1, 1, true)          \
  X(0x46, callproperty, MultinameArgc, 2, 1, 1, 1, true)       \
  X(0x47, returnvoid, None, 0, 0, 0, 0, false)                 \
  X(0x48, returnvalue, None, 0, 1, 0, 0, false)                \
  X(0x49, constructsuper, Argc, 1, 1, 1, 0, true)              \
  X(0x4A, constructprop, MultinameArgc, 2, 1, 1, 1, true)      \
  X(0x4B, callsuperid, Illegal, -1, 0, 0, 0, false)            \
  X(0x4C, callproplex, MultinameArgc, 2, 1, 1, 1, true)        \
  X(0x4D, callinterface, Illegal, -1, 0, 0, 0, false)          \
  X(0x4E, callsupervoid, MultinameArgc, 2, 1, 1, 0, true)      \
  X(0x4F, callpropvoid, MultinameArgc, 2, 1, 1, 0, true)       \
  X(0x55, newobject, Argc, 1, 0, 2, 1, true)                   \
  X(0x56, newarray, Argc, 1, 0, 1, 1, true)                    \
  X(0x57, newactivation, None, 0, 0, 0, 1, true)               \
  X(0x58, newclass, Class, 1, 1, 0, 1, true)                   \
  X(0x59, getdescendants, Multiname, 1, 1, 0, 1, true)         \
  X(0x5A, newcatch, Exception, 1, 0, 0, 1, true)               \
  X(0x5D, findpropstrict, Multiname, 1, 0, 0, 1, true)         \
  X(0x5E, findproperty, Multiname, 1, 0, 0, 1, true)           \
  X(0x5F, finddef, Multiname, 1, 0, 0, 1, true)                \
  X(0x60, getlex, Multiname, 1, 0, 0, 1, true)                 \
  X(0x61, setproperty, Multiname, 1, 2, 0, 0, true)            \
  X(0x62, getlocal, Local, 1, 0, 0, 1, false)                  \
  X(0x63, setlocal, Local, 1, 1, 0, 0, false)                  \
  X(0x64, getglobalscope, None, 0, 0, 0, 1, false)             \
  X(0x65, getscopeobject, U8, 1, 0, 0, 1, false)               \
  X(0x66, getproperty, Multiname, 1, 1, 0, 1, true)            \
  X(0x68, initproperty, Multiname, 1, 2, 0, 0, true)           \
  X(0x6A, deleteproperty, Multiname, 1, 1, 0, 1, true)         \
  X(0x6C, getslot, Slot, 1, 1, 0, 1, false)                    \
  X(0x6D, setslot, Slot, 1, 2, 0, 0, false)                    \
  X(0x6E, getglobalslot, Slot, 1, 0, 0, 1, false)              \
  X(0x6F, setglobalslot, Slot, 1, 1, 0, 0, false)              \
  X(0x70, convert_s, None, 0, 1, 0, 1, true)                   \
  X(0x71, esc_xelem, None, 0, 1, 0, 1, true)                   \
  X(0x72, esc_xattr, None, 0, 1, 0, 1, true)                   \
  X(0x73, convert_i, None, 0, 1, 0, 1, true)                   \
  X(0x74, convert_u, None, 0, 1, 0, 1, true)                   \
  X(0x75, convert_d, None, 0, 1, 0, 1, true)                   \
  X(0x76, convert_b, None, 0, 1, 0, 1, true)                   \
  X(0x77, convert_o, None, 0, 1, 0, 1, true)                   \
  X(0x78, checkfilter, None, 0, 1, 0, 1, true)                 \
  X(0x80, coerce, Multiname, 1, 1, 0, 1, true)                 \
  X(0x81, coerce_b, None, 0, 1, 0, 1, true)                    \
  X(0x82, coerce_a, None, 0, 1, 0, 1, true)                    \
  X(0x83, coerce_i, None, 0, 1, 0, 1, true)                    \
  X(0x84, coerce_d, None, 0, 1, 0, 1, true)                    \
  X(0x85, coerce_s, None, 0, 1, 0, 1, true)                    \
  X(0x86, astype, Multiname, 1, 1, 0, 1, true)                 \
  X(0x87, astypelate, None, 0, 2, 0, 1, true)                  \
  X(0x88, coerce_u, None, 0, 1, 0, 1, true)                    \
  X(0x89, coerce_o, None, 0, 1, 0, 1, true)                    \
  X(0x90, negate, None, 0, 1, 0, 1, true)                      \
  X(0x91, increment, None, 0, 1, 0, 1, true)                   \
  X(0x92, inclocal, Local, 1, 0, 0, 0, true)                   \
  X(0x93, decrement, None, 0, 1, 0, 1, true)                   \
  X(0x94, declocal, Local, 1, 0, 0, 0, true)                   \
  X(0x95, typeof, None, 0, 1, 0, 1, false)                     \
  X(0x96, not, None, 0, 1, 0, 1, false)                        \
  X(0x97, bitnot, None, 0, 1, 0, 1, true)                      \
  X(0x9A, concat, Illegal, -1, 2, 0, 1, false)                 \
  X(0x9B, add_d, Illegal, -1, 2, 0, 1, false)                  \
  X(0xA0, add, None, 0, 2, 0, 1, true)                         \
  X(0xA1, subtract, None, 0, 2, 0, 1, true)                    \
  X(0xA2, multiply, None, 0, 2, 0, 1, true)                    \
  X(0xA3, divide, None, 0, 2, 0, 1, true)                      \
  X(0xA4, modulo, None, 0, 2, 0, 1, true)                      \
  X(0xA5, lshift, None, 0, 2, 0, 1, true)                      \
  X(0xA6, rshift, None, 0, 2, 0, 1, true)                      \
  X(0xA7, urshift, None, 0, 2, 0, 1, true)                     \
  X(0xA8, bitand, None, 0, 2, 0, 1, true)                      \
  X(0xA9, bitor, None, 0, 2, 0, 1, true)                       \
  X(0xAA, bitxor, None, 0, 2, 0, 1, true)                      \
  X(0xAB, equals, None, 0, 2, 0, 1, true)                      \
  X(0xAC, strictequals, None, 0, 2, 0, 1, true)                \
  X(0xAD, lessthan, None, 0, 2, 0, 1, true)                    \
  X(0xAE, lessequals, None, 0, 2, 0, 1, true)                  \
  X(0xAF, greaterthan, None, 0, 2, 0, 1, true)                 \
  X(0xB0, greaterequals, None, 0, 2, 0, 1, true)               \
  X(0xB1, instanceof, None, 0, 2, 0, 1, true)                  \
  X(0xB2, istype, Multiname, 1, 1, 0, 1, true)                 \
  X(0xB3, istypelate, None, 0, 2, 0, 1, true)                  \
  X(0xB4, in, None, 0, 2, 0, 1, true)                          \
  X(0xC0, increment_i, None, 0, 1, 0, 1, true)                 \
  X(0xC1, decrement_i, None, 0, 1, 0, 1, true)                 \
  X(0xC2, inclocal_i, Local, 1, 0, 0, 0, true)                 \
  X(0xC3, declocal_i, Local, 1, 0, 0, 0, true)                 \
  X(0xC4, negate_i, None, 0, 1, 0, 1, true)                    \
  X(0xC5, add_i, None, 0, 2, 0, 1, true)                       \
  X(0xC6, subtract_i, None, 0, 2, 0, 1, true)                  \
  X(0xC7, multiply_i, None, 0, 2, 0, 1, true)                  \
  X(0xD0, getlocal0, None, 0, 0, 0, 1, false)                  \
  X(0xD1, getlocal1, None, 0, 0, 0, 1, false)                  \
  X(0xD2, getlocal2, None, 0, 0, 0, 1, false)                  \
  X(0xD3, getlocal3, None, 0, 0, 0, 1, false)                  \
  X(0xD4, setlocal0, None, 0, 1, 0, 0, false)                  \
  X(0xD5, setlocal1, None, 0, 1, 0, 0, false)                  \
  X(0xD6, setlocal2, None, 0, 1, 0, 0, false)                  \
  X(0xD7, setlocal3, None, 0, 1, 0, 0, false)                  \
  X(0xEE, abs_jump, AbsJump, 2, 0, 0, 0, false)                \
  X(0xEF, debug, Debug, 4, 0, 0, 0, true)                      \
  X(0xF0, debugline, Line, 1, 0, 0, 0, true)                   \
  X(0xF1, debugfile, String, 1, 0, 0, 0, true)                 \
  X(0xF2, bkptline, Line, 1, 0, 0, 0, false)                   \
  X(0xF3, timestamp, None, 0, 0, 0, 0, false)                  \
  X(0xF5, verifypass, Illegal, -1, 0, 0, 0, false)             \
  X(0xF6, alloc, Illegal, -1, 0, 0, 0, false)                  \
  X(0xF7, mark, Illegal, -1, 0, 0, 0, false)                   \
  X(0xF8, wb, Illegal, -1, 0, 0, 0, false)                     \
  X(0xF9, prologue, Illegal, -1, 0, 0, 0, false)               \
  X(0xFA, sendenter, Illegal, -1, 0, 0, 0, false)              \
  X(0xFB, doubletoatom, Illegal, -1, 0, 0, 0, false)           \
  X(0xFC, sweep, Illegal, -1, 0, 0, 0, false)                  \
  X(0xFD, codegenop, Illegal, -1, 0, 0, 0, false)              \
  X(0xFE, verifyop, Illegal, -1, 0, 0, 0, false)               \
  X(0xFF, decode, Illegal, -1, 0, 0, 0, false)

enum Opcode : uint8_t {
#define OVM_OPCODE_ENUM(value, name, shape, count, pops, popsPerArg, pushes, throws) OP_##name = value,
  OVM_OPCODES(OVM_OPCODE_ENUM)
#undef OVM_OPCODE_ENUM
};

struct OpcodeInfo {
  char name[16];          // "OP_0xNN" for an unnamed value
  OperandShape shape;
  int8_t operandCount;    // -1: illegal in byte code
  int8_t pops;            // fixed part
  int8_t popsPerArg;      // extra pops per argument of the argument count
  int8_t pushes;
  bool canThrow;
  bool named;
};

namespace detail {
constexpr OpcodeInfo makeOpcodeInfo(const char* name, OperandShape shape, int count, int pops,
                                    int popsPerArg, int pushes, bool throws) {
  OpcodeInfo info{};
  for (int i = 0; i < 15 && name[i]; ++i) info.name[i] = name[i];
  info.shape = shape;
  info.operandCount = static_cast<int8_t>(count);
  info.pops = static_cast<int8_t>(pops);
  info.popsPerArg = static_cast<int8_t>(popsPerArg);
  info.pushes = static_cast<int8_t>(pushes);
  info.canThrow = throws;
  info.named = true;
  return info;
}

constexpr std::array<OpcodeInfo, 256> makeOpcodeTable() {
  std::array<OpcodeInfo, 256> table{};
  constexpr char hex[] = "0123456789ABCDEF";
  for (int v = 0; v < 256; ++v) {
    OpcodeInfo& info = table[v];
    const char text[] = {'O', 'P', '_', '0', 'x', hex[v >> 4], hex[v & 15]};
    for (int i = 0; i < 7; ++i) info.name[i] = text[i];
    info.shape = OperandShape::Illegal;
    info.operandCount = -1;
  }
#define OVM_OPCODE_ROW(value, name, shape, count, pops, popsPerArg, pushes, throws) \
  table[value] = makeOpcodeInfo(#name, OperandShape::shape, count, pops, popsPerArg, pushes, throws);
  OVM_OPCODES(OVM_OPCODE_ROW)
#undef OVM_OPCODE_ROW
  return table;
}
}  // namespace detail

// Indexed by opcode value; every one of the 256 entries is filled.
inline constexpr std::array<OpcodeInfo, 256> kOpcodeInfo = detail::makeOpcodeTable();

constexpr const OpcodeInfo& opcodeInfo(uint8_t op) { return kOpcodeInfo[op]; }
constexpr const char* opcodeName(uint8_t op) { return kOpcodeInfo[op].name; }

}  // namespace ovmplus
