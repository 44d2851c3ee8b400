/*
 * Tracks operand-stack and scope depth while instructions go to the CodeWriter, and checks that
 * every path into a label arrives with the same depths. Each emitted instruction passes through
 * emitted, which updates depths, maxima and reachability. branch, lookupswitch and bind record
 * per-label states in states_. Internal inconsistencies throw CompileError at loc.
 */
#include "Emitter.h"

namespace scriptc::compiler {

using namespace ovmplus;

void Emitter::fault(const std::string& what) const {
  throw CompileError(loc, "internal error in code generation: " + what);
}

void Emitter::emitted(uint8_t o, int extraPops, uint32_t argc) {
  const OpcodeInfo& info = opcodeInfo(o);
  if (info.operandCount < 0) fault(std::string("illegal opcode ") + info.name);
  // Pops combine fixed pops, runtime name parts and per-argument pops: pops 1, popsPerArg 1, argc
  // 3, extraPops 1 gives 5.
  int pops = info.pops + extraPops + int(argc) * info.popsPerArg;
  if (reachable_ && stack_ < pops) fault(std::string("stack underflow at ") + info.name);
  stack_ = stack_ - pops + info.pushes;
  // Unreachable code is not checked for underflow, so the depth is clamped rather than left
  // negative.
  if (stack_ < 0) stack_ = 0;  // dead code
  if (stack_ > maxStack_) maxStack_ = stack_;
  if (o == OP_pushscope || o == OP_pushwith) {
    ++scope_;
    if (scope_ > maxScope_) maxScope_ = scope_;
  } else if (o == OP_popscope) {
    if (scope_ == 0 && reachable_) fault("scope underflow");
    if (scope_ > 0) --scope_;
  }
  if (o == OP_returnvoid || o == OP_returnvalue || o == OP_throw || o == OP_jump || o == OP_lookupswitch)
    reachable_ = false;
}

void Emitter::record(Label l, int stack, int scope) {
  State& s = states_[l];
  // A stack of -1 marks a label no path has reached yet; the first recording sets its depths and
  // later ones must match.
  if (s.stack < 0) {
    s.stack = stack;
    s.scope = scope;
    return;
  }
  if (s.stack != stack || s.scope != scope)
    fault("unbalanced join: stack " + std::to_string(stack) + " vs " + std::to_string(s.stack) + ", scope " +
          std::to_string(scope) + " vs " + std::to_string(s.scope));
}

void Emitter::branch(uint8_t o, Label target) {
  bool wasReachable = reachable_;
  emitted(o, 0, 0);
  w_.branch(o, target);
  // The target gets the depths after the branch's own pops, such as a conditional branch's
  // consumed operands.
  if (wasReachable) record(target, stack_, scope_);
}

void Emitter::lookupswitch(Label def, const std::vector<Label>& cases) {
  bool wasReachable = reachable_;
  emitted(OP_lookupswitch, 0, 0);
  w_.lookupswitch(def, cases);
  if (wasReachable) {
    record(def, stack_, scope_);
    for (Label c : cases) record(c, stack_, scope_);
  }
}

void Emitter::bind(Label l) {
  // Fall-through is recorded first, so it is checked against earlier branches before the label's
  // state is adopted.
  if (reachable_) record(l, stack_, scope_);
  State& s = states_[l];
  if (s.stack >= 0) {
    stack_ = s.stack;
    scope_ = s.scope;
    reachable_ = true;
  }
  w_.bind(l);
}

void Emitter::bindHandler(Label l) {
  if (reachable_) fault("a handler is reached by falling through");
  w_.bind(l);
  // A handler starts with just the caught exception on the stack and no scopes, whatever the code
  // before it held.
  stack_ = 1;
  scope_ = 0;
  if (stack_ > maxStack_) maxStack_ = stack_;
  reachable_ = true;
}

std::vector<uint8_t> Emitter::finish() {
  std::string err;
  if (!w_.finish(&err)) fault(err);
  return w_.takeCode();
}

}  // namespace scriptc::compiler
