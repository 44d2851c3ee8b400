// The class object of Namespace: makes namespace values from a URI, or from
// a prefix and a URI.
#pragma once
#include "ovmplus/ClassClosure.h"

namespace ovmplus {

class NamespaceClass : public ClassClosure {
public:
    static ClassClosure* createClass(VTable* cvtable);
    // Stores itself into the toplevel's namespaceClass; empty prototype.
    explicit NamespaceClass(VTable* cvtable);

    // One namespace argument is itself the result; otherwise as construct.
    Atom call(int argc, Atom* argv) override;
    // () the empty URI; (value) the namespace of the value; (prefix, uri)
    // that pair, TypeError 1098 for a non-empty prefix with an empty URI.
    Atom construct(int argc, Atom* argv) override;
};

} // namespace ovmplus
