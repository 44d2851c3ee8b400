// Basic value types of the script VM.
#pragma once
#include <cstdint>

namespace ovmplus {

// One UTF-16 code unit.
typedef uint16_t wchar;

// The VM's 32-bit tagged value word. The low three bits are the tag.
typedef intptr_t Atom;

static_assert(sizeof(Atom) == 4, "atoms are 32-bit words");

} // namespace ovmplus
