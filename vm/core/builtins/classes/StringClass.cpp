// The String class object: calling or constructing it converts to a string.
#include "ovmplus/StringClass.h"

#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// ---------------------------------------------------------------------------
// The class object

ClassClosure* StringClass::createClass(VTable* cvtable)
{
    // Sized as in the other class objects: the extra bytes cover the slots beyond
    // sizeof(StringClass), and are zero when the traits report less.
    Traits* t = cvtable->traits();
    uint32_t size = t->totalSize();
    if (size < sizeof(StringClass))
        size = sizeof(StringClass);
    return new (t->core()->gc(), size - sizeof(StringClass)) StringClass(cvtable);
}

StringClass::StringClass(VTable* cvtable) : ClassClosure(cvtable)
{
    toplevel()->stringClass = this;
    createEmptyPrototype();
}

Atom StringClass::call(int argc, Atom* argv)
{
    return construct(argc, argv);
}

// Both call and construct return a primitive string. No argument gives the empty string; otherwise
// argv[1] is converted and later arguments are ignored.
Atom StringClass::construct(int argc, Atom* argv)
{
    OvmCore* c = core();
    return (argc == 0 ? c->kEmptyString : c->string(argv[1]))->atom();
}

} // namespace ovmplus
