// The handlers of the Array natives (built together with their declarations
// in data/vm/array.es). The generic ones work on any object through its
// `length` and its by-index element operations, and take a fast path for
// arrays whose elements are all in the dense vector.
#include <cmath>
#include <tuple>
#include <type_traits>

#include "ArraySort.h"
#include "VmBuiltins.h"
#include "ovmplus/ArrayClass.h"
#include "ovmplus/ArrayObject.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

namespace {

// The type of parameter I of a handler, as the generated table declares it
// (callback parameters are typed by the Function class's C++ type).
template <class F, size_t I>
struct ParamOf;
template <class R, class... A, size_t I>
struct ParamOf<R (*)(A...), I> {
    using type = std::tuple_element_t<I, std::tuple<A...>>;
};

} // namespace

namespace {

using namespace ArrayOps;

// Returns the array only for an Array (or subclass) instance whose isSimpleDense() holds, so
// callers may work on the raw atom vector; otherwise null and the caller takes the generic path.
ArrayObject* asSimpleDense(Toplevel* top, Atom a)
{
    if (!isArray(top, a))
        return nullptr;
    auto* array = static_cast<ArrayObject*>(atomObject(a));
    return array->isSimpleDense() ? array : nullptr;
}

// A relative position: negative counts from the length, clamped to
// [0, length]; NaN is 0.
uint32_t relativePosition(double d, uint32_t length)
{
    // Examples with length 10: -3 gives 7, -15 gives 0, 12.5 gives 10, 3.7 truncates to 3.
    if (std::isnan(d))
        return 0;
    if (d < 0) {
        d += length;
        if (d < 0)
            d = 0;
    } else if (d > length) {
        d = length;
    }
    return uint32_t(std::trunc(d));
}

// A search start: negative counts from the length (and may stay negative),
// above the length is the length.
int64_t searchStart(int32_t from, uint32_t length)
{
    // Examples with length 5: -2 gives 3, -8 gives -3, 9 gives 5, 2 stays 2.
    if (from < 0)
        return int64_t(from) + length;
    return from > int64_t(length) ? int64_t(length) : int64_t(from);
}

// indexOf scans upward from the search start (nothing when it is still
// negative or at the length); lastIndexOf downward from it, one lower when
// it is the length. Strict equality; -1 when nothing is equal.
int32_t search(Toplevel* top, Atom o, Atom value, int32_t from, bool backward)
{
    if (!isObjectAtom(o))
        return -1;
    ScriptObject* object = atomObject(o);
    OvmCore* c = top->core();
    uint32_t length = getLength(top, object);
    int64_t start = searchStart(from, length);
    if (!backward) {
        for (int64_t i = start < 0 ? length : start; i < length; ++i) {
            // Each probe is a by-index read on the object, so any getter or table lookup runs at
            // every step.
            if (c->stricteq(object->getUintProperty(uint32_t(i)), value) == trueAtom)
                return int32_t(i);
        }
        return -1;
    }
    // Length 5, from 7: the start is 5, lowered to 4, and the scan covers 4 down to 0; from -8
    // gives -3 and the scan never runs.
    if (start == length)
        --start;
    for (int64_t i = start; i >= 0; --i) {
        if (c->stricteq(object->getUintProperty(uint32_t(i)), value) == trueAtom)
            return int32_t(i);
    }
    return -1;
}

double toInteger(OvmCore* c, Atom a)
{
    // NaN becomes 0; otherwise truncation toward zero, so -2.7 gives -2 and 3.9 gives 3, while
    // infinities stay infinite.
    double d = c->number(a);
    return std::isnan(d) ? 0 : std::trunc(d);
}

[[noreturn]] void badLength(Toplevel* top, uint64_t length)
{
    OvmCore* c = top->core();
    // A RangeError 1005 whose argument is the offending length in text.
    throwBuiltinError(c, top, kRangeErrorClass, 1005, c->doubleToString(double(length)));
}

// Appends every element of an array (its dense run, then the rest up to its
// length read one by one) to `out` from index `at` on.
uint64_t appendElements(Toplevel* top, ArrayObject* out, uint64_t at, ArrayObject* from)
{
    uint32_t length = from->getLength();
    // The combined length is checked before anything is written: at = kMaxIndex with a two-element
    // source gives kMaxIndex + 2, which throws.
    if (at + length > uint64_t(ArrayObject::kMaxIndex) + 1)
        badLength(top, at + length);
    uint32_t dense = from->getDenseLength();
    // The bulk append is taken only when `out` has no table elements and its next free index is
    // exactly `at`; otherwise each element is written by index and setUintProperty decides between
    // vector and table.
    if (at == out->getDenseLength() && at == out->getLength()) {
        out->appendDense(from->dense().data(), dense);
    } else {
        for (uint32_t i = 0; i < dense; ++i)
            out->setUintProperty(uint32_t(at + i), from->dense().get(i));
    }
    // Indices past the dense run are read by index, so elements kept in the source's table are
    // copied too, up to its length.
    for (uint32_t i = dense; i < length; ++i)
        out->setUintProperty(uint32_t(at + i), from->getUintProperty(i));
    return at + length;
}

enum class Iteration { kEvery, kSome, kFilter, kMap, kForEach };

// The iteration natives: `callback` is called with `thisObject` and
// (element, index, object) for each index below the length read once.
Atom iterate(Toplevel* top, Iteration kind, Atom o, ScriptObject* callback, Atom thisObject)
{
    OvmCore* c = top->core();
    bool makesArray = kind == Iteration::kFilter || kind == Iteration::kMap;
    ArrayObject* out = makesArray ? arrayClass(top)->createArray(0) : nullptr;
    // The value returned when the loop ends without an early exit and when there is nothing to
    // iterate: true for every, false for some, the new array for filter and map, undefined for
    // forEach.
    Atom empty = kind == Iteration::kEvery ? trueAtom
                 : kind == Iteration::kSome ? falseAtom
                 : makesArray ? out->toAtom()
                              : undefinedAtom;
    if (!isObjectAtom(o) || !callback)
        return empty;
    // A method closure with a non-null thisObject raises TypeError 1510 for every kind except map.
    if (kind != Iteration::kMap && callback->isMethodClosure() && !isNull(thisObject))
        throwBuiltinError(c, top, kTypeErrorClass, 1510);
    ScriptObject* object = atomObject(o);
    // The length is read once, so a callback that changes it does not change the number of calls;
    // elements are still read fresh at each step.
    uint32_t length = getLength(top, object);
    Atom f = callback->toAtom();
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = object->getUintProperty(i);
        // argv[0] is the receiver and op_call is given a count of 3, the three values after it.
        Atom argv[4] = {thisObject, element, c->uintToAtom(i), o};
        Atom r = top->op_call(f, 3, argv);
        switch (kind) {
        case Iteration::kEvery:
            // Only the exact trueAtom keeps every going; any other result, truthy or not, ends it
            // with false.
            if (r != trueAtom)
                return falseAtom;
            break;
        case Iteration::kSome:
            if (r == trueAtom)
                return trueAtom;
            break;
        case Iteration::kFilter:
            // Filter keeps the element read before the call, not a re-read after the callback ran.
            if (r == trueAtom)
                out->push(&element, 1);
            break;
        case Iteration::kMap:
            out->push(&r, 1);
            break;
        case Iteration::kForEach:
            break;
        }
    }
    return empty;
}

} // namespace

