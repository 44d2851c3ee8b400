// The Date class object and its instances: a script object holding one time
// value. Calling the class gives the current time as text; constructing it
// builds the time value from the arguments.
#pragma once
#include <cstdint>

#include "ovmplus/ClassClosure.h"
#include "ovmplus/Date.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Types.h"

namespace ovmplus {

class String;

// Every Date instance (and the class's prototype, whose time is NaN).
class DateObject : public ScriptObject {
public:
    DateObject(VTable* ivtable, ScriptObject* prototype, double time);
    ~DateObject() override;

    Date& date() { return m_date; }
    const Date& date() const { return m_date; }

    // The text of a form (see Date::format).
    String* toText(int form) const;
    // "<" + the toString text + ">@" + the address in hexadecimal.
    String* format(OvmCore* core) const override;

private:
    Date m_date;
};

class DateClass : public ClassClosure {
public:
    // The creation function of the class's native record.
    static ClassClosure* createClass(VTable* cvtable);
    explicit DateClass(VTable* cvtable);

    // The current time in the toString form, whatever the arguments.
    Atom call(int argc, Atom* argv) override;
    // No argument: now; one: a string parsed, anything else ToNumber; more:
    // year, month, date, hours, minutes, seconds, milliseconds in local time.
    // The time clip applies.
    Atom construct(int argc, Atom* argv) override;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;

    // A new Date with that time value (clipped).
    DateObject* createDate(double time);

    // The time value of a date text, NaN when it is not recognised.
    static double parse(const wchar* text, int32_t length);
    static double parse(String* text);
};

} // namespace ovmplus
