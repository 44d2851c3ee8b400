// Class objects: a script object that holds its class's prototype, converts
// its argument when called and makes instances when constructed. Function
// objects are class closures whose vtable carries a callable environment.
#pragma once
#include "kvgc/RCObject.h"
#include "ovmplus/ScriptObject.h"

namespace ovmplus {

class MethodEnv;

class ClassClosure : public ScriptObject {
public:
    // A class object over a (linked) class vtable; null when out of memory.
    static ClassClosure* create(VTable* cvtable);
    explicit ClassClosure(VTable* cvtable);
    ~ClassClosure() override;

    // With a callable environment: calls the function with argv[0] as
    // receiver. Otherwise converts its one argument to the instance type.
    Atom call(int argc, Atom* argv) override;
    // A new instance, initialised by the function or the instance initialiser.
    Atom construct(int argc, Atom* argv) override;
    String* format(OvmCore* core) const override;

    ScriptObject* prototype() const { return m_prototype; }
    void setPrototype(ScriptObject* p) { m_prototype = p; }
    // The prototype becomes a new plain object made by the Object class.
    void createEmptyPrototype();
    // The vtable of instances.
    VTable* ivtable() const;
    // The environment of a function object, else null.
    MethodEnv* callEnv() const;

    // ---- natives of Class and Function ----
    // The prototype as an object atom, undefined when there is none.
    Atom get_prototype() const;
    // Null or undefined clears, an object becomes the prototype, anything
    // else is error 1049.
    void set_prototype(Atom value);
    // The parameter count of the function's method (or the initialiser's).
    int32_t get_length() const;
    // Calls with `receiver` and the arguments that follow it.
    Atom call_this(Atom receiver, Atom* args, int32_t argc);
    // Calls with `receiver` and the elements of an Array (1116 otherwise).
    Atom apply(Atom receiver, Atom array);

private:
    KVgc::RCPtr<ScriptObject> m_prototype;
};

} // namespace ovmplus
