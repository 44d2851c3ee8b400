// The Object class object and the natives behind Object.prototype's methods.
#include "ovmplus/ObjectClass.h"

#include "VmBuiltins.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

ClassClosure* ObjectClass::createClass(VTable* cvtable)
{
    return newClassObject<ObjectClass>(cvtable);
}

ObjectClass::ObjectClass(VTable* cvtable) : ClassClosure(cvtable)
{
    Toplevel* top = toplevel();
    top->objectClass = this;
    // Object.prototype ends every delegate chain: it has no delegate itself.
    ScriptObject* p = top->objectVTable() ? core()->newObject(top->objectVTable(), nullptr) : nullptr;
    if (!p)
        core()->throwErrorV(nullptr, 1000);
    setPrototype(p);
}

Atom ObjectClass::call(int argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom ObjectClass::construct(int argc, Atom* argv)
{
    if (argc >= 1 && !isNullOrUndefined(argv[1]))
        return argv[1];
    ScriptObject* o = core()->newObject(ivtable(), prototype());
    if (!o)
        core()->throwErrorV(nullptr, 1000);
    return o->toAtom();
}

} // namespace ovmplus
