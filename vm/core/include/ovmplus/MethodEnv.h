// A method bound to one vtable: what calls go through. Also the scope
// descriptions the code of a type starts with.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "kvgc/RCObject.h"
#include "ovmplus/Atom.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

class CallStackNode;
class ClassClosure;
class Multiname;
class Namespace;
class NamespaceSet;
class ObcContext;
class OvmCore;
class ScriptObject;
class String;
class Toplevel;
class Traits;
class VTable;

// The types of a scope chain: size entries in use out of a fixed capacity,
// each a type with its is-with flag (bit 0 of the entry).
class ScopeTypeChain : public KVgc::GCObject {
public:
    // A chain with the outer chain's entries and room for `extra` more;
    // null when out of memory.
    static ScopeTypeChain* create(KVgc::GC* gc, const ScopeTypeChain* outer, uint32_t extra);
    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }
    Traits* type(uint32_t i) const { return reinterpret_cast<Traits*>(m_entries[i] & ~uintptr_t(1)); }
    bool isWith(uint32_t i) const { return (m_entries[i] & 1) != 0; }
    // Appends an entry (ignored when the chain is full).
    void add(Traits* t, bool isWith);

private:
    ScopeTypeChain() = default;
    uint32_t m_size;
    uint32_t m_capacity;
    uintptr_t m_entries[1];
};

// A scope chain at run time: its types, the default XML namespace and one
// value per type.
class ScopeChain : public KVgc::GCObject {
public:
    // Copies the outer chain's values (its types must start `types`); null
    // when out of memory.
    static ScopeChain* create(KVgc::GC* gc, ScopeTypeChain* types, const ScopeChain* outer, Namespace* dxns);
    ScopeTypeChain* types() const { return m_types; }
    uint32_t size() const { return m_types->size(); }
    Atom value(uint32_t i) const { return m_values[i]; }
    void setValue(uint32_t i, Atom value);
    Namespace* defaultXmlNamespace() const { return m_dxns; }

private:
    ScopeChain() = default;
    KVgc::WriteBarrierPtr<ScopeTypeChain> m_types;
    KVgc::RCPtr<Namespace> m_dxns;
    Atom m_values[1];
};

class MethodEnv : public KVgc::GCObject {
public:
    // An environment for `method` in `vtable`, whose type must be the
    // method's declaring type (else 1107). Registers it with the block's
    // environment by method index and gives a method that needs an
    // activation its activation vtable. Throws on failure.
    static MethodEnv* create(MethodInfo* method, VTable* vtable);

    MethodInfo* method() const { return m_method; }
    VTable* vtable() const { return m_vtable; }
    Toplevel* toplevel() const { return m_vtable->toplevel(); }
    OvmCore* core() const { return m_vtable->traits()->core(); }
    ObcContext* obcEnv() const { return m_vtable->obcEnv(); }
    ScopeChain* scope() const { return m_vtable->scope(); }

    // The code entry this environment calls (starts as the copying stub).
    void* codeEntry() const { return m_impl; }
    void setCodeEntry(void* entry) { m_impl = entry; }
    // Calls the code entry with a native argument area.
    uintptr_t call32(int32_t argc, uint32_t* ap) { return reinterpret_cast<GprMethodProc>(m_impl)(this, argc, ap); }
    double callN(int32_t argc, uint32_t* ap) { return reinterpret_cast<FprMethodProc>(m_impl)(this, argc, ap); }

    // Calls the method with atoms (argv[0] is the receiver): checks the
    // count (1063), coerces each argument to its declared type and boxes the
    // result by the return type.
    Atom invokeChecked(int32_t argc, Atom* argv);
    // Coerces argv[0..argc] into a native argument area (of argSize(argc)
    // bytes) by the declared types.
    void unboxCoerceArgs(int32_t argc, Atom* argv, uint32_t* ap);
    // The atoms the method receives: each argument coerced to its parameter
    // type, exactly as unboxCoerceArgs and boxing them again would give.
    void coerceArgs(int32_t argc, const Atom* argv, Atom* out) const;
    uint32_t argSize(int32_t argc) const;
    // The atom of a code entry's 32-bit result by the return type.
    Atom boxResult(uintptr_t r) const;

    // Function objects: the function; script environments: the global object.
    ScriptObject* globalObject() const { return m_global; }
    void setGlobalObject(ScriptObject* o);
    // Script environments: the global object, made and initialised (the
    // script's initialiser runs with it as receiver) on first use.
    ScriptObject* initScriptGlobal();
    // Makes the global object of a script environment without running the
    // initialiser.
    ScriptObject* createScriptGlobal();
    // The global object of the script that defines the name: 1008 when
    // ambiguous, 1065 when no script does.
    ScriptObject* finddef(const Multiname& name);

