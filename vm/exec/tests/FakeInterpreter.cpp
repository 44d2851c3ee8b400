/*
 * Replaces interpret so that each call adds one to fakeinterp::runs and returns
 * fakeinterp::result, whatever the method.
 */
#include "FakeInterpreter.h"

#include "ovmexec/Interpreter.h"

namespace fakeinterp {
ovmplus::Atom result = ovmplus::undefinedAtom;
int runs = 0;
} // namespace fakeinterp

namespace ovmplus {
Atom interpret(MethodEnv*, int32_t, uint32_t*)
{
    ++fakeinterp::runs;
    return fakeinterp::result;
}
} // namespace ovmplus
