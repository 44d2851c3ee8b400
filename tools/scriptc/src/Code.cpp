/*
 * Decodes and encodes bytecode instructions and derives a method body's stack, scope and local
 * limits. decodeInstruction reads one instruction using the operand shape from the opcode table,
 * and branchTargets and endsBlock turn it into control-flow edges. CodeWriter appends encoded
 * instructions and records placeholder branch offsets against labels. Its finish call patches
 * those offsets and must run after every referenced label is bound. computeBodyLimits walks every
 * instruction reachable from offset 0 or an exception handler, carrying stack and scope depths
 * along each edge, and fillBodyLimits stores the result in the body.
 */
#include "scriptc/Code.h"

#include <algorithm>
#include <deque>
#include <map>

#include "scriptc/Writer.h"

namespace scriptc {

using ovmplus::OperandShape;
using ovmplus::opcodeInfo;

namespace {

// Bounds-checked reader: a read past the end clears ok and yields 0, so callers check ok once
// after reading all operands.
struct Cursor {
  const uint8_t* code;
  size_t length;
  size_t pos;
  bool ok = true;

  uint32_t u8() {
    if (pos >= length) {
      ok = false;
      return 0;
    }
    return code[pos++];
  }
  // Reads a variable-length unsigned value with 7 bits per byte, low group first; a set high bit
  // means another byte follows, up to 5 bytes. For example, 0x81 0x01 gives 1 | (1 << 7) = 129.
  uint32_t u30() {
    uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
      uint32_t b = u8();
      if (!ok) return 0;
      result |= (b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    return result;
  }
  // Reads three little-endian bytes and sign-extends from bit 23, so FF FF FF gives -1 and 00 00
  // 80 gives -8388608.
  int32_t s24() {
    uint32_t a = u8(), b = u8(), c = u8();
    uint32_t v = a | (b << 8) | (c << 16);
    if (v & 0x800000) v |= 0xFF000000u;
    return static_cast<int32_t>(v);
  }
};

}  // namespace

// Returns false on a truncated or illegal instruction, and sets out.size only on success. S8
// operands are stored sign-extended in the uint32 slot.
bool decodeInstruction(const uint8_t* code, size_t length, size_t pc, Instruction& out) {
  out = Instruction{};
  out.pc = static_cast<uint32_t>(pc);
  if (pc >= length) return false;
  Cursor c{code, length, pc};
  out.op = static_cast<uint8_t>(c.u8());
  const ovmplus::OpcodeInfo& info = opcodeInfo(out.op);
  switch (info.shape) {
    case OperandShape::None:
      break;
    case OperandShape::U8:
      out.operands[0] = c.u8();
      out.operandCount = 1;
      break;
    case OperandShape::S8:
      out.operands[0] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c.u8())));
      out.operandCount = 1;
      break;
    case OperandShape::S24:
      out.operands[0] = static_cast<uint32_t>(c.s24());
      out.operandCount = 1;
      break;
    case OperandShape::LocalPair:
    case OperandShape::MultinameArgc:
    case OperandShape::MethodArgc:
    case OperandShape::DispArgc:
    case OperandShape::AbsJump:
      out.operands[0] = c.u30();
      out.operands[1] = c.u30();
      out.operandCount = 2;
      break;
    case OperandShape::Switch: {
      out.operands[0] = static_cast<uint32_t>(c.s24());
      out.operands[1] = c.u30();
      out.operandCount = 2;
      if (!c.ok) return false;
      // The count operand is one less than the number of case offsets. Checking the remaining
      // bytes first, in 64 bits, keeps a huge count from looping or overflowing; a count of 2
      // needs 9 more bytes.
      uint64_t cases = uint64_t(out.operands[1]) + 1;
      if (cases * 3 > length - c.pos) return false;
      for (uint64_t i = 0; i < cases; ++i) out.cases.push_back(c.s24());
      break;
    }
    case OperandShape::Debug:
      out.operands[0] = c.u8();
      out.operands[1] = c.u30();
      out.operands[2] = c.u8();
      out.operands[3] = c.u30();
      out.operandCount = 4;
      break;
    case OperandShape::Illegal:
      return false;
    default:  // a single U30
      out.operands[0] = c.u30();
      out.operandCount = 1;
      break;
  }
  if (!c.ok) return false;
  out.size = static_cast<uint32_t>(c.pos - pc);
  return true;
}