// ---------------------------------------------------------------------------
// Natives

using Natives = VmBuiltins::Natives;
using CallbackType = ParamOf<decltype(&Natives::Array__private__every), 2>::type;

uint32_t Natives::Array_length_get(ArrayObject* self)
{
    return self->getLength();
}

void Natives::Array_length_set(ArrayObject* self, uint32_t n)
{
    // Shrinking removes the elements at or above n; see ArrayObject::setLength.
    self->setLength(n);
}

Atom Natives::Array_OD3_pop(ArrayObject* self)
{
    return self->pop();
}

uint32_t Natives::Array_OD3_push(ArrayObject* self, const Atom* rest, uint32_t restCount)
{
    return self->push(rest, restCount);
}

uint32_t Natives::Array_OD3_unshift(ArrayObject* self, const Atom* rest, uint32_t restCount)
{
    return self->unshift(rest, restCount);
}

ArrayObject* Natives::Array__private__concat(ClassClosure* self, Atom o, ArrayObject* args)
{
    Toplevel* top = self->toplevel();
    // Room for the dense runs and the single values; the rest grows.
    uint64_t capacity = 0;
    // A receiver that is not an Array contributes nothing to the result.
    bool receiverIsArray = isArray(top, o);
    if (receiverIsArray)
        capacity += static_cast<ArrayObject*>(atomObject(o))->getDenseLength();
    // A null argument array counts as no arguments.
    uint32_t argc = args ? args->getLength() : 0;
    for (uint32_t i = 0; i < argc; ++i) {
        Atom a = args->getUintProperty(i);
        // The estimate counts only dense runs and one slot per plain value; sparse parts of the
        // arrays grow the result later.
        capacity += isArray(top, a) ? static_cast<ArrayObject*>(atomObject(a))->getDenseLength() : 1;
    }
    // Checked before allocating, so an impossible total fails with RangeError instead of an
    // allocation attempt.
    if (capacity > ArrayObject::kMaxIndex)
        badLength(top, capacity);
    ArrayObject* out = arrayClass(top)->createArray(uint32_t(capacity));
    uint64_t at = 0;
    if (receiverIsArray)
        at = appendElements(top, out, at, static_cast<ArrayObject*>(atomObject(o)));
    for (uint32_t i = 0; i < argc; ++i) {
        Atom a = args->getUintProperty(i);
        if (isArray(top, a)) {
            at = appendElements(top, out, at, static_cast<ArrayObject*>(atomObject(a)));
        } else {
            // After arrays that already filled up to kMaxIndex + 1 elements, one more plain value
            // has no index left and throws with at + 1.
            if (at > ArrayObject::kMaxIndex)
                badLength(top, at + 1);
            out->setUintProperty(uint32_t(at++), a);
        }
    }
    return out;
}

