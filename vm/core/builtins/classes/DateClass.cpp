// The Date class object and Date instances.
#include "ovmplus/DateClass.h"

#include <cstdio>

#include "ovmplus/MathUtils.h"
#include "ovmplus/ObjectClass.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmplus {

// ---- DateObject ----

DateObject::DateObject(VTable* ivtable, ScriptObject* prototype, double time)
    : ScriptObject(ivtable, prototype, 8), m_date(time)
{
}

DateObject::~DateObject()
{
    m_date = Date(0.0);
}

// Writes text form `form` into a stack buffer of Date::kFormatSize and copies the n bytes that
// format reports into a Latin-1 string.
String* DateObject::toText(int form) const
{
    char buf[Date::kFormatSize];
    int n = m_date.format(form, buf);
    return String::createLatin1(core()->gc(), buf, n);
}

// Builds "<", then text form 0, then ">@" and the object's address in hex, cast to unsigned first.
String* DateObject::format(OvmCore* c) const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, ">@%x", unsigned(uintptr_t(this)));
    return c->concatStrings(c->concatStrings(c->newString("<"), toText(0)), c->newString(buf));
}

// ---- DateClass ----

ClassClosure* DateClass::createClass(VTable* cvtable)
{
    return newClassObject<DateClass>(cvtable);
}

DateClass::DateClass(VTable* cvtable) : ClassClosure(cvtable)
{
    setPrototype(createInstance(ivtable(), toplevel()->objectPrototype()));
}

// Called as a function, Date ignores its arguments and returns the current time as text form 0, a
// string rather than a Date object.
Atom DateClass::call(int, Atom*)
{
    Date now;
    char buf[Date::kFormatSize];
    int n = now.format(0, buf);
    return String::createLatin1(core()->gc(), buf, n)->atom();
}

// argv[0] is the receiver, so arguments start at argv[1]. No argument gives the current time, and
// one string argument is parsed. One other value becomes a time number. Two or more are local
// fields, e.g. (2020, 0) gives {2020, 0, 1, 0, 0, 0, 0}, and arguments past the seventh are not
// read.
Atom DateClass::construct(int argc, Atom* argv)
{
    OvmCore* c = core();
    double t;
    if (argc == 0) {
        t = Date().getTime();
    } else if (argc == 1) {
        Atom a = argv[1];
        t = isStringAtom(a) ? parse(atomString(a)) : c->number(a);
    } else {
        // Year, month, date (default 1), then the time fields (default 0).
        double f[7] = {0, 0, 1, 0, 0, 0, 0};
        for (int i = 0; i < argc && i < 7; i++)
            f[i] = c->number(argv[i + 1]);
        t = Date::fromFields(f[0], f[1], f[2], f[3], f[4], f[5], f[6], false);
    }
    return createDate(t)->toAtom();
}

ScriptObject* DateClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    uint32_t size = ivtable->traits()->totalSize();
    if (size < sizeof(DateObject))
        size = sizeof(DateObject);
    // Allocates at least sizeof(DateObject) and places any extra traits bytes after it; the date
    // stays NaN until createDate sets a time.
    auto* d = new (core()->gc(), size - sizeof(DateObject)) DateObject(ivtable, prototype, MathUtils::nan());
    if (!d)
        core()->throwErrorV(nullptr, 1000);
    return d;
}

DateObject* DateClass::createDate(double time)
{
    auto* d = static_cast<DateObject*>(createInstance(ivtable(), prototype()));
    d->date().setTime(time);
    return d;
}

} // namespace ovmplus
