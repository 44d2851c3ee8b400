// The Error class and its subclasses. Error objects capture the call stack
// when they are made; natives raise script errors through the class objects.
#pragma once
#include "kvgc/GC.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/ScriptObject.h"

namespace ovmplus {

class StackTrace;
class String;

// Every instance of Error and its subclasses.
class ErrorObject : public ScriptObject {
public:
    // Captures the current call stack (none when no call stack is kept).
    ErrorObject(VTable* ivtable, ScriptObject* prototype);
    ~ErrorObject() override;

    StackTrace* stackTrace() const { return m_trace; }
    // The error's string, "\n", then the stack text when there is a trace.
    String* getStackTrace();

private:
    KVgc::WriteBarrierPtr<StackTrace> m_trace;
};

// The class object of Error.
class ErrorClass : public ClassClosure {
public:
    static ClassClosure* createClass(VTable* cvtable);
    // Error.prototype is itself an error object, delegating to Object.prototype.
    explicit ErrorClass(VTable* cvtable);

    // Calling an error class makes an instance, as constructing does.
    Atom call(int argc, Atom* argv) override;
    // Error objects for Error and, through the base chain, its subclasses.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

    // Throws a new instance made with "Error #id: text" (the arguments in
    // place of %1 to %6) and the id. Never returns.
    [[noreturn]] void throwError(int id, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr,
                                 String* a4 = nullptr, String* a5 = nullptr, String* a6 = nullptr);
};

// The class objects of the subclasses (one shared creation function).
class NativeErrorClass : public ClassClosure {
public:
    static ClassClosure* createClass(VTable* cvtable);
    explicit NativeErrorClass(VTable* cvtable);
    Atom call(int argc, Atom* argv) override;
};

} // namespace ovmplus
