// Method body code: an instruction decoder driven by the VM's opcode table,
// a code writer with labels, and the computation of a body's max stack,
// local count and scope depth by following every path through the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <ovmplus/Opcodes.h>

#include "scriptc/Block.h"

namespace scriptc {

struct Instruction {
  uint32_t pc = 0;
  uint8_t op = 0;
  uint32_t size = 0;            // bytes, opcode included
  uint32_t operands[4] = {};    // in code order; S24 and S8 operands sign-extended
  int operandCount = 0;
  // lookupswitch: the default offset is operands[0], the case count
  // operands[1]; the count + 1 case offsets are here (relative to pc).
  std::vector<int32_t> cases;
};

// Decodes the instruction at pc. False when it runs past the end of the code
// or when the opcode is illegal in byte code (operand count -1).
bool decodeInstruction(const uint8_t* code, size_t length, size_t pc, Instruction& out);

// Branch targets of a decoded instruction, as code offsets.
std::vector<int64_t> branchTargets(const Instruction& insn);

// True for the instructions after which control never reaches the next one.
bool endsBlock(uint8_t op);

class CodeWriter {
 public:
  using Label = uint32_t;

  Label newLabel();
  void bind(Label label);  // at the current offset
  bool isBound(Label label) const;
  uint32_t labelOffset(Label label) const;  // offset of a bound label

  uint32_t offset() const { return static_cast<uint32_t>(code_.size()); }

  // An instruction without operands, or with the operands its shape takes
  // (pushbyte and getscopeobject take one byte, everything else U30; the
  // debug instruction takes kind, string index, register, extra).
  void emit(uint8_t op);
  void emit(uint8_t op, uint32_t a);
  void emit(uint8_t op, uint32_t a, uint32_t b);
  void emitDebug(uint8_t kind, uint32_t nameIndex, uint8_t reg, uint32_t extra);
  // Branches: the S24 offset is relative to the end of the instruction.
  void branch(uint8_t op, Label target);
  // lookupswitch: offsets relative to the lookupswitch opcode itself.
  void lookupswitch(Label defaultTarget, const std::vector<Label>& cases);
  // Raw bytes (malformed code, opcodes the table calls illegal).
  void raw(const std::vector<uint8_t>& bytes);
  // Raw branch operands, not tied to labels.
  void branchRaw(uint8_t op, int32_t offset);

  // Patches every branch; false (with a message) when a label is unbound or
  // an offset does not fit 24 bits.
  bool finish(std::string* error = nullptr);
  const std::vector<uint8_t>& code() const { return code_; }
  std::vector<uint8_t> takeCode() { return std::move(code_); }

 private:
  struct Fixup {
    uint32_t at;      // position of the S24 field
    uint32_t base;    // offset the branch is relative to
    Label label;
  };
  std::vector<uint8_t> code_;
  std::vector<int64_t> labels_;  // -1 while unbound
  std::vector<Fixup> fixups_;
};

struct BodyLimits {
  uint32_t maxStack = 0;
  uint32_t localCount = 0;
  uint32_t scopeDepth = 0;  // deepest scope pushes inside the body
};

// Follows every path from the start and from each handler target (which
// starts with the exception value on the stack and no scopes). The local
// count covers the receiver, the parameters, the rest or arguments array
// and every register the code names. False (with a message) for code that
// cannot be decoded, underflows its stack or scopes, or branches outside
// the code.
bool computeBodyLimits(const Block& block, const MethodBody& body, BodyLimits& out,
                       std::string* error = nullptr);

// computeBodyLimits, then stores max stack, local count and max scope depth
// (init scope depth + scope depth) in the body.
bool fillBodyLimits(const Block& block, MethodBody& body, std::string* error = nullptr);

}  // namespace scriptc
