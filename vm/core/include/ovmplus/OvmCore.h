// The VM core object: the collector reference, the intern tables, the
// constant strings, the exception-frame chain, the call stack, the console,
// the value conversions and the hooks through which an embedding customises
// error texts, interrupts and the global object.
#pragma once
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/Atom.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/Exception.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/TextOutput.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

class ClassClosure;
class Traits;
class VTable;
class Toplevel;
class ScriptObject;
class ObcPool;
class Domain;
class DomainContext;
class MethodEnv;
class MethodExecutor;
class Debugger;
struct ObcNatives;
class MethodInfo;
struct NativeClassRecord;
struct NativeScriptRecord;
struct BuiltinByteCodeDescriptor;

class OvmCore : public KVgc::GCRoot {
public:
    explicit OvmCore(KVgc::GC* gc);
    virtual ~OvmCore();

    // ---- virtual operations (in slot order after the destructor) ----
    // Removes unmarked entries from the string, namespace and stack-trace tables.
    virtual void presweep();
    virtual void postsweep() {}
    // Called when the outermost exception frame is entered.
    virtual void enterScript() {}
    // Bytes of the global object's native part (a Toplevel's by default).
    virtual size_t toplevelNativeSize();
    // The global object for a vtable (a Toplevel by default).
    virtual Toplevel* createToplevel(VTable* vtable);
    virtual void interrupt() {}
    virtual void stackOverflow() {}
    // "Error #" + id + ": " + the text in the current language, or "Error #" + id.
    virtual String* getErrorMessage(int id);
    // Error-text language index (0 English until set).
    virtual int determineLanguage();

    KVgc::GC* gc() const { return m_gc; }
    Console& console() { return m_console; }
    void setConsoleOutput(TextOutput* sink) { m_console.setOutput(sink); }

    // ---- strings ----
    String* newString(const char* utf8);
    String* newStringUTF8(const char* bytes, int32_t count);
    String* newStringOrEmpty(const char* utf8);
    String* newStringUTF16(const wchar* units);
    String* newStringUTF16(const wchar* units, int32_t count);
    // A null argument counts as "null".
    String* concatStrings(String* a, String* b);

    String* internString(String* s);
    String* internCString(const char* text);
    String* internUTF8(const char* bytes, int32_t count);
    String* internUTF16(const wchar* units, int32_t count);
    String* internInt(int32_t value);
    String* internDouble(double value);
    String* intern(Atom a);

    // ---- namespaces ----
    Namespace* internNamespace(Namespace* ns);
    Namespace* newNamespace(Atom uri, int kind = Namespace::NS_Public);
    Namespace* newNamespaceFromAtom(Atom value, int kind);
    // The two-argument namespace constructor; null when a non-empty prefix
    // goes with an empty URI.
    Namespace* newNamespaceWithPrefix(Atom prefix, Atom uri);
    Namespace* newPublicNamespace(String* uri);
    // "{" + URIs separated by "," ("public" for the public namespace) + "}".
    String* formatNamespaceSet(Namespace* const* namespaces, int count);

    // ---- atoms ----
    Atom intToAtom(int32_t n);
    Atom uintToAtom(uint32_t n);
    Atom doubleToAtom(double d);
    Atom doubleToAtom_sse2(double d);
    Atom allocDouble(double d);
    static double number_d(Atom a);
    static int32_t integer_i(Atom a);
    static uint32_t integer_u(Atom a);
    static int32_t integer_d(double d);
    static int32_t integer_d_sse2(double d);
    int boolean(Atom a);
    Atom booleanAtom(Atom a) { return boolean(a) ? trueAtom : falseAtom; }
    double number(Atom a);
    Atom numberAtom(Atom a);
    int32_t integer(Atom a);
    uint32_t toUInt32(Atom a) { return uint32_t(integer(a)); }
    // The int and uint atoms of a value's 32-bit integer.
    Atom intAtom(Atom a) { return intToAtom(integer(a)); }
    Atom uintAtom(Atom a) { return uintToAtom(toUInt32(a)); }
    String* string(Atom a);
    String* coerce_s(Atom a);
    Atom primitive(Atom a);
    String* format(Atom a);
    String* _typeof(Atom a);
    Atom eq(Atom lhs, Atom rhs);
    Atom stricteq(Atom lhs, Atom rhs);
    Atom compare(Atom lhs, Atom rhs);
    Atom incrementAtom(Atom a, int32_t delta);
    String* intToString(int32_t value);
    String* doubleToString(double value);
    String* EscapeElementValue(String* s, bool trim);
    String* EscapeAttributeValue(Atom a);
    // The array index of a string, or -1 (values above 2^31 as well: see the unsigned form).
    static bool parseArrayIndex(String* s, uint32_t& index);

    // ---- errors and exceptions ----
    String* formatErrorMessage(int id, String* a1 = nullptr, String* a2 = nullptr, String* a3 = nullptr,
                               String* a4 = nullptr, String* a5 = nullptr, String* a6 = nullptr);
    [[noreturn]] void throwException(Exception* e);
    [[noreturn]] void throwAtom(Atom a);
    [[noreturn]] void throwErrorV(ClassClosure* errorClass, int id, String* a1 = nullptr, String* a2 = nullptr,
                                  String* a3 = nullptr, String* a4 = nullptr, String* a5 = nullptr,
                                  String* a6 = nullptr);
    // The shared trace of the current call stack; null when there is none.
    StackTrace* newStackTrace();
    void setLanguage(int language) { m_langID = language; }

