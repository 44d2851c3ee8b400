// The interpreter is not part of these tests: verified methods only get its
// entry thunks installed, and nothing here runs them.
#include "ovmexec/Interpreter.h"

namespace ovmplus {
Atom interpret(MethodEnv*, int32_t, uint32_t*)
{
    return undefinedAtom;
}
} // namespace ovmplus