Atom Natives::Array__private__pop(ClassClosure* self, Atom o)
{
    Toplevel* top = self->toplevel();
    if (isArray(top, o))
        return static_cast<ArrayObject*>(atomObject(o))->pop();
    if (!isObjectAtom(o))
        return undefinedAtom;
    ScriptObject* object = atomObject(o);
    uint32_t length = getLength(top, object);
    // Even an empty generic object gets its length written back as 0, so a missing length property
    // becomes 0.
    if (length == 0) {
        setLength(top, object, 0);
        return undefinedAtom;
    }
    // The last element is read before it is deleted, and the length is lowered last.
    Atom v = object->getUintProperty(length - 1);
    object->delUintProperty(length - 1);
    setLength(top, object, length - 1);
    return v;
}

Atom Natives::Array__private__reverse(ClassClosure* self, Atom o)
{
    Toplevel* top = self->toplevel();
    if (ArrayObject* a = asSimpleDense(top, o)) {
        a->dense().reverse();
        return o;
    }
    if (!isObjectAtom(o))
        return o;
    ScriptObject* object = atomObject(o);
    uint32_t length = getLength(top, object);
    if (length < 2)
        return o;
    // Length 5 swaps (0,4) and (1,3) and leaves 2 alone; both reads happen before either write.
    for (uint32_t i = 0, j = length - 1; i < j; ++i, --j) {
        Atom front = object->getUintProperty(i);
        Atom back = object->getUintProperty(j);
        object->setUintProperty(i, back);
        object->setUintProperty(j, front);
    }
    return o;
}

