#pragma once
// Code emission with exact stack and scope accounting.

#include <cstdint>
#include <string>
#include <vector>

#include <ovmplus/Opcodes.h>

#include "scriptc/Code.h"
#include "scriptc/compiler/Diagnostics.h"

namespace scriptc::compiler {

class Emitter {
 public:
  using Label = CodeWriter::Label;

  // An instruction; `extraPops` counts runtime multiname parts and `argc`
  // the argument count of call-like instructions.
  void op(uint8_t o) { emitted(o, 0, 0); w_.emit(o); }
  void op(uint8_t o, uint32_t a, int extraPops = 0) { emitted(o, extraPops, argcOf(o, a)); w_.emit(o, a); }
  void op2(uint8_t o, uint32_t a, uint32_t b, int extraPops = 0) { emitted(o, extraPops, b); w_.emit(o, a, b); }

  Label newLabel() {
    Label l = w_.newLabel();
    if (states_.size() <= l) states_.resize(l + 1);
    return l;
  }
  // A branch; the target's expected depths are recorded (and checked when known).
  void branch(uint8_t o, Label target);
  void lookupswitch(Label def, const std::vector<Label>& cases);
  // Binds a label: the depths of the paths reaching it must agree.
  void bind(Label l);
  // Binds a label that starts a backward-branch target (emits `label`).
  // A loop head placed right after the jump into the loop takes the depths
  // of that jump, as the verifier does.
  void bindLoopHead(Label l) {
    if (!reachable_ && states_[l].stack < 0) record(l, stack_, scope_);
    bind(l);
    op(ovmplus::OP_label);
  }
  // Starts an exception handler: the stack holds the exception, no scopes.
  void bindHandler(Label l);
  uint32_t offsetOf(Label l) const { return w_.labelOffset(l); }
  uint32_t offset() const { return w_.offset(); }

  bool reachable() const { return reachable_; }
  int stack() const { return stack_; }
  int scope() const { return scope_; }
  int maxStack() const { return maxStack_; }
  int maxScope() const { return maxScope_; }

  std::vector<uint8_t> finish();

  SourceLoc loc;  // for error messages

 private:
  struct State {
    int stack = -1, scope = -1;
  };
  static uint32_t argcOf(uint8_t o, uint32_t a) {
    return ovmplus::opcodeInfo(o).shape == ovmplus::OperandShape::Argc ? a : 0;
  }
  void emitted(uint8_t o, int extraPops, uint32_t argc);
  void record(Label l, int stack, int scope);
  [[noreturn]] void fault(const std::string& what) const;

  CodeWriter w_;
  std::vector<State> states_;
  int stack_ = 0, scope_ = 0, maxStack_ = 0, maxScope_ = 0;
  bool reachable_ = true;
};

}  // namespace scriptc::compiler
