// The smallest stand-in for the interpreter: it returns a chosen atom and
// counts its runs.
#pragma once
#include "ovmplus/Atom.h"

namespace fakeinterp {
extern ovmplus::Atom result;
extern int runs;
} // namespace fakeinterp
