// Typed entry thunks in front of the interpreter.
#include "ovmexec/Interpreter.h"

#include "ovmplus/CoreTypes.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

namespace {
// The native form of an interpreted method's result.
uintptr_t resultWord(MethodEnv* env, Atom a)
{
    Traits* t = env->method()->returnType();
    const CoreTypes& types = env->core()->coreTypes;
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
} // namespace

uintptr_t interpEnter32(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    return resultWord(env, interpret(env, argc, ap));
}

double interpEnterDouble(MethodEnv* env, int32_t argc, uint32_t* ap)
{
    return OvmCore::number_d(interpret(env, argc, ap));
}

Atom interpEnterAtoms(MethodEnv* env, int32_t argc, Atom* args)
{
    Atom a = interpretAtoms(env, argc, args);
    // No type, or an integer atom (coerced to int, uint or Number): boxing
    // the native form gives the same atom.
    if (!env->method()->returnType() || isIntAtom(a))
        return a;
    if (env->method()->returnsDouble())
        return env->core()->doubleToAtom(OvmCore::number_d(a));
    return env->boxResult(resultWord(env, a));
}

} // namespace ovmplus
