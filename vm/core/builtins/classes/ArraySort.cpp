// Array sort and sortOn: an index sort with selectable comparators. The
// elements (or their sort-field values) are copied into a value vector and
// a vector of element indexes is sorted; the object is written back only at
// the end, so a comparator that throws leaves it unchanged.
#include "ArraySort.h"

#include <cmath>
#include <cstdlib>

#include "ovmplus/ArrayClass.h"
#include "ovmplus/ArrayObject.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

namespace ArrayOps {

namespace {

// Longest sortable length: the index vector stays far below 2^32 bytes.
constexpr uint32_t kMaxSortLength = 0x0FFFFFFF;

int sign(double d)
{
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Numbers: ints by value, else the sign of the difference; NaN after any
// other number, two NaNs equal.
int compareNumbers(OvmCore* c, Atom a, Atom b)
{
    if (isIntAtom(a) && isIntAtom(b)) {
        int32_t x = atomInt(a), y = atomInt(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    double x = c->number(a), y = c->number(b);
    double d = x - y;
    if (!std::isnan(d))
        return sign(d);
    bool nx = std::isnan(x), ny = std::isnan(y);
    if (nx && ny)
        return 0;
    return nx ? 1 : ny ? -1 : 0;
}

// By UTF-16 code units, a proper prefix first.
int compareStrings(String* a, String* b)
{
    // String::compare answers b's unit minus a's: positive when a sorts first.
    return -sign(double(String::compare(a, b)));
}

int compareAtomStrings(OvmCore* c, Atom a, Atom b, bool caseInsensitive)
{
    String* x = c->string(a);
    String* y = c->string(b);
    if (caseInsensitive) {
        x = x->toLowerCase();
        y = y->toLowerCase();
        if (!x || !y)
            c->throwErrorV(nullptr, 1000);
    }
    return compareStrings(x, y);
}

enum class Comparator { kUser, kNumeric, kString, kCaseInsensitive, kFields };

// The code units of a flattened string that the sort holds.
struct Text {
    const wchar* units;
    int32_t length;
};

// Like compareStrings on the strings these units belong to.
int compareTexts(const Text& a, const Text& b)
{
    int32_t n = a.length < b.length ? a.length : b.length;
    for (int32_t i = 0; i < n; ++i) {
        if (a.units[i] != b.units[i])
            return a.units[i] < b.units[i] ? -1 : 1;
    }
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

class ArraySort {
public:
    ArraySort(Toplevel* top, ScriptObject* object, int32_t options)
        : m_object(object), m_core(top->core()), m_toplevel(top), m_options(options)
    {
    }
    ~ArraySort() { release(); }

    // Chooses the element comparator for the options (DESCENDING swaps).
    void chooseAtomComparator(int32_t options)
    {
        m_compare = (options & kNumeric) ? Comparator::kNumeric
                    : (options & kCaseInsensitive) ? Comparator::kCaseInsensitive
                                                   : Comparator::kString;
        m_descending = (options & kDescending) != 0;
    }
    void setUserFunction(Atom f)
    {
        m_compare = Comparator::kUser;
        m_userFunction = f;
        m_descending = (m_options & kDescending) != 0;
    }
    // sortOn: the field names (interned strings) and their options.
    void setFields(AtomArray* names, int32_t* fieldOptions, uint32_t count)
    {
        m_compare = Comparator::kFields;
        m_fieldNames = names;
        m_fieldOptions = fieldOptions;
        m_fieldCount = count;
        m_descending = false;
    }

    // Runs the sort; the result as the Part's steps give it.
    Atom run();
    // Frees the vectors (also after a comparator threw).
    void release()
    {
        std::free(m_index);
        m_index = nullptr;
        std::free(m_texts);
        m_texts = nullptr;
        m_values.clear();
        m_elements.clear();
        m_strings.clear();
    }

private:
    int compareValues(Atom a, Atom b);
    int compareFields(Atom a, Atom b);
    int compareAt(uint32_t p, uint32_t q)
    {
        if (m_texts) {
            const Text& a = m_texts[m_index[p]];
            const Text& b = m_texts[m_index[q]];
            return m_descending ? compareTexts(b, a) : compareTexts(a, b);
        }
        Atom a = m_values.get(m_index[p]);
        Atom b = m_values.get(m_index[q]);
        return m_descending ? compareValues(b, a) : compareValues(a, b);
    }
    void swap(uint32_t p, uint32_t q)
    {
        uint32_t t = m_index[p];
        m_index[p] = m_index[q];
        m_index[q] = t;
    }
    void quicksort(uint32_t lo, uint32_t hi);
    void prepareTexts(uint32_t length);
    bool singleField() const { return m_compare == Comparator::kFields && m_fieldCount == 1; }

    ScriptObject* m_object;
    OvmCore* m_core;
    Toplevel* m_toplevel;
    int32_t m_options;
    Comparator m_compare = Comparator::kString;
    bool m_descending = false;
    Atom m_userFunction = undefinedAtom;
    uint32_t m_fieldCount = 0;
    uint32_t* m_index = nullptr;
    AtomArray m_values;
    AtomArray* m_fieldNames = nullptr;
    int32_t* m_fieldOptions = nullptr;
    // The elements themselves when the values are their field values.
    AtomArray m_elements;
    // String comparisons of values whose strings no script computes: each
    // value's string (lower-cased for the case-insensitive order) is made
    // once, and the comparisons read its units.
    AtomArray m_strings;
    Text* m_texts = nullptr;
};

void ArraySort::prepareTexts(uint32_t length)
{
    if (m_compare != Comparator::kString && m_compare != Comparator::kCaseInsensitive)
        return;
    // An object's string runs its own code once per comparison; with any
    // object among the values every comparison converts as it goes.
    for (uint32_t k = 0; k < length; ++k) {
        if (isObjectAtom(m_values.get(k)))
            return;
    }
    KVgc::GC* gc = m_core->gc();
    m_texts = static_cast<Text*>(std::malloc(size_t(length) * sizeof(Text)));
    if (!m_texts || !m_strings.resize(gc, length)) {
        std::free(m_texts);
        m_texts = nullptr;
        return;
    }
    for (uint32_t k = 0; k < length; ++k) {
        String* text = m_core->string(m_values.get(k));
        if (m_compare == Comparator::kCaseInsensitive)
            text = text->toLowerCase();
        const wchar* units = text ? text->c_str() : nullptr;
        if (!units)
            m_core->throwErrorV(nullptr, 1000);
        m_strings.set(k, makeAtom(text, kStringType));
        m_texts[k] = {units, text->length()};
    }
}

int ArraySort::compareValues(Atom a, Atom b)
{
    switch (m_compare) {
    case Comparator::kUser: {
        Atom argv[3] = {m_object->toAtom(), a, b};
        Atom r = m_toplevel->op_call(m_userFunction, 2, argv);
        if (isIntAtom(r))
            return atomInt(r) < 0 ? -1 : atomInt(r) > 0 ? 1 : 0;
        double d = m_core->number(r);
        return std::isnan(d) ? 0 : sign(std::trunc(d));
    }
    case Comparator::kNumeric:
        return compareNumbers(m_core, a, b);
    case Comparator::kString:
        return compareAtomStrings(m_core, a, b, false);
    case Comparator::kCaseInsensitive:
        return compareAtomStrings(m_core, a, b, true);
    case Comparator::kFields:
        return compareFields(a, b);
    }
    return 0;
}

int ArraySort::compareFields(Atom a, Atom b)
{
    bool globalDescending = (m_options & kDescending) != 0;
    if (!isObjectAtom(a)) {
        int r = isObjectAtom(b) ? 1 : 0;
        return globalDescending ? -r : r;
    }
    if (!isObjectAtom(b))
        return globalDescending ? 1 : -1;
    ScriptObject* x = atomObject(a);
    ScriptObject* y = atomObject(b);
    for (uint32_t f = 0; f < m_fieldCount; ++f) {
        Multiname name(m_core->publicNamespace, atomString(m_fieldNames->get(f)));
        int32_t options = m_fieldOptions[f];
        Atom va = m_toplevel->getproperty(a, &name, x->vtable());
        Atom vb = m_toplevel->getproperty(b, &name, y->vtable());
        int r;
        bool ua = va == undefinedAtom, ub = vb == undefinedAtom;
        if (ua && !ub) {
            r = 1;
        } else if (!ua && ub) {
            r = -1;
        } else if (ua && ub) {
            bool ha = m_toplevel->hasproperty(a, &name, x->vtable());
            bool hb = m_toplevel->hasproperty(b, &name, y->vtable());
            r = ha == hb ? 0 : ha ? -1 : 1;
        } else if (options & kNumeric) {
            r = compareNumbers(m_core, va, vb);
        } else {
            r = compareAtomStrings(m_core, va, vb, (options & kCaseInsensitive) != 0);
        }
        if (r != 0)
            return (options & kDescending) ? -r : r;
    }
    return 0;
}

void ArraySort::quicksort(uint32_t lo, uint32_t hi)
{
    // The larger part waits on the stack while the smaller one is sorted:
    // no more than log2(length) parts ever wait.
    struct Part {
        uint32_t lo, hi;
    } stack[32];
    int depth = 0;
    for (;;) {
        uint32_t size = hi >= lo ? hi - lo + 1 : 0;
        if (size == 2) {
            if (compareAt(lo, hi) > 0)
                swap(lo, hi);
        } else if (size == 3) {
            uint32_t mid = lo + 1;
            if (compareAt(lo, mid) > 0)
                swap(lo, mid);
            if (compareAt(mid, hi) > 0) {
                swap(mid, hi);
                if (compareAt(lo, mid) > 0)
                    swap(lo, mid);
            }
        } else if (size > 3) {
            swap(lo, lo + size / 2);
            uint32_t i = lo, j = hi + 1;
            for (;;) {
                do
                    ++i;
                while (i <= hi && compareAt(i, lo) <= 0);
                do
                    --j;
                while (j > lo && compareAt(j, lo) >= 0);
                if (j < i)
                    break;
                swap(i, j);
            }
            swap(lo, j);
            // Parts [lo, j - 1] and [j + 1, hi].
            uint32_t leftSize = j - lo, rightSize = hi - j;
            if (leftSize >= rightSize) {
                if (leftSize > 1)
                    stack[depth++] = {lo, j - 1};
                lo = j + 1;
            } else {
                if (rightSize > 1)
                    stack[depth++] = {j + 1, hi};
                if (leftSize == 0) {
                    lo = 1;  // an empty part
                    hi = 0;
                } else {
                    hi = j - 1;
                }
            }
            continue;
        }
        if (depth == 0)
            return;
        --depth;
        lo = stack[depth].lo;
        hi = stack[depth].hi;
    }
}

Atom ArraySort::run()
{
    Atom self = m_object->toAtom();
    uint32_t length = getLength(m_toplevel, m_object);
    if (length == 0 || length > kMaxSortLength)
        return self;
    m_index = static_cast<uint32_t*>(std::malloc(size_t(length) * sizeof(uint32_t)));
    KVgc::GC* gc = m_core->gc();
    bool single = singleField();
    if (!m_index || !m_values.resize(gc, length) || (single && !m_elements.resize(gc, length))) {
        release();
        return self;
    }

    // Fill from the last element down (entry k of each vector holds element
    // k), moving the entries that cannot be compared behind the front zone:
    // present ones to the middle zone, holes to the last zone.
    uint32_t firstUndefined = length, firstAbsent = length;
    bool numericCheck = !single && m_compare == Comparator::kNumeric;
    Multiname field;
    if (single)
        field = Multiname(m_core->publicNamespace, atomString(m_fieldNames->get(0)));
    for (uint32_t k = length; k > 0;) {
        --k;
        Atom element = m_object->getUintProperty(k);
        m_index[k] = k;
        bool comparable;
        if (single) {
            m_elements.set(k, element);
            comparable = isObjectAtom(element);
            m_values.set(k, comparable ? m_toplevel->getproperty(element, &field, atomObject(element)->vtable())
                                       : element);
        } else {
            m_values.set(k, element);
            comparable = m_compare == Comparator::kFields || element != undefinedAtom;
            if (numericCheck && !isNumberAtom(element) && std::isnan(m_core->number(element)))
                throwBuiltinError(m_core, m_toplevel, kTypeErrorClass, 1034, m_core->format(element),
                                  m_core->internCString("Number"));
        }
        if (comparable)
            continue;
        --firstUndefined;
        if (m_object->hasUintProperty(k)) {
            swap(k, firstUndefined);
        } else {
            --firstAbsent;
            uint32_t t = m_index[k];
            m_index[k] = m_index[firstUndefined];
            m_index[firstUndefined] = m_index[firstAbsent];
            m_index[firstAbsent] = t;
        }
    }

    if (single) {
        int32_t options = m_fieldOptions[0];
        chooseAtomComparator(options);
    }
    if (firstUndefined > 1) {
        prepareTexts(length);
        quicksort(0, firstUndefined - 1);
    }

    if (m_options & kUniqueSort) {
        for (uint32_t p = 0; p + 1 < length; ++p) {
            if (compareAt(p, p + 1) == 0) {
                release();
                return zeroIntAtom;
            }
        }
    }
    if (m_options & kReturnIndexedArray) {
        ArrayObject* out = arrayClass(m_toplevel)->createArray(length);
        for (uint32_t p = 0; p < length; ++p) {
            Atom a = m_core->uintToAtom(m_index[p]);
            out->push(&a, 1);
        }
        release();
        return out->toAtom();
    }
    AtomArray& elements = single ? m_elements : m_values;
    for (uint32_t p = 0; p < firstAbsent; ++p)
        m_object->setUintProperty(p, elements.get(m_index[p]));
    for (uint32_t p = firstAbsent; p < length; ++p)
        m_object->delUintProperty(p);
    release();
    return self;
}

// Runs a prepared sort inside an exception frame so that its vectors are
// released when a comparator throws.
Atom runSort(ArraySort& sort, OvmCore* core, AtomArray* alsoRelease = nullptr)
{
    volatile Atom result = undefinedAtom;
    Exception* volatile failure = nullptr;
    TRY(core) { result = sort.run(); }
    CATCH(Exception * e) { failure = e; }
    END_CATCH
    if (failure) {
        sort.release();
        if (alsoRelease)
            alsoRelease->clear();
        core->throwException(failure);
    }
    return result;
}

[[noreturn]] void coercionFailed(Toplevel* top, Atom value, const char* type)
{
    OvmCore* c = top->core();
    throwBuiltinError(c, top, kTypeErrorClass, 1034, c->format(value), c->internCString(type));
}

} // namespace

} // namespace ArrayOps

} // namespace ovmplus

namespace ovmplus {

namespace ArrayOps {

Atom sort(Toplevel* top, Atom object, ArrayObject* args)
{
    OvmCore* c = top->core();
    uint32_t argc = args ? args->getLength() : 0;
    Atom userFunction = undefinedAtom;
    int32_t options = 0;
    if (argc > 0) {
        Atom first = args->getUintProperty(0);
        if (isObjectAtom(first)) {
            Traits* function = CoreTypes::of(c).function;
            if (!function || !atomObject(first)->traits()->isSubtypeOf(function))
                coercionFailed(top, first, "Function");
            userFunction = first;
            if (argc > 1) {
                Atom second = args->getUintProperty(1);
                if (!isNumberAtom(second))
                    coercionFailed(top, second, "Number");
                options = c->integer(second);
            }
        } else {
            if (!isNumberAtom(first))
                coercionFailed(top, first, "Function");
            options = c->integer(first);
        }
    }
    if (!isObjectAtom(object))
        return undefinedAtom;
    ArraySort s(top, atomObject(object), options);
    if (userFunction != undefinedAtom)
        s.setUserFunction(userFunction);
    else
        s.chooseAtomComparator(options);
    return runSort(s, c);
}

Atom sortOn(Toplevel* top, Atom object, Atom names, Atom options)
{
    OvmCore* c = top->core();
    if (!isObjectAtom(object))
        return undefinedAtom;
    // The field names stay counted in a vector of their own; their options
    // sit in collector memory found from this frame.
    AtomArray fieldNames;
    int32_t globalOptions = 0;
    uint32_t count = 0;
    int32_t* fieldOptions = nullptr;
    bool optionsIsArray = isArray(top, options);
    if (isStringAtom(names)) {
        count = 1;
        globalOptions = optionsIsArray ? 0 : c->integer(options);
    } else if (isArray(top, names)) {
        auto* list = static_cast<ArrayObject*>(atomObject(names));
        count = list->getLength();
        globalOptions = optionsIsArray ? 0 : c->integer(options);
    } else {
        globalOptions = optionsIsArray ? 0 : c->integer(options);
    }
    if (count) {
        fieldOptions = static_cast<int32_t*>(c->gc()->allocArray(count, sizeof(int32_t), KVgc::kZero));
        if (!fieldOptions || !fieldNames.resize(c->gc(), count))
            c->throwErrorV(nullptr, 1000);
    }
    if (isStringAtom(names)) {
        fieldNames.set(0, makeAtom(c->internString(atomString(names)), kStringType));
        fieldOptions[0] = globalOptions;
    } else if (count) {
        auto* list = static_cast<ArrayObject*>(atomObject(names));
        ArrayObject* optionList = optionsIsArray ? static_cast<ArrayObject*>(atomObject(options)) : nullptr;
        bool matching = optionList && optionList->getLength() == count;
        for (uint32_t i = 0; i < count; ++i) {
            fieldNames.set(i, makeAtom(c->internString(c->string(list->getUintProperty(i))), kStringType));
            if (matching)
                fieldOptions[i] = c->integer(optionList->getUintProperty(i));
            else
                fieldOptions[i] = optionList ? 0 : globalOptions;
        }
        if (matching)
            globalOptions = fieldOptions[0];
    }
    ArraySort s(top, atomObject(object), globalOptions);
    s.setFields(&fieldNames, fieldOptions, count);
    Atom r = runSort(s, c, &fieldNames);
    KVgc::keepAlive(fieldOptions);
    return r;
}

} // namespace ArrayOps

} // namespace ovmplus
