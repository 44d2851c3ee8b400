// The global object of one script environment. It holds the environment's
// built-in class objects and the generic property operators on atoms that
// code uses where an access was not bound before run time.
#pragma once
#include <cstdint>

#include "kvgc/RCObject.h"
#include "ovmplus/BindingTable.h"
#include "ovmplus/ScriptObject.h"

namespace ovmplus {

class ClassClosure;
class MethodEnv;
class ObcContext;
class Multiname;
class Namespace;
class String;

class Toplevel : public ScriptObject {
public:
    // A toplevel over the vtable of its script's type (allocated at the
    // type's instance size); null when out of memory.
    static Toplevel* create(VTable* vtable);
    explicit Toplevel(VTable* vtable);
    ~Toplevel() override;

    // Bytes of a Toplevel's native part.
    static uint32_t nativeSize();

    // ---- class access ----
    // The class object of a class of the VM's built-in library, by its
    // index there; found through the defining script on first use. Null
    // when the environment has no such class.
    ClassClosure* getBuiltinClass(int classId);
    ClassClosure* resolveBuiltinClass(int classId);
    uint32_t builtinClassCount() const { return m_builtinCount; }

    // ---- type views of an atom (1009 for null, 1010 for undefined) ----
    Traits* toTraits(Atom a);
    ScriptObject* toPrototype(Atom a);
    VTable* toVTable(Atom a);

    // ---- operators ----
    // Binding of the name in the type: none for no type or a name that is
    // no binding name; 1008 when a namespace set is ambiguous.
    // Results of resolved types are remembered (a type's bindings never
    // change once it is resolved).
    Binding getBinding(Traits* traits, const Multiname* name);
    // The environment of the script that defines the name, as the code
    // context finds it (ObcContext::findScriptEnv, kAmbiguousEnv included).
    // Found environments are remembered until a script is added anywhere.
    MethodEnv* findScriptEnv(ObcContext* obc, const Multiname& name);
    // Called whenever a script table gains a script: forgets every
    // remembered script lookup of every toplevel.
    static void scriptsChanged();
    // argv[0] becomes the base.
    Atom callproperty(Atom base, const Multiname* name, int argc, Atom* argv, VTable* vtable);
    // Reads, writes, constructs, tests and deletes a property through the
    // binding of the name in the vtable's type, else dynamically.
    Atom getproperty(Atom object, const Multiname* name, VTable* vtable);
    void setproperty(Atom object, const Multiname* name, Atom value, VTable* vtable);
    // argv[0] is the base object.
    Atom constructprop(const Multiname* name, int argc, Atom* argv, VTable* vtable);
    bool hasproperty(Atom object, const Multiname* name, VTable* vtable);
    bool canSetProperty(Atom object, const Multiname* name, VTable* vtable);
    bool deleteproperty(Atom object, const Multiname* name, VTable* vtable);
    // A boolean atom: the constructor's prototype is on the value's chain.
    Atom instanceof(Atom value, Atom constructor);
    // Accessor bindings in a vtable: calls the getter with the object as
    // receiver (1077 without one) or the setter with the value (1074).
    Atom callGetter(Atom object, Binding accessor, const Multiname* name, VTable* vtable);
    void callSetter(Atom object, Binding accessor, Atom value, const Multiname* name, VTable* vtable);
    // The plus operator.
    Atom add2(Atom lhs, Atom rhs);
    // An object whose type is XML or XMLList.
    bool isXMLorXMLList(Atom a) const;
    // The method closure of an environment and a receiver, made by the
    // method-closure class layer through `methodClosureMaker` (VerifyError
    // 1107 while no such layer is installed).
    using MethodClosureMaker = Atom (*)(MethodEnv* env, Atom receiver);
    static MethodClosureMaker methodClosureMaker;
    Atom methodClosure(MethodEnv* env, Atom receiver);
    // A new Array of the given values, made by the Array class layer
    // through `arrayMaker` (VerifyError 1107 while no such layer is
    // installed). Rest arguments, `arguments` and array literals use it.
    using ArrayMaker = Atom (*)(Toplevel* toplevel, const Atom* values, uint32_t count);
    static ArrayMaker arrayMaker;
    Atom newArray(const Atom* values, uint32_t count);
    // ---- names for XML code ----
    // The running code's default XML namespace (1082 when none is set).
    Namespace* getDefaultNamespace();
    // Fills `name` from an E4X property name: a QName's parts, or a string
    // ("@" makes an attribute, "*" any name) in the public namespace.
    // 1010 for null and undefined.
    void toXMLMultiname(Atom a, Multiname& name);
    // The multiname XML code looks up for `in`: unqualified names get the
    // default XML namespace, "@" and "*" names become attributes and any-names.
    void qualifyE4XMultiname(const Multiname* in, Multiname* out);
    // A QName object for an attribute name (class id 28); an attribute
    // QName is returned itself. 1010 for null, undefined, numbers, booleans.
    Atom toAttributeQName(Atom a);
    // How the QName class layer exposes its objects: `read` gives the parts
    // of a QName object (a null namespace or local name is any) and answers
    // false for other objects; `markAttribute` makes a new QName object an
    // attribute name. Installed by the QName class; without it no object
    // is a QName.
    struct QNameAccess {
        bool (*read)(Atom a, bool& attribute, Namespace*& ns, String*& localName);
        void (*markAttribute)(Atom qname);
    };
    static QNameAccess qnameAccess;
    static constexpr int kQNameClass = 28;