// Jump offsets are relative to the end of the instruction, switch offsets to its start. A jump at
// 10 of size 4 with offset 6 targets 20, while a lookupswitch at 10 with default offset 6 targets
// 16. Other shapes return no targets.
std::vector<int64_t> branchTargets(const Instruction& insn) {
  std::vector<int64_t> targets;
  const ovmplus::OpcodeInfo& info = opcodeInfo(insn.op);
  if (info.shape == OperandShape::S24) {
    targets.push_back(int64_t(insn.pc) + insn.size + static_cast<int32_t>(insn.operands[0]));
  } else if (info.shape == OperandShape::Switch) {
    targets.push_back(int64_t(insn.pc) + static_cast<int32_t>(insn.operands[0]));
    for (int32_t off : insn.cases) targets.push_back(int64_t(insn.pc) + off);
  }
  return targets;
}

// These are the opcodes after which execution does not continue at the next instruction.
bool endsBlock(uint8_t op) {
  return op == ovmplus::OP_jump || op == ovmplus::OP_throw || op == ovmplus::OP_returnvoid ||
         op == ovmplus::OP_returnvalue || op == ovmplus::OP_lookupswitch;
}

// --- CodeWriter ---

CodeWriter::Label CodeWriter::newLabel() {
  // A value of -1 marks an unbound label; a label is its index into labels_.
  labels_.push_back(-1);
  return static_cast<Label>(labels_.size() - 1);
}

// at() throws for a label that newLabel did not create.
void CodeWriter::bind(Label label) { labels_.at(label) = offset(); }

bool CodeWriter::isBound(Label label) const { return label < labels_.size() && labels_[label] >= 0; }

uint32_t CodeWriter::labelOffset(Label label) const { return static_cast<uint32_t>(labels_.at(label)); }

void CodeWriter::emit(uint8_t op) { code_.push_back(op); }

void CodeWriter::emit(uint8_t op, uint32_t a) {
  ByteWriter w;
  w.u8(op);
  switch (opcodeInfo(op).shape) {
    case OperandShape::U8:
    case OperandShape::S8:
      w.u8(static_cast<uint8_t>(a));
      break;
    case OperandShape::S24:
      w.s24(static_cast<int32_t>(a));
      break;
    default:
      w.u30(a);
      break;
  }
  raw(w.data());
}

void CodeWriter::emit(uint8_t op, uint32_t a, uint32_t b) {
  ByteWriter w;
  w.u8(op);
  w.u30(a);
  w.u30(b);
  raw(w.data());
}

void CodeWriter::emitDebug(uint8_t kind, uint32_t nameIndex, uint8_t reg, uint32_t extra) {
  ByteWriter w;
  w.u8(ovmplus::OP_debug);
  w.u8(kind);
  w.u30(nameIndex);
  w.u8(reg);
  w.u30(extra);
  raw(w.data());
}

// Writes three zero bytes as a placeholder. The fixup records where they are and uses the offset
// after them as its base, matching the decoder's end-relative jumps.
void CodeWriter::branch(uint8_t op, Label target) {
  uint32_t at = offset() + 1;
  code_.push_back(op);
  code_.insert(code_.end(), 3, 0);
  fixups_.push_back({at, offset(), target});
}

void CodeWriter::branchRaw(uint8_t op, int32_t off) {
  ByteWriter w;
  w.u8(op);
  w.s24(off);
  raw(w.data());
}

// Every offset in a switch is relative to its first byte, so every fixup uses base. The default's
// fixup is recorded just before its placeholder, at the position the placeholder then occupies.
void CodeWriter::lookupswitch(Label defaultTarget, const std::vector<Label>& cases) {
  uint32_t base = offset();
  code_.push_back(ovmplus::OP_lookupswitch);
  fixups_.push_back({offset(), base, defaultTarget});
  code_.insert(code_.end(), 3, 0);
  ByteWriter w;
  // The encoded count is the number of cases minus one.
  w.u30(cases.empty() ? 0 : static_cast<uint32_t>(cases.size() - 1));
  raw(w.data());
  for (Label l : cases) {
    fixups_.push_back({offset(), base, l});
    code_.insert(code_.end(), 3, 0);
  }
}

