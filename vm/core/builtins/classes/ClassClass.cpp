// The Class class object and the native of Class.prototype.
#include "ovmplus/ClassClass.h"

#include "VmBuiltins.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/ObjectClass.h"
#include "ovmplus/Toplevel.h"

namespace ovmplus {

ClassClosure* ClassClass::createClass(VTable* cvtable)
{
    return newClassObject<ClassClass>(cvtable);
}

// Registers itself as the toplevel's classClass, which FunctionClass::createClass later reads to
// give the Object class object its delegate.
ClassClass::ClassClass(VTable* cvtable) : ClassClosure(cvtable)
{
    toplevel()->classClass = this;
    createEmptyPrototype();
}

Atom ClassClass::construct(int argc, Atom* argv)
{
    // Any attempt to construct throws a TypeError naming this class's traits.
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1115, traits()->format());
}

} // namespace ovmplus