    // The block reader's variable-length integer at `p` (advanced past it);
    // values of 2^30 and above are rejected with 1107.
    uint32_t readU30(const uint8_t*& p);

    Atom op_call(Atom function, int argc, Atom* argv);
    Atom op_construct(Atom constructor, int argc, Atom* argv);
    Atom coerce(Atom a, Traits* type);
    void coerceobj(ScriptObject* object, Traits* type);
    bool isValidDynamicName(const Multiname* name) const { return ScriptObject::isValidDynamicName(name); }

    // ---- the environment's class objects (each class stores itself) ----
    KVgc::RCPtr<ClassClosure> arrayClass;
    KVgc::RCPtr<ClassClosure> booleanClass;
    KVgc::RCPtr<ClassClosure> classClass;
    KVgc::RCPtr<ClassClosure> functionClass;
    KVgc::RCPtr<ClassClosure> methodClosureClass;
    KVgc::RCPtr<ClassClosure> namespaceClass;
    KVgc::RCPtr<ClassClosure> numberClass;
    KVgc::RCPtr<ClassClosure> intClass;
    KVgc::RCPtr<ClassClosure> uintClass;
    KVgc::RCPtr<ClassClosure> objectClass;
    KVgc::RCPtr<ClassClosure> stringClass;

    // The vtables of plain objects and of class objects of this environment.
    VTable* objectVTable() const { return m_objectVTable; }
    void setObjectVTable(VTable* v) { m_objectVTable = v; }
    VTable* classVTable() const { return m_classVTable; }
    void setClassVTable(VTable* v) { m_classVTable = v; }
    // The prototype of Object instances (none before the Object class exists).
    ScriptObject* objectPrototype() const;

private:
    ClassClosure* primitiveClass(Atom a) const;
    bool readQName(Atom a, bool& attribute, Namespace*& ns, String*& localName) const;

    // Remembered lookups in collector memory (see Toplevel.cpp); made on
    // first use.
    void* m_bindingCache = nullptr;
    void* m_scriptCache = nullptr;
    ClassClosure** m_builtinClasses = nullptr;
    uint32_t m_builtinCount = 0;
    KVgc::WriteBarrierPtr<VTable> m_objectVTable;
    KVgc::WriteBarrierPtr<VTable> m_classVTable;
};

} // namespace ovmplus
