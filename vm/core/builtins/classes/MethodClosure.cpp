// Method closures and their class object, with the weak closure cache that
// each method environment keeps per receiver.
#include "ovmplus/MethodClosure.h"

#include <cstdio>

#include "VmBuiltins.h"
#include "ovmplus/AtomHashtable.h"
#include "ovmplus/FunctionClass.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/ObjectClass.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace {

// The closures of one method environment by receiver, held through weak
// references. Receivers are stored inverted, so that the conservative
// marker does not take them for references: the cache keeps nothing alive
// but its weak references. Dead entries are dropped when the table is
// rebuilt.
class ClosureCache : public KVgc::GCObject {
public:
    static ClosureCache* create(KVgc::GC* gc, uint32_t capacity)
    {
        auto* t = new (gc, sizeof(Entry) * (capacity - 1)) ClosureCache;
        if (t)
            t->m_capacity = capacity;
        return t;
    }

    MethodClosure* find(Atom receiver) const
    {
        const Entry& e = m_entries[probe(receiver)];
        return e.key ? e.ref->get<MethodClosure>() : nullptr;
    }

    // Enters the closure; the table that holds it afterwards (this one or
    // a larger rebuilt one), null when out of memory.
    ClosureCache* insert(Atom receiver, MethodClosure* closure)
    {
        KVgc::GC* gc = KVgc::GC::getGC(this);
        KVgc::GCWeakRef* ref = closure->getWeakRef();
        if (!ref)
            return nullptr;
        uint32_t i = probe(receiver);
        if (!m_entries[i].key && 4 * (m_count + 1) > 3 * m_capacity) {
            ClosureCache* bigger = rebuilt(gc);
            return bigger ? bigger->insert(receiver, closure) : nullptr;
        }
        if (!m_entries[i].key)
            ++m_count;
        m_entries[i].key = ~uintptr_t(receiver);
        gc->writeBarrier(this, &m_entries[i].ref, ref);
        return this;
    }

private:
    struct Entry {
        uintptr_t key;  // the receiver inverted; 0 for an empty entry
        KVgc::GCWeakRef* ref;
    };

    // The entry of the receiver, or the empty entry where its probe ends.
    uint32_t probe(Atom receiver) const
    {
        uintptr_t key = ~uintptr_t(receiver);
        uint32_t mask = m_capacity - 1;
        uint32_t i = (uint32_t(receiver >> 3) * 2654435761u) & mask;
        while (m_entries[i].key && m_entries[i].key != key)
            i = (i + 1) & mask;
        return i;
    }

    // A new table with the live entries, at twice the capacity when they
    // fill more than half of this one.
    ClosureCache* rebuilt(KVgc::GC* gc) const
    {
        uint32_t live = 0;
        for (uint32_t i = 0; i < m_capacity; ++i)
            if (m_entries[i].key && m_entries[i].ref->get())
                ++live;
        ClosureCache* t = create(gc, 2 * live >= m_capacity ? 2 * m_capacity : m_capacity);
        if (!t)
            return nullptr;
        for (uint32_t i = 0; i < m_capacity; ++i) {
            const Entry& e = m_entries[i];
            if (!e.key || !e.ref->get())
                continue;
            uint32_t j = t->probe(Atom(~e.key));
            t->m_entries[j].key = e.key;
            gc->writeBarrier(t, &t->m_entries[j].ref, e.ref);
            ++t->m_count;
        }
        return t;
    }

    ClosureCache() = default;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    Entry m_entries[1];
};

constexpr uint32_t kInitialCacheCapacity = 4;

Atom makeMethodClosure(MethodEnv* env, Atom receiver)
{
    Toplevel* top = env->toplevel();
    ClassClosure* cls = top->methodClosureClass;
    if (!cls)
        cls = top->getBuiltinClass(VmBuiltins::kClass_MethodClosure);
    if (!cls)
        throwVerifyError(env->core(), top, 1107);
    return static_cast<MethodClosureClass*>(cls)->create(env, receiver);
}

} // namespace

