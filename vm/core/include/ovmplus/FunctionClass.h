// The class object of Function. Its construction also completes the delegate
// chains of the root objects: the Object class object delegates to
// Class.prototype and the toplevel to Object.prototype.
#pragma once
#include "ovmplus/ClassClosure.h"

namespace ovmplus {

class FunctionClass : public ClassClosure {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit FunctionClass(VTable* cvtable);

    // A new function that does nothing, made by the class's own byte code.
    ClassClosure* createEmptyFunction();

    // Both: with arguments EvalError 1066 (function bodies from text are not
    // supported); without, a new empty function.
    Atom call(int argc, Atom* argv) override;
    Atom construct(int argc, Atom* argv) override;
};

// The natives of Function serve function objects and method closures alike.
// Calls the function with `receiver` and the given arguments.
Atom callFunction(ScriptObject* function, Atom receiver, const Atom* args, uint32_t argc);
// Calls the function with `receiver` and the elements of an Array (none for
// null or undefined; TypeError 1116 for anything else).
Atom applyFunction(ScriptObject* function, Atom receiver, Atom array);

} // namespace ovmplus
