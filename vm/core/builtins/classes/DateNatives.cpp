// The natives of Date: the class's parse and UTC, the field getters and
// setters (one handler each, told apart by a fixed index), valueOf, setTime
// and the text forms.
#include "VmBuiltins.h"
#include "ovmplus/DateClass.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

using N = VmBuiltins::Natives;

namespace {

// Converts the arguments of a setter whose first field is the magnitude of
// `index` (1 year ... 7 milliseconds; negative for the UTC fields) in order,
// up to milliseconds, and sets the fields; the first NaN makes the date
// invalid without converting the rest.
double setFields(DateObject* self, int32_t index, const Atom* args, int32_t argc)
{
    OvmCore* c = self->core();
    int first = index < 0 ? -index : index;
    double values[7];
    int count = 0;
    for (int32_t i = 0; i < argc && first + i <= 7; i++) {
        values[count++] = c->number(args[i]);
        if (values[count - 1] != values[count - 1])
            break;
    }
    Date& d = self->date();
    return first <= 3 ? d.setDateFields(index, values, count) : d.setTimeFields(index, values, count);
}

} // namespace

double N::Date__parse(DateClass* self, Atom s)
{
    return DateClass::parse(self->core()->string(s));
}

double N::Date__UTC(DateClass* self, Atom year, Atom month, Atom date, Atom hours, Atom minutes, Atom seconds,
                    Atom ms, const Atom*, uint32_t)
{
    OvmCore* c = self->core();
    double y = c->number(year), mo = c->number(month), d = c->number(date), h = c->number(hours);
    double mi = c->number(minutes), s = c->number(seconds), m = c->number(ms);
    return Date::timeClip(Date::fromFields(y, mo, d, h, mi, s, m, true));
}

double N::Date_get(DateObject* self, int32_t extra)
{
    return self->date().getComponent(extra);
}

double N::Date_private__get(DateObject* self, int32_t index)
{
    return self->date().getComponent(index);
}

double N::Date_set(DateObject* self, int32_t extra, const Atom* args, int32_t argc)
{
    return setFields(self, extra, args, argc);
}

double N::Date_OD3_valueOf(DateObject* self)
{
    return self->date().getTime();
}

double N::Date_private__setTime(DateObject* self, double t)
{
    self->date().setTime(t);
    return self->date().getTime();
}

String* N::Date_private__toString(DateObject* self, int32_t form)
{
    return self->toText(form);
}

} // namespace ovmplus
