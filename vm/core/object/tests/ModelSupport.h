// A core with the built-in types the object model needs, a fake execution
// engine that runs C++ bodies in place of byte code, and helpers that make
// vtables and class objects the way running code does.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <type_traits>
#include <vector>

#include "BlockSupport.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VTable.h"

// Runs method bodies given as C++ functions. A body sees the arguments
// boxed by their declared types, with missing optional ones set to their
// defaults (what the interpreter does on entry), and returns an atom.
class FakeExecutor : public ovmplus::MethodExecutor {
public:
    using Body = std::function<ovmplus::Atom(ovmplus::MethodEnv* env, ovmplus::Atom* args, int argc)>;

    void verify(ovmplus::MethodInfo* m, ovmplus::Toplevel* toplevel) override
    {
        m->resolveSignature(toplevel);
        verified.push_back(m);
        m->setCodeEntry(m->returnsDouble() ? reinterpret_cast<void*>(&enterN) : reinterpret_cast<void*>(&enter32));
    }

    std::map<ovmplus::MethodInfo*, Body> bodies;
    std::vector<ovmplus::MethodInfo*> verified;
    static FakeExecutor* current;

private:
    static ovmplus::Atom run(ovmplus::MethodEnv* env, int32_t argc, uint32_t* ap)
    {
        ovmplus::MethodInfo* m = env->method();
        uint32_t n = uint32_t(argc) > m->paramCount ? uint32_t(argc) : m->paramCount;
        std::vector<ovmplus::Atom> args(n + 1, ovmplus::undefinedAtom);
        m->boxArgs(argc, ap, args.data());
        uint32_t required = m->paramCount - m->optionalCount;
        for (uint32_t i = uint32_t(argc) + 1; i <= m->paramCount; ++i)
            if (i > required)
                args[i] = m->defaultValue(i - required - 1);
        auto it = current->bodies.find(m);
        return it == current->bodies.end() ? ovmplus::undefinedAtom : it->second(env, args.data(), argc);
    }
    static uintptr_t enter32(ovmplus::MethodEnv* env, int32_t argc, uint32_t* ap)
    {
        ovmplus::Atom r = run(env, argc, ap);
        ovmplus::Traits* t = env->method()->returnType();
        const ovmplus::CoreTypes& types = ovmplus::CoreTypes::of(env->core());
        if (!t || t == types.object || t == types.voidType)
            return uintptr_t(r);
        if (t == types.intType)
            return uintptr_t(env->core()->integer(r));
        if (t == types.uintType)
            return uintptr_t(env->core()->toUInt32(r));
        if (t == types.boolean)
            return uintptr_t(r >> 3);
        return uintptr_t(r) & ~uintptr_t(7);
    }
    static double enterN(ovmplus::MethodEnv* env, int32_t argc, uint32_t* ap)
    {
        return env->core()->number(run(env, argc, ap));
    }
};

class ModelTest : public ReaderTest {
protected:
    // Objects the tests hold across calls, kept alive by a root.
    struct Held {
        ovmplus::Toplevel* top;
        ovmplus::DomainContext* domainEnv;
        ovmplus::ObcPool* pools[4];
        ovmplus::ClassClosure* objectClass;
        uint32_t keepCount;
        void* keep[256];
    };
    // Keeps a collector object the test made alive (a counted one is also
    // counted, so that no zero-count reap takes it).
    template <class T>
    T* hold(T* p)
    {
        if (held->keepCount < 256)
            held->keep[held->keepCount++] = p;
        if constexpr (std::is_base_of_v<KVgc::RCObject, T>)
            p->incRef();
        return p;
    }

    void SetUp() override
    {
        ReaderTest::SetUp();
        FakeExecutor::current = &exec;
        core->executor = &exec;
        held = static_cast<Held*>(gc->alloc(sizeof(Held)));
        heldRoot = new KVgc::GCRoot(gc, &held, sizeof(held));
    }
    void TearDown() override
    {
        core->executor = nullptr;
        delete heldRoot;
        ReaderTest::TearDown();
    }

    // The core's types first: Object, the machine types, String, Class,
    // Function (its instances are class objects) and Array.
    static scriptc::BlockBuilder coreBlock()
    {
        scriptc::BlockBuilder b;
        blocks::addClass(b, "Object", 0);
        for (const char* n : {"int", "uint", "Number", "Boolean", "String"})
            blocks::addClass(b, n, b.publicName("Object"), scriptc::kClassFinal | scriptc::kClassSealed);
        blocks::addClass(b, "Class", b.publicName("Object"));
        blocks::addClass(b, "Function", b.publicName("Object"));
        blocks::addClass(b, "Array", b.publicName("Object"));
        return b;
    }
    static constexpr uint32_t kFunctionClass = 7;

    // Parses a block kept alive by the fixture; the first one gets the
    // natives that size Function's instances as class objects.
    ovmplus::ObcPool* load(const scriptc::BlockBuilder& b, const std::vector<ovmplus::MethodInfo*>& nativeMethods = {})
    {
        blocksHeld.push_back(scriptc::writeBlock(b.block()));
        static const ovmplus::NativeClassRecord functionRecord{int32_t(kFunctionClass), nullptr, nullptr,
                                                               ovmplus::kPlainClassObjectSize,
                                                               ovmplus::kPlainClassObjectSize};
        classRecords.assign(b.block().instances.size(), nullptr);
        if (classRecords.size() > kFunctionClass)
            classRecords[kFunctionClass] = &functionRecord;
        ovmplus::ObcNatives natives;
        natives.classes = classRecords.data();
        natives.classCount = uint32_t(classRecords.size());
        natives.methods = nativeMethods.data();
        natives.methodCount = uint32_t(nativeMethods.size());
        if (held->pools[0]) {
            natives.classes = nullptr;
            natives.classCount = 0;
        }
        int id = parse(blocksHeld.back(), &natives, true);
        EXPECT_EQ(id, 0) << "the block parses";
        for (auto*& p : held->pools)
            if (!p) {
                p = pool;
                break;
            }
        return id ? nullptr : pool;
    }

