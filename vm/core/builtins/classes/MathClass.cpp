// The Math class object: not callable nor constructible; it owns the
// random generator of its toplevel.
#include "ovmplus/MathClass.h"

#include "ovmplus/MathUtils.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

ClassClosure* MathClass::createClass(VTable* cvtable)
{
    // Allocates at least sizeof(MathClass), with any extra bytes the class traits ask for placed
    // after the object.
    Traits* t = cvtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(MathClass))
        size = sizeof(MathClass);
    return new (t->core()->gc(), size - sizeof(MathClass)) MathClass(cvtable);
}

MathClass::MathClass(VTable* cvtable) : ClassClosure(cvtable)
{
    createEmptyPrototype();
    // Each Math class object seeds its own generator, which Math.random then advances.
    MathUtils::randomSeed(m_random);
}

MathClass::~MathClass()
{
    m_random = RandomState{};
}

// Math cannot be called or constructed; both attempts throw a TypeError, each with its own error
// id.
Atom MathClass::call(int, Atom*)
{
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1075);
}

Atom MathClass::construct(int, Atom*)
{
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1076);
}

} // namespace ovmplus