void CodeWriter::raw(const std::vector<uint8_t>& bytes) { code_.insert(code_.end(), bytes.begin(), bytes.end()); }

// Patches each placeholder with label offset minus base as a 24-bit little-endian value; a label
// at 4 with base 12 stores -8 as F8 FF FF. Returns false with a message on the first unbound label
// or out-of-range offset. Clearing fixups_ keeps a second call from patching again.
bool CodeWriter::finish(std::string* error) {
  for (const Fixup& f : fixups_) {
    if (!isBound(f.label)) {
      if (error) *error = "branch to an unbound label";
      return false;
    }
    int64_t off = labels_[f.label] - int64_t(f.base);
    if (off < -0x800000 || off > 0x7FFFFF) {
      if (error) *error = "branch offset does not fit 24 bits";
      return false;
    }
    uint32_t u = static_cast<uint32_t>(off);
    code_[f.at] = static_cast<uint8_t>(u);
    code_[f.at + 1] = static_cast<uint8_t>(u >> 8);
    code_[f.at + 2] = static_cast<uint8_t>(u >> 16);
  }
  fixups_.clear();
  return true;
}

// --- Body limits ---

namespace {

// Counts the stack values a multiname operand needs at runtime besides its pool entry: one for a
// runtime namespace or name, two for both. An index poolEntry does not resolve counts 0.
uint32_t runtimeParts(const Block& block, uint32_t mnIndex) {
  const MultinameEntry* m = poolEntry(block.multinames, mnIndex);
  if (!m) return 0;
  switch (m->kind) {
    case kMnRTQName:
    case kMnRTQNameA:
    case kMnMultinameL:
    case kMnMultinameLA:
      return 1;
    case kMnRTQNameL:
    case kMnRTQNameLA:
      return 2;
    default:
      return 0;
  }
}

// Returns the register an instruction reads or writes, or -1. For a pair shape the second operand
// goes into second; otherwise second is UINT32_MAX. Clamping to 0x3FFFFFFF keeps the value
// non-negative after the int cast.
int localOperand(const Instruction& insn, uint32_t& second) {
  using namespace ovmplus;
  second = UINT32_MAX;
  switch (insn.op) {
    case OP_getlocal0: case OP_setlocal0: return 0;
    case OP_getlocal1: case OP_setlocal1: return 1;
    case OP_getlocal2: case OP_setlocal2: return 2;
    case OP_getlocal3: case OP_setlocal3: return 3;
    default: break;
  }
  const OperandShape shape = opcodeInfo(insn.op).shape;
  if (shape == OperandShape::Local) return static_cast<int>(std::min<uint32_t>(insn.operands[0], 0x3FFFFFFF));
  if (shape == OperandShape::LocalPair) {
    second = insn.operands[1];
    return static_cast<int>(std::min<uint32_t>(insn.operands[0], 0x3FFFFFFF));
  }
  return -1;
}

}  // namespace

