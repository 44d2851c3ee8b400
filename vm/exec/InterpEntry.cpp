// Typed entry thunks in front of the interpreter.
#include "ovmexec/Interpreter.h"

#include "ovmplus/CoreTypes.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

uintptr_t interpEnter32(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    Atom a = interpret(env, argc, ap);
    Traits* t = env->method()->returnType();
    const CoreTypes& types = CoreTypes::of(env->core());
    if (!t || t == types.object || t == types.voidType)
        return uintptr_t(a);
    if (t == types.intType)
        return uintptr_t(OvmCore::integer_i(a));
    if (t == types.uintType)
        return uintptr_t(OvmCore::integer_u(a));
    if (t == types.boolean)
        return uintptr_t(a) >> 3;
    return uintptr_t(a) & ~uintptr_t(7);
}

double interpEnterDouble(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    return OvmCore::number_d(interpret(env, argc, ap));
}

} // namespace ovmplus