Atom Natives::Array__private__shift(ClassClosure* self, Atom o)
{
    Toplevel* top = self->toplevel();
    if (ArrayObject* a = asSimpleDense(top, o)) {
        if (a->getLength() == 0)
            return undefinedAtom;
        Atom v = a->dense().shift();
        // Needed after any direct change to the vector, which bypasses ArrayObject's own element
        // operations.
        a->setDenseLength();
        return v;
    }
    if (!isObjectAtom(o))
        return undefinedAtom;
    ScriptObject* object = atomObject(o);
    uint32_t length = getLength(top, object);
    if (length == 0) {
        setLength(top, object, 0);
        return undefinedAtom;
    }
    Atom first = object->getUintProperty(0);
    // Every later element moves down one index, then the top index is deleted; this costs a read
    // and a write per element.
    for (uint32_t i = 1; i < length; ++i)
        object->setUintProperty(i - 1, object->getUintProperty(i));
    object->delUintProperty(length - 1);
    setLength(top, object, length - 1);
    return first;
}

ArrayObject* Natives::Array__private__slice(ClassClosure* self, Atom o, double A, double B)
{
    Toplevel* top = self->toplevel();
    if (!isObjectAtom(o))
        return nullptr;
    ScriptObject* object = atomObject(o);
    uint32_t length = getLength(top, object);
    uint32_t start = relativePosition(A, length);
    uint32_t end = relativePosition(B, length);
    // Length 10, A = -3, B = 2: start 7, end 2 raised to 7, so the result is empty.
    if (end < start)
        end = start;
    ArrayClass* cls = arrayClass(top);
    // The atoms of [start, end) are copied straight out of the vector.
    if (ArrayObject* a = asSimpleDense(top, o))
        return cls->newarray(a->dense().data() + start, end - start);
    ArrayObject* out = cls->createArray(0);
    // The result is indexed from 0, so element start lands at 0.
    for (uint32_t i = start; i < end; ++i)
        out->setUintProperty(i - start, object->getUintProperty(i));
    return out;
}

