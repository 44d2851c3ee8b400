// The types that the VM's own built-in library defines, kept by the core.
#pragma once

namespace ovmplus {

class OvmCore;
class Traits;

struct CoreTypes {
    Traits* object = nullptr;
    Traits* klass = nullptr;
    Traits* namespaceType = nullptr;
    Traits* function = nullptr;
    Traits* boolean = nullptr;
    Traits* number = nullptr;
    Traits* intType = nullptr;
    Traits* uintType = nullptr;
    Traits* string = nullptr;
    Traits* array = nullptr;
    Traits* regexp = nullptr;
    Traits* date = nullptr;
    Traits* error = nullptr;
    Traits* qname = nullptr;
    Traits* xml = nullptr;
    Traits* xmlList = nullptr;
    Traits* nullType = nullptr;
    Traits* voidType = nullptr;
    Traits* methodClosure = nullptr;
    Traits* mathClass = nullptr;
    Traits* numberClass = nullptr;
    Traits* intClass = nullptr;
    Traits* uintClass = nullptr;
    Traits* booleanClass = nullptr;
    Traits* stringClass = nullptr;

    // The record of a core (the core's own field, rooted with the core).
    static CoreTypes& of(OvmCore* core);
    // Empties the record (a core about to read another first library).
    static void forget(OvmCore* core);
};

} // namespace ovmplus
