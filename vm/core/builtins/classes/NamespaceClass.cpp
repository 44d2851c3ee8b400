// The Namespace class object and the natives of namespace values.
#include "ovmplus/NamespaceClass.h"

#include "VmBuiltins.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/ObjectClass.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"

namespace ovmplus {

ClassClosure* NamespaceClass::createClass(VTable* cvtable)
{
    return newClassObject<NamespaceClass>(cvtable);
}

NamespaceClass::NamespaceClass(VTable* cvtable) : ClassClosure(cvtable)
{
    toplevel()->namespaceClass = this;
    createEmptyPrototype();
}

Atom NamespaceClass::call(int argc, Atom* argv)
{
    // The receiver sits in argv[0], so the arguments start at argv[1]. A call with exactly one
    // argument that is already a namespace returns that same value; construct would always make a
    // new one.
    if (argc == 1 && isNamespaceAtom(argv[1]))
        return argv[1];
    return construct(argc, argv);
}

Atom NamespaceClass::construct(int argc, Atom* argv)
{
    OvmCore* c = core();
    Namespace* ns;
    // No argument gives a namespace on the empty string. One argument is converted as a public
    // namespace. Two or more use argv[1] and argv[2] and ignore the rest; a null result there is
    // TypeError 1098, naming the first argument.
    if (argc <= 0) {
        ns = c->newNamespace(makeAtom(c->kEmptyString, kStringType));
    } else if (argc == 1) {
        ns = c->newNamespaceFromAtom(argv[1], Namespace::NS_Public);
    } else {
        ns = c->newNamespaceWithPrefix(argv[1], argv[2]);
        if (!ns)
            throwBuiltinError(c, toplevel(), kTypeErrorClass, 1098, c->string(argv[1]));
    }
    // Any other null result is reported as error 1000.
    if (!ns)
        c->throwErrorV(nullptr, 1000);
    return makeAtom(ns, kNamespaceType);
}

} // namespace ovmplus