// ---- MethodClosure ----

MethodClosure::MethodClosure(VTable* ivtable, ScriptObject* prototype, MethodEnv* env, Atom savedThis)
    : ScriptObject(ivtable, prototype, 8)
{
    m_env = env;
    atomWriteBarrier(KVgc::GC::getGC(this), this, &m_savedThis, savedThis);
}

MethodClosure::~MethodClosure()
{
    // During a collection only a receiver that lives on is released.
    KVgc::GC* gc = KVgc::GC::getGC(this);
    Atom a = m_savedThis;
    bool counted = atomKind(a) >= kObjectType && atomKind(a) <= kNamespaceType && (a & ~uintptr_t(7)) > 7;
    if (counted && (!gc->isCollecting() || KVgc::GC::isMarked(atomPtr(a))))
        KVgc::RCObject::decrementRef(reinterpret_cast<void*>(a));
    m_savedThis = 0;
    m_env = nullptr;
}

Atom MethodClosure::call(int argc, Atom* argv)
{
    argv[0] = m_savedThis;
    return m_env->invokeChecked(argc, argv);
}

Atom MethodClosure::construct(int argc, Atom* argv)
{
    throwBuiltinError(core(), toplevel(), kTypeErrorClass, 1064, m_env->method()->format(core()));
}

String* MethodClosure::format(OvmCore* c) const
{
    char address[16];
    std::snprintf(address, sizeof address, "%x", unsigned(toAtom()));
    String* s = c->concatStrings(c->newString("MC{"), c->format(m_savedThis));
    s = c->concatStrings(s, c->newString(" "));
    s = c->concatStrings(s, m_env->method()->format(c));
    s = c->concatStrings(s, c->newString("}@"));
    return c->concatStrings(s, c->newString(address));
}

int32_t MethodClosure::get_length() const
{
    return int32_t(m_env->method()->paramCount);
}

// ---- MethodClosureClass ----

ClassClosure* MethodClosureClass::createClass(VTable* cvtable)
{
    MethodClosureClass* cls = newClassObject<MethodClosureClass>(cvtable);
    if (!cls)
        return nullptr;
    Toplevel::methodClosureMaker = makeMethodClosure;
    ClassClosure* functions = cls->toplevel()->functionClass;
    if (!functions)
        throwVerifyError(cls->core(), cls->toplevel(), 1107);
    cls->setPrototype(static_cast<FunctionClass*>(functions)->createEmptyFunction());
    return cls;
}

MethodClosureClass::MethodClosureClass(VTable* cvtable) : ClassClosure(cvtable)
{
    toplevel()->methodClosureClass = this;
}

Atom MethodClosureClass::create(MethodEnv* env, Atom savedThis)
{
    auto* cache = static_cast<ClosureCache*>(env->methodClosureTable());
    if (cache)
        if (MethodClosure* mc = cache->find(savedThis))
            return mc->toAtom();

    VTable* iv = ivtable();
    if (!iv)
        throwVerifyError(core(), toplevel(), 1107);
    uint32_t size = iv->traits()->totalSize();
    if (size < sizeof(MethodClosure))
        size = sizeof(MethodClosure);
    auto* mc = new (core()->gc(), size - sizeof(MethodClosure)) MethodClosure(iv, prototype(), env, savedThis);
    if (!mc)
        core()->throwErrorV(nullptr, 1000);

    // A closure that cannot be cached is still a valid closure.
    ClosureCache* table = cache ? cache : ClosureCache::create(core()->gc(), kInitialCacheCapacity);
    ClosureCache* holder = table ? table->insert(savedThis, mc) : nullptr;
    if (holder && holder != cache)
        env->setMethodClosureTable(holder);
    return mc->toAtom();
}

Atom MethodClosureClass::call(int argc, Atom* argv)
{
    return construct(argc, argv);
}

Atom MethodClosureClass::construct(int argc, Atom* argv)
{
    return nullObjectAtom;
}

} // namespace ovmplus