    // Runs the block's entry script in the test's domain context (made on
    // first use); the first run makes the toplevel.
    ovmplus::Atom run(ovmplus::ObcPool* p)
    {
        if (!held->domainEnv)
            held->domainEnv = ovmplus::DomainContext::create(core, domain, nullptr);
        ovmplus::Toplevel* top = held->top;
        ovmplus::Atom r = core->executeObcPool(p, held->domainEnv, top, 0);
        held->top = top;
        return r;
    }

    ovmplus::Traits* itraits(ovmplus::ObcPool* p, uint32_t classIndex)
    {
        return p->getClass(classIndex)->declaringTraits()->itraits();
    }
    ovmplus::Traits* ctraits(ovmplus::ObcPool* p, uint32_t classIndex)
    {
        return p->getClass(classIndex)->declaringTraits();
    }

    // A linked vtable for a type, with the vtables of its bases (one per type).
    ovmplus::VTable* vtableFor(ovmplus::Traits* t, ovmplus::ScopeChain* scope = nullptr)
    {
        auto it = vtables.find(t);
        if (it != vtables.end())
            return it->second;
        ovmplus::Toplevel* top = held->top;
        if (t == ovmplus::CoreTypes::of(core).object && top && top->objectVTable())
            return vtables[t] = top->objectVTable();
        ovmplus::VTable* base = t->base() ? vtableFor(t->base()) : nullptr;
        ovmplus::VTable* v = ovmplus::VTable::create(gc, t, base, scope ? scope : top->vtable()->scope(),
                                                     top->vtable()->obcEnv(), top);
        hold(v);
        v->link();
        return vtables[t] = v;
    }

    // The Object class object (its instances are plain objects) with an
    // empty prototype, recorded in the toplevel.
    ovmplus::ClassClosure* objectClass()
    {
        if (held->objectClass)
            return held->objectClass;
        ovmplus::Toplevel* top = held->top;
        ovmplus::Traits* objectType = ovmplus::CoreTypes::of(core).object;
        ovmplus::Traits* objectStatics = nullptr;
        for (uint32_t i = 0; i < held->pools[0]->classCount; ++i)
            if (itraits(held->pools[0], i) == objectType)
                objectStatics = ctraits(held->pools[0], i);
        ovmplus::VTable* cv = vtableFor(objectStatics);
        cv->setIvtable(top->objectVTable());
        ovmplus::ClassClosure* c = hold(ovmplus::ClassClosure::create(cv));
        top->objectClass = c;
        c->createEmptyPrototype();
        return held->objectClass = c;
    }

    // A class object for a class whose base is Object, made as code makes
    // it: its scope ends with the base class object.
    ovmplus::ClassClosure* classObject(ovmplus::ObcPool* p, uint32_t classIndex)
    {
        ovmplus::ClassClosure* base = objectClass();
        ovmplus::Traits* ct = ctraits(p, classIndex);
        ovmplus::ScopeTypeChain* types = ovmplus::ScopeTypeChain::create(gc, nullptr, 1);
        types->add(base->traits(), false);
        ovmplus::ScopeChain* scope = ovmplus::ScopeChain::create(gc, types, nullptr, core->publicNamespace);
        scope->setValue(0, base->toAtom());
        ovmplus::VTable* cv = vtableFor(ct, scope);
        cv->setIvtable(vtableFor(ct->itraits()));
        return hold(ovmplus::ClassClosure::create(cv));
    }

    // A function object for a method, made as code makes closures.
    ovmplus::ClassClosure* functionObject(ovmplus::MethodInfo* m)
    {
        ovmplus::Toplevel* top = held->top;
        m->makeFunction(top);
        ovmplus::VTable* fv = ovmplus::VTable::create(gc, m->declaringTraits(),
                                                      vtableFor(ovmplus::CoreTypes::of(core).function),
                                                      top->vtable()->scope(), top->vtable()->obcEnv(), top);
        fv->link();
        fv->setCallEnv(ovmplus::MethodEnv::create(m, fv));
        fv->setIvtable(top->objectVTable());
        ovmplus::ClassClosure* f = hold(ovmplus::ClassClosure::create(fv));
        fv->callEnv()->setGlobalObject(f);
        return f;
    }

    // 0 when f returns normally, else the error id thrown.
    template <class F>
    int errorOf(F f)
    {
        volatile int id = 0;
        TRY(core) { f(); }
        CATCH(ovmplus::Exception * e) { id = errorId(e->atom); }
        END_CATCH
        return id;
    }

    ovmplus::Multiname pub(const char* name) { return ovmplus::Multiname(core->publicNamespace, core->internCString(name)); }

    FakeExecutor exec;
    Held* held = nullptr;
    KVgc::GCRoot* heldRoot = nullptr;
    std::deque<std::vector<uint8_t>> blocksHeld;
    std::vector<const ovmplus::NativeClassRecord*> classRecords;
    // Every vtable in it is also held.
    std::map<ovmplus::Traits*, ovmplus::VTable*> vtables;
};
