// The assembler: a line-oriented text form of a whole block.
//
//   ; comment                           labels: `name:` at the start of a line
//   .version 46 16
//   .int 5 | .uint 7 | .double 1.5 | .string "s" | .namespace NS | .nsset NS, ... | .multiname MN
//                                       constant entries appended as written (no reuse)
//   .metadata SYM NAME [KEY = VALUE, ...]
//   .method SYM  .name NAME .returns MN .param MN .optional VALUE .paramname NAME .flags F...  .end
//   .class SYM   .name MN .super MN .flags F... .protectedns NS .interface MN
//                .iinit METHOD .cinit METHOD .itrait TRAIT .ctrait TRAIT  .end
//   .script      .init METHOD .trait TRAIT  .end
//   .body METHOD .maxstack N .localcount N .initscope N .maxscope N
//                instructions, labels, .bytes B..., .try FROM TO TARGET [type MN] [name MN],
//                .trait TRAIT  .end
//
// Operands name constants symbolically and reuse the first equal entry, or
// give a raw pool index as #N:
//   NAME   "text" | * (index 0) | #N
//   NS     KIND NAME | * | #N     KIND: private namespace package internal protected explicit staticprotected
//   NSSET  [NS, ...] | #N
//   MN     qname(NS, NAME) qnamea(..) multiname(NAME, NSSET) multinamea(..) rtqname(NAME)
//          rtqnamea(..) rtqnamel() rtqnamela() multinamel(NSSET) multinamela(..) | * | #N
//   VALUE  int N | uint N | double D | utf8 NAME | true | false | null | undefined | KIND NAME,
//          each kind also with a raw index (#N); #K #N for any kind byte
//   TRAIT  KIND MN [id N] [disp N] [type MN] [value VALUE] [method M] [class C]
//          [final] [override] [attrs N] [metadata MD ...]
//   METHOD, C, MD: a symbol or #N.  D: a number, NaN, Infinity, -Infinity or bits 0xHEX.
//
// Max stack, local count and max scope depth are computed from the code
// unless given; the init scope depth defaults to 0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "scriptc/Block.h"

namespace scriptc {

struct AsmError {
  int line = 0;
  std::string message;
};

// Assembles text into a block model. False when there were errors (all of
// them are reported).
bool assemble(std::string_view text, Block& out, std::vector<AsmError>* errors = nullptr);

}  // namespace scriptc