    // ---- run-time operations of running code (errors through the toplevel) ----
    // 1009 for null, 1010 for undefined (1107 without a TypeError class).
    void nullcheck(Atom a);
    [[noreturn]] void npe();
    // The instance type of a class object (1041 for other objects).
    Traits* toClassITraits(Atom a);
    // The atom when it is of the type, else null.
    Atom astype(Atom a, Traits* type);
    // Null for null and undefined, the object when of the type, else 1034.
    ScriptObject* coerceAtom2SO(Atom a, Traits* type);
    // The `in` operator: a boolean atom.
    Atom in(Atom name, Atom object);
    Atom getpropertylate_i(Atom object, int32_t index);
    Atom getpropertylate_u(Atom object, uint32_t index);
    void setpropertylate_i(Atom object, int32_t index, Atom value);
    void setpropertylate_u(Atom object, uint32_t index, Atom value);
    // Initialises a property through the binding in `vtable`'s type;
    // constant slots only from that type's own initialiser.
    void initproperty(Atom object, const Multiname* name, Atom value, VTable* vtable);
    // Access through the base type of this environment's type.
    Atom getsuper(Atom object, const Multiname* name);
    void setsuper(Atom object, const Multiname* name, Atom value);
    // argv[0] is the receiver.
    Atom callsuper(const Multiname* name, int argc, Atom* argv);
    // The delete operator: a boolean atom (1120 for fixed properties).
    Atom delproperty(Atom object, const Multiname* name);
    // Forms with a runtime name `index`: integer numbers go to the index
    // forms, objects that take object keys get the key itself, any other
    // key becomes the interned name of `name` (which is changed).
    Atom getpropertyHelper(Atom object, Multiname* name, VTable* vtable, Atom index);
    void setpropertyHelper(Atom object, Multiname* name, Atom value, VTable* vtable, Atom index);
    void initpropertyHelper(Atom object, Multiname* name, Atom value, VTable* vtable, Atom index);
    Atom delpropertyHelper(Atom object, Multiname* name, Atom index);
    // The runtime name of a delete (1119 for XML and XMLList names).
    void initMultinameLateForDelete(Multiname& name, Atom index);
    // Objects: their descendants; others 1016.
    Atom getdescendants(Atom object, const Multiname* name);
    // The filter operator's operand must be XML or XMLList (1123).
    void checkfilter(Atom a);
    // Scope lookup: `scopes` holds `depth` local scope values (innermost
    // last), with-scopes from index `withBase` on (-1: none).
    Atom findproperty(ScopeChain* outer, const Atom* scopes, int depth, int withBase, const Multiname* name,
                      bool strict);
    ScriptObject* finddefNs(Namespace* ns, String* name);
    ScriptObject* finddefNsset(NamespaceSet* set, String* name);
    // The interned namespace of a namespace atom (1080 otherwise).
    Namespace* internRtns(Atom a);
    // Enumeration of objects, namespaces and primitives (by their prototype).
    Atom nextname(Atom object, int index);
    Atom nextvalue(Atom object, int index);
    int hasnext(Atom object, int index);
    // Advances (object, index) to the next name along the delegate chain;
    // false at the end, with the object set to null.
    bool hasnext2(Atom& object, int& index);
    // A plain object of `count` name/value pairs; `top` is the topmost
    // stack entry (the last value).
    Atom op_newobject(Atom* top, int count);

    // A function object for `method` closing over the outer chain and the
    // local scope values (those of its declaring scope beyond the outer chain).
    ClassClosure* newfunction(MethodInfo* method, ScopeChain* outer, const Atom* scopes);
    // Makes the class of a class initialiser, with its base class object
    // (or none), and runs the initialiser on the new class object.
    ClassClosure* newclass(MethodInfo* cinit, ClassClosure* base, ScopeChain* outer, const Atom* scopes);
    // The scope object of a catch block for a type.
    ScriptObject* newcatch(Traits* type);

    // The arguments beyond the declared parameters of a call with native
    // argument area `ap` (receiver first) as a new Array (empty when there
    // are none).
    Atom createRestHelper(int32_t argc, uint32_t* ap);
    // All arguments of the call, boxed by their types, as a new Array with a
    // non-enumerable "callee": the function object of a function, else a
    // method closure over this environment and the receiver.
    Atom createArgumentsHelper(int32_t argc, uint32_t* ap);

    // Activation vtable (methods that need an activation).
    VTable* activationVTable() const;
    // Method-closure cache table (set by the closure layer).
    void* methodClosureTable() const;
    void setMethodClosureTable(void* table);

    // ---- hooks of running code ----
    void interrupt();
    // Makes this environment the current code context when none is set.
    void setCodeContext();
    void sendEnter(int32_t argc, uint32_t* ap)
    {
        (void)argc;
        (void)ap;
    }
    void sendExit() {}
    // Entry of a method with a call-stack node: zeroes the locals after
    // the parameters, links the node and tells the debugger; exit unlinks.
    void debugEnter(int32_t argc, uint32_t* ap, void* frameTypes, int32_t localCount, CallStackNode* node,
                    Atom* framep, const int32_t* codePosition);
    void debugExit(CallStackNode* node);

private:
    MethodEnv() = default;
    void setActivationVTable(VTable* v);
    // The copying stub: loads the method's current entry and calls it.
    static uintptr_t delegateInvoke(MethodEnv* env, int32_t argc, uint32_t* ap);
    static double delegateInvokeN(MethodEnv* env, int32_t argc, uint32_t* ap);

    void* m_impl = nullptr;
    KVgc::WriteBarrierPtr<VTable> m_vtable;
    KVgc::WriteBarrierPtr<MethodInfo> m_method;
    // Tag 0: the activation vtable; tag 1: a method-closure cache table;
    // tag 2: a pair {activation vtable, cache table}.
    uintptr_t m_activationOrMCTable = 0;
    KVgc::RCPtr<ScriptObject> m_global;
};

} // namespace ovmplus
