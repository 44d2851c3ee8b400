// Method closures: the value of reading a method by name, a function bound
// to the method's environment and the receiver it was read from. Reading the
// same method of the same receiver again gives the same closure while that
// closure is alive (a weak cache per method environment).
#pragma once
#include "kvgc/GC.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/ScriptObject.h"

namespace ovmplus {

class MethodEnv;

class MethodClosure : public ScriptObject {
public:
    MethodClosure(VTable* ivtable, ScriptObject* prototype, MethodEnv* env, Atom savedThis);
    ~MethodClosure() override;

    // Runs the method on the saved receiver; the caller's receiver is ignored.
    Atom call(int argc, Atom* argv) override;
    // TypeError 1064.
    Atom construct(int argc, Atom* argv) override;
    bool isMethodClosure() const override { return true; }
    // "MC{" receiver " " method "}@" address.
    String* format(OvmCore* core) const override;

    MethodEnv* env() const { return m_env; }
    Atom savedThis() const { return m_savedThis; }
    // The bound method's parameter count.
    int32_t get_length() const;

private:
    KVgc::WriteBarrierPtr<MethodEnv> m_env;
    Atom m_savedThis;
};

class MethodClosureClass : public ClassClosure {
public:
    // Creation function of the native class record; also installs the
    // toplevel's method-closure hook.
    static ClassClosure* createClass(VTable* cvtable);
    // Stores itself into the toplevel's methodClosureClass; its prototype is
    // a new empty function.
    explicit MethodClosureClass(VTable* cvtable);

    // The closure of the environment and receiver: the cached one while it
    // lives, else a new one entered into the environment's cache.
    Atom create(MethodEnv* env, Atom savedThis);

    // Method closures are not made by script: both answer null.
    Atom call(int argc, Atom* argv) override;
    Atom construct(int argc, Atom* argv) override;
};

} // namespace ovmplus