// Fails with an offset-prefixed message when the code is empty or cannot be decoded, a branch
// leaves the code, depths disagree where paths join, the stack or scope underflows, or execution
// runs past the end.
bool computeBodyLimits(const Block& block, const MethodBody& body, BodyLimits& out, std::string* error) {
  auto fail = [&](uint32_t pc, const std::string& why) {
    if (error) *error = "offset " + std::to_string(pc) + ": " + why;
    return false;
  };
  const uint8_t* code = body.code.data();
  const size_t length = body.code.size();

  uint32_t params = 0;
  uint8_t flags = 0;
  if (body.method < block.methods.size()) {
    params = static_cast<uint32_t>(block.methods[body.method].paramTypes.size());
    flags = block.methods[body.method].flags;
  }
  // Locals start with one register for the receiver plus one per parameter, and one more when the
  // method needs a rest array or arguments. A body whose method index is out of range counts as
  // having no parameters or flags, which gives 1.
  uint64_t locals = uint64_t(params) + 1 + ((flags & (kNeedRest | kNeedArguments)) ? 1 : 0);
  int64_t maxStack = 0, maxScope = 0;

  struct Depth {
    int64_t stack, scope;
  };
  // seen holds the depth on entry to each reached offset, and work queues offsets not yet
  // processed. Each offset is queued once, when it is first reached.
  std::map<uint32_t, Depth> seen;
  std::deque<uint32_t> work;
  auto reach = [&](int64_t pc, Depth d, uint32_t from) -> bool {
    if (pc < 0 || pc >= int64_t(length)) return fail(from, "branch target " + std::to_string(pc) + " outside the code");
    auto [it, inserted] = seen.emplace(static_cast<uint32_t>(pc), d);
    if (inserted) {
      work.push_back(static_cast<uint32_t>(pc));
    } else if (it->second.stack != d.stack || it->second.scope != d.scope) {
      return fail(from, "stack or scope depth differs at " + std::to_string(pc));
    }
    return true;
  };
  if (length == 0) return fail(0, "empty code");
  if (!reach(0, {0, 0}, 0)) return false;
  for (const ExceptionInfo& e : body.exceptions) {
    // A handler is entered with only the caught value on the stack and no scopes.
    if (!reach(e.target, {1, 0}, e.target)) return false;
    maxStack = std::max<int64_t>(maxStack, 1);
  }

  while (!work.empty()) {
    uint32_t pc = work.front();
    work.pop_front();
    Depth d = seen[pc];
    Instruction insn;
    if (!decodeInstruction(code, length, pc, insn))
      return fail(pc, std::string("cannot decode ") + ovmplus::opcodeName(code[pc]));
    const ovmplus::OpcodeInfo& info = opcodeInfo(insn.op);
    int64_t argc = 0, rt = 0;
    switch (info.shape) {
      case OperandShape::Argc: argc = insn.operands[0]; break;
      case OperandShape::MethodArgc:
      case OperandShape::DispArgc: argc = insn.operands[1]; break;
      case OperandShape::MultinameArgc:
        argc = insn.operands[1];
        rt = runtimeParts(block, insn.operands[0]);
        break;
      case OperandShape::Multiname: rt = runtimeParts(block, insn.operands[0]); break;
      default: break;
    }
    // For example, an opcode with pops 1 and popsPerArg 1, given argc 2 and a multiname with two
    // runtime parts, pops 1 + 2 + 2 = 5 values.
    int64_t pops = info.pops + info.popsPerArg * argc + rt;
    if (d.stack < pops) return fail(pc, std::string("stack underflow at ") + info.name);
    // maxStack is taken from the depth after the instruction's pushes.
    d.stack = d.stack - pops + info.pushes;
    maxStack = std::max(maxStack, d.stack);
    if (insn.op == ovmplus::OP_pushscope || insn.op == ovmplus::OP_pushwith) {
      maxScope = std::max(maxScope, ++d.scope);
    } else if (insn.op == ovmplus::OP_popscope) {
      if (d.scope == 0) return fail(pc, "scope underflow at popscope");
      --d.scope;
    }
    uint32_t second;
    int reg = localOperand(insn, second);
    if (reg >= 0) locals = std::max<uint64_t>(locals, uint64_t(reg) + 1);
    if (second != UINT32_MAX) locals = std::max<uint64_t>(locals, uint64_t(second) + 1);

    // Branch targets and the next instruction both receive the depth after this instruction's pops
    // and pushes.
    for (int64_t target : branchTargets(insn))
      if (!reach(target, d, pc)) return false;
    if (!endsBlock(insn.op)) {
      uint32_t next = pc + insn.size;
      // A non-terminating instruction whose successor would start at or past the end is rejected.
      if (next >= length) return fail(pc, "code falls off the end");
      if (!reach(next, d, pc)) return false;
    }
  }
  out.maxStack = static_cast<uint32_t>(maxStack);
  // Clamped to 0x3FFFFFFF, the same cap localOperand applies to register operands.
  out.localCount = static_cast<uint32_t>(std::min<uint64_t>(locals, 0x3FFFFFFF));
  out.scopeDepth = static_cast<uint32_t>(maxScope);
  return true;
}

bool fillBodyLimits(const Block& block, MethodBody& body, std::string* error) {
  BodyLimits limits;
  if (!computeBodyLimits(block, body, limits, error)) return false;
  body.maxStack = limits.maxStack;
  body.localCount = limits.localCount;
  // The computed depth counts only scopes pushed inside the body, so it is added to the initial
  // depth.
  body.maxScopeDepth = body.initScopeDepth + limits.scopeDepth;
  return true;
}

}  // namespace scriptc
