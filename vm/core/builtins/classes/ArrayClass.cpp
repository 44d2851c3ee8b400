// The Array class object: creates arrays and makes the instances of Array
// and its subclasses ArrayObjects. Helpers shared by the natives (the Array
// class of an environment, the Array test, generic length access) live here.
#include "ovmplus/ArrayClass.h"

#include "ArraySort.h"
#include "VmBuiltins.h"
#include "ovmplus/ArrayObject.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace {

// Installed by the ArrayClass constructor as Toplevel::arrayMaker, so other code can build an
// array from a run of atoms without naming ArrayClass; the class is found again through
// ArrayOps::arrayClass on each call.
Atom newArrayHook(Toplevel* toplevel, const Atom* values, uint32_t count)
{
    return ArrayOps::arrayClass(toplevel)->newarray(values, count)->toAtom();
}

} // namespace

// ---------------------------------------------------------------------------
// The class object

ClassClosure* ArrayClass::createClass(VTable* cvtable)
{
    Traits* t = cvtable->traits();
    uint32_t size = t->totalSize();
    // The object is at least sizeof(ArrayClass); whatever totalSize asks beyond that is handed to
    // the placement new as extra trailing bytes, and a smaller totalSize gives 0 extra.
    if (size < sizeof(ArrayClass))
        size = sizeof(ArrayClass);
    return new (t->core()->gc(), size - sizeof(ArrayClass)) ArrayClass(cvtable);
}

ArrayClass::ArrayClass(VTable* cvtable) : ClassClosure(cvtable)
{
    OvmCore* c = core();
    m_comma = c->internCString(",");
    Toplevel* top = toplevel();
    // From here on ArrayOps::arrayClass finds this object directly instead of asking the toplevel
    // for the builtin class.
    top->arrayClass = this;
    Toplevel::arrayMaker = newArrayHook;
    // The prototype is itself an empty ArrayObject (capacity 0) whose own prototype is Object's
    // prototype; a failed create raises error 1000 through throwErrorV.
    ArrayObject* proto = ArrayObject::create(ivtable(), top->objectPrototype(), 0);
    if (!proto)
        c->throwErrorV(nullptr, 1000);
    setPrototype(proto);
}

ArrayClass::~ArrayClass()
{
    KVgc::GC* gc = KVgc::GC::getGC(this);
    // Outside a collection, or when the string is still marked live, the pointer is cleared
    // through the member's assignment here.
    if (!gc->isCollecting() || (m_comma && KVgc::GC::isMarked(m_comma)))
        m_comma = nullptr;  // else the member's own destructor only forgets it
}

Atom ArrayClass::call(int argc, Atom* argv)
{
    // Calling Array as a function behaves exactly like constructing it with the same arguments.
    return construct(argc, argv);
}

ScriptObject* ArrayClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    // Instances of Array subclasses get ArrayObject storage too, built with the vtable and
    // prototype passed in rather than this class's own.
    ArrayObject* a = ArrayObject::create(ivtable, prototype, 0);
    if (!a)
        core()->throwErrorV(nullptr, 1000);
    return a;
}

ArrayObject* ArrayClass::createArray(uint32_t capacity)
{
    ArrayObject* a = ArrayObject::create(ivtable(), prototype(), capacity);
    if (!a)
        core()->throwErrorV(nullptr, 1000);
    return a;
}

ArrayObject* ArrayClass::newarray(const Atom* values, uint32_t count)
{
    // The vector reserves `count` slots up front, so appendDense fills it without growing; the
    // length ends up equal to count.
    ArrayObject* a = createArray(count);
    a->appendDense(values, count);
    return a;
}

// ---------------------------------------------------------------------------
// Shared helpers

namespace ArrayOps {

ArrayClass* arrayClass(Toplevel* toplevel)
{
    // The pointer cached by the ArrayClass constructor comes first; the builtin lookup is the
    // fallback, and verify error 1107 is thrown when neither yields a class.
    ClassClosure* c = toplevel->arrayClass;
    if (!c)
        c = toplevel->getBuiltinClass(VmBuiltins::kClass_Array);
    if (!c)
        throwVerifyError(toplevel->core(), toplevel, 1107);
    return static_cast<ArrayClass*>(c);
}

bool isArray(Toplevel* toplevel, Atom a)
{
    // True for instances of Array and of its subclasses; false for non-objects and while the core
    // has no array type.
    Traits* type = CoreTypes::of(toplevel->core()).array;
    return isObjectAtom(a) && type && atomObject(a)->traits()->isSubtypeOf(type);
}

uint32_t getLength(Toplevel* toplevel, ScriptObject* object)
{
    OvmCore* c = toplevel->core();
    // The read goes through the full property lookup of public `length`, so it works on any object
    // (getters included) and the result is converted with toUInt32.
    Multiname name(c->publicNamespace, c->klength);
    return c->toUInt32(toplevel->getproperty(object->toAtom(), &name, object->vtable()));
}

void setLength(Toplevel* toplevel, ScriptObject* object, uint32_t length)
{
    OvmCore* c = toplevel->core();
    Multiname name(c->publicNamespace, c->klength);
    toplevel->setproperty(object->toAtom(), &name, c->uintToAtom(length), object->vtable());
}

} // namespace ArrayOps

} // namespace ovmplus