Atom Natives::Array__private__splice(ClassClosure* self, Atom o, ArrayObject* args)
{
    Toplevel* top = self->toplevel();
    OvmCore* c = top->core();
    uint32_t argc = args ? args->getLength() : 0;
    // With no arguments the result is the null object, not an empty array.
    if (argc == 0 || !isObjectAtom(o))
        return nullObjectAtom;
    ScriptObject* object = atomObject(o);
    uint32_t length = getLength(top, object);
    uint32_t start = relativePosition(toInteger(c, args->getUintProperty(0)), length);
    uint32_t room = length - start;
    uint32_t deleteCount = room;
    if (argc > 1) {
        double d = toInteger(c, args->getUintProperty(1));
        // Length 10, start 7 leaves room 3: an argument of 5 gives 3, -1 gives 0, and a missing
        // argument deletes all 3.
        deleteCount = d < 0 ? 0 : d > room ? room : uint32_t(d);
    }
    uint32_t itemCount = argc > 2 ? argc - 2 : 0;
    // deleteCount never exceeds room, so this cannot go below 0; length 10, delete 3, two items
    // gives 9.
    uint64_t newLength = uint64_t(length) - deleteCount + itemCount;
    if (newLength > uint64_t(ArrayObject::kMaxIndex) + 1)
        badLength(top, newLength);

    ArrayClass* cls = arrayClass(top);
    ArrayObject* removed;
    ArrayObject* a = asSimpleDense(top, o);
    if (a) {
        removed = cls->newarray(a->dense().data() + start, deleteCount);
    } else {
        removed = cls->createArray(0);
        for (uint32_t i = 0; i < deleteCount; ++i)
            removed->setUintProperty(i, object->getUintProperty(start + i));
    }

    // The vector splice is used only when both the receiver and the argument array are simple
    // dense; the inserted items start at argument index 2, and `removed` already holds the old
    // atoms.
    if (a && args->isSimpleDense()) {
        const Atom* items = itemCount ? args->dense().data() + 2 : nullptr;
        if (!a->dense().splice(c->gc(), start, deleteCount, items, itemCount))
            c->throwErrorV(nullptr, 1000);
        a->setDenseLength();
        return removed->toAtom();
    }
    if (itemCount < deleteCount) {
        // Length 10, start 2, delete 4, one item: shift 3, indices 3 to 6 take the values of 6 to
        // 9, then 9, 8 and 7 are deleted.
        uint32_t shift = deleteCount - itemCount;
        for (uint32_t k = start + itemCount; k < length - shift; ++k)
            object->setUintProperty(k, object->getUintProperty(k + shift));
        for (uint32_t k = length; k > length - shift; --k)
            object->delUintProperty(k - 1);
    } else if (itemCount > deleteCount) {
        uint32_t shift = itemCount - deleteCount;
        // Copies run from the top down so nothing is overwritten before it is read: length 5,
        // start 1, delete 1, three items gives shift 2, and 4 to 6, 3 to 5, 2 to 4.
        for (uint32_t k = length; k > start + deleteCount; --k)
            object->setUintProperty(k - 1 + shift, object->getUintProperty(k - 1));
    }
    // The new items fill the gap, and the length is written last.
    for (uint32_t i = 0; i < itemCount; ++i)
        object->setUintProperty(start + i, args->getUintProperty(i + 2));
    setLength(top, object, uint32_t(newLength));
    return removed->toAtom();
}

Atom Natives::Array__private__sort(ClassClosure* self, Atom o, ArrayObject* args)
{
    return ArrayOps::sort(self->toplevel(), o, args);
}

Atom Natives::Array__private__sortOn(ClassClosure* self, Atom o, Atom names, Atom options)
{
    return ArrayOps::sortOn(self->toplevel(), o, names, options);
}

int32_t Natives::Array__private__indexOf(ClassClosure* self, Atom o, Atom searchElement, int32_t fromIndex)
{
    return search(self->toplevel(), o, searchElement, fromIndex, false);
}

int32_t Natives::Array__private__lastIndexOf(ClassClosure* self, Atom o, Atom searchElement, int32_t fromIndex)
{
    return search(self->toplevel(), o, searchElement, fromIndex, true);
}

uint8_t Natives::Array__private__every(ClassClosure* self, Atom o, CallbackType callback, Atom thisObject)
{
    return iterate(self->toplevel(), Iteration::kEvery, o, callback, thisObject) == trueAtom;
}

ArrayObject* Natives::Array__private__filter(ClassClosure* self, Atom o, CallbackType callback, Atom thisObject)
{
    // For filter and map, iterate returns the atom of the new array on every path, so the cast
    // always sees an ArrayObject.
    return static_cast<ArrayObject*>(atomObject(iterate(self->toplevel(), Iteration::kFilter, o, callback, thisObject)));
}

void Natives::Array__private__forEach(ClassClosure* self, Atom o, CallbackType callback, Atom thisObject)
{
    iterate(self->toplevel(), Iteration::kForEach, o, callback, thisObject);
}

ArrayObject* Natives::Array__private__map(ClassClosure* self, Atom o, CallbackType callback, Atom thisObject)
{
    return static_cast<ArrayObject*>(atomObject(iterate(self->toplevel(), Iteration::kMap, o, callback, thisObject)));
}

uint8_t Natives::Array__private__some(ClassClosure* self, Atom o, CallbackType callback, Atom thisObject)
{
    return iterate(self->toplevel(), Iteration::kSome, o, callback, thisObject) == trueAtom;
}

} // namespace ovmplus