    // ---- blocks, objects and script start (the object model defines these) ----
    // Reads a block into a new pool for `domain` and tells an attached
    // debugger of it. Errors are thrown (VerifyError through the toplevel).
    ObcPool* parseObcBlock(const uint8_t* block, uint32_t length, Toplevel* toplevel, Domain* domain,
                           const ObcNatives* natives = nullptr, bool allowFunctionSubclass = false);
    // Makes the block's environment, the toplevel when `toplevel` holds
    // none, and the script environments; exports the scripts' names.
    // Returns the entry (last) script's environment. 1047 without scripts.
    MethodEnv* initScripts(ObcPool* pool, DomainContext* domainEnv, Toplevel*& toplevel, uintptr_t codeContext);
    // initScripts, then runs the entry script; returns its result.
    Atom executeObcPool(ObcPool* pool, DomainContext* domainEnv, Toplevel*& toplevel, uintptr_t codeContext);
    // A plain object of the vtable's (linked) type with the prototype as
    // delegate and a dynamic table for 8 entries; null when out of memory.
    ScriptObject* newObject(VTable* vtable, ScriptObject* prototype);
    // As newObject, then runs the vtable's initialiser on it.
    ScriptObject* newActivation(VTable* vtable, ScriptObject* prototype);

    // ---- libraries with native tables (the object model defines these) ----
    // Stores each class and script record at its index and a new native
    // method for each method record at its method index (kinds 1, 2, 4 and
    // 5; other kinds leave the entry alone; a later record for an index
    // wins). Records with indices beyond the arrays are ignored.
    void indexNativeTables(const NativeClassRecord* classTable, const NativeScriptRecord* scriptTable,
                           MethodInfo** methods, uint32_t methodCount, const NativeClassRecord** classes,
                           uint32_t classCount, const NativeScriptRecord** scripts, uint32_t scriptCount);
    // Reads the VM's own library into a new domain without base, which
    // becomes the built-in domain; the pool becomes the built-in pool and
    // all its methods and initialisers are marked BUILTIN. Throws on error.
    ObcPool* registerVmLibrary(const BuiltinByteCodeDescriptor& library);
    // Reads a host library into the domain of `domainEnv` (the built-in
    // domain without one) and starts it with executeObcPool.
    ObcPool* registerHostLibrary(const BuiltinByteCodeDescriptor& library, DomainContext* domainEnv,
                                 Toplevel*& toplevel, uintptr_t codeContext = 0);
    // A new script environment over the built-in pool: a domain context of
    // the built-in domain (returned in `domainEnv`), whose toplevel is the
    // global object of the pool's scripts, which have run. Code of other
    // pools runs with this toplevel and a domain context based on this one.
    Toplevel* newVmToplevel(DomainContext*& domainEnv);

    // Built-in types of the core's first library (CoreTypes::of gives them).
    CoreTypes coreTypes;
    // The VM's built-in library and the domain it was read into.
    ObcPool* builtinPool = nullptr;
    Domain* builtinDomain = nullptr;
    // Runs byte-code methods (the execution engine); null until installed.
    MethodExecutor* executor = nullptr;
    // The attached debugger, or null.
    Debugger* debugger = nullptr;

    // ---- state used by frames and the interpreter ----
    ExceptionFrame* exceptionFrame = nullptr;
    CallStackNode* callStack = nullptr;
    uintptr_t codeContext = 0;
    Atom dxns = 0;

    // ---- constants ----
    String* kconstructor;
    String* kEmptyString;
    String* ktrue;
    String* kfalse;
    String* kundefined;
    String* knull;
    String* ktoString;
    String* ktoLocaleString;
    String* kvalueOf;
    String* klength;
    String* kobject;
    String* kfunction;
    String* kxml;
    String* kboolean;
    String* knumber;
    String* kstring;
    String* kuri;
    String* kprefix;
    String* kglobal;
    String* kcallee;
    String* kNeedsDxns;
    String* kAsterisk;
    Atom kNaN;
    String* cachedChars[128];
    String* booleanStrings[2];
    Namespace* publicNamespace;

    // Built-in types and the Error class, filled in when the built-in library loads.
    ClassClosure* errorClass = nullptr;

    // Intern-table statistics (for tests and memory accounting).
    int32_t stringCount() const { return m_stringCount; }
    int32_t stringCapacity() const { return m_stringCapacity; }
    int32_t namespaceCount() const { return m_nsCount; }

private:
    class SweepCallback : public KVgc::GCCallback {
    public:
        SweepCallback(KVgc::GC* gc, OvmCore* core) : KVgc::GCCallback(gc), m_core(core) {}
        void presweep() override { m_core->presweep(); }
        void postsweep() override { m_core->postsweep(); }

    private:
        OvmCore* m_core;
    };

    int findString(const wchar* units, int32_t length, uint32_t hash);
    void rehashStrings(int32_t newCapacity);
    void rehashNamespaces(int32_t newCapacity);
    int findStackTrace(const StackTrace::Element* elements, int32_t count, uint32_t hash);
    void rehashStackTraces(int32_t newCapacity);
    String* internAtIndex(String* s, int slot);
    [[noreturn]] void jumpToFrame(Exception* e);
    static void setCounted(void** slot, void* value);

    Console m_console;
    KVgc::GC* m_gc;
    KVgc::GCHashtable* m_compilerTable = nullptr;
    int m_langID = -1;

    String** m_strings = nullptr;
    int32_t m_stringCount = 0;
    int32_t m_deletedCount = 0;
    int32_t m_stringCapacity = 0;
    Namespace** m_namespaces = nullptr;
    int32_t m_nsCount = 0;
    int32_t m_nsCapacity = 0;
    StackTrace** m_traces = nullptr;
    int32_t m_traceCount = 0;
    int32_t m_traceCapacity = 0;

    SweepCallback* m_callback = nullptr;
};

} // namespace ovmplus
