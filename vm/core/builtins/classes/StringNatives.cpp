// The natives of the String methods. The text operations themselves are the
// core string's; the handlers pass the converted arguments on, and build the
// pattern operations that take a string as pattern.
#include "VmBuiltins.h"
#include "ovmplus/ArrayObject.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/StringClass.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"

namespace ovmplus {


namespace {

// A null subject (a prototype function called on null converts it to "null"
// before, so only a typed call can pass one) reads as "null".
String* subject(OvmCore* c, String* s)
{
    return s ? s : c->knull;
}

// Natives with an object receiver reach the core through it; the String natives below use
// coreOfString.
OvmCore* coreOf(ScriptObject* self)
{
    return self->core();
}

// Operations that need a RegExp object. The RegExp class is not part of the
// library's native layer yet: a RegExp operand, or a pattern that must be
// made into one, raises error 1001 naming the operation.
[[noreturn]] void regExpUnavailable(ScriptObject* self, const char* operation)
{
    // Raises the kClass_Error class with code 1001 and the operation name, such as "String.match".
    // Because it never returns, match and search can end without a return value.
    OvmCore* c = coreOf(self);
    throwBuiltinError(c, self->toplevel(), VmBuiltins::kClass_Error, 1001, c->newString(operation));
}

// True only for an object whose traits are a subtype of RegExp. When the core has no RegExp type,
// every value gives false.
bool isRegExp(OvmCore* c, Atom a)
{
    Traits* t = CoreTypes::of(c).regexp;
    return t && isObjectAtom(a) && atomObject(a)->traits()->isSubtypeOf(t);
}

bool isFunction(OvmCore* c, Atom a)
{
    Traits* t = CoreTypes::of(c).function;
    return t && isObjectAtom(a) && atomObject(a)->traits()->isSubtypeOf(t);
}

ArrayObject* newArray(Toplevel* top, const Atom* values, uint32_t count)
{
    return static_cast<ArrayObject*>(atomObject(top->newArray(values, count)));
}

// Replaces only the first match of the pattern, converted to a string, and inserts the replacement
// text as it is. The replacement is converted before the RegExp check, so its conversion runs even
// when that check throws. For example, "abcabc" with "b" and "X" finds at 1 and joins "a", "X" and
// "cabc" into "aXcabc".
String* replaceFirst(ScriptObject* self, String* s, Atom pattern, Atom replacement)
{
    OvmCore* c = coreOf(self);
    Toplevel* top = self->toplevel();
    s = subject(c, s);
    bool useFunction = isFunction(c, replacement);
    String* text = useFunction ? nullptr : c->string(replacement);
    if (isRegExp(c, pattern))
        regExpUnavailable(self, "String.replace");
    String* needle = c->string(pattern);
    int32_t at = s->indexOf(needle, 0);
    // With no match, the subject comes back unchanged and a replacement function is never called.
    if (at < 0)
        return s;
    if (useFunction) {
        // The function gets undefined as its receiver, then the matched text, its index and the
        // whole subject; its result is converted to a string.
        Atom argv[4] = {undefinedAtom, s->substring(at, needle->length())->atom(), c->intToAtom(at), s->atom()};
        text = c->string(top->op_call(replacement, 3, argv));
    }
    String* before = s->substring(0, at);
    String* after = s->substring(at + needle->length(), s->length());
    return c->concatStrings(c->concatStrings(before, text), after);
}

ArrayObject* splitString(ScriptObject* self, String* s, Atom delimiter, uint32_t limit)
{
    OvmCore* c = coreOf(self);
    Toplevel* top = self->toplevel();
    s = subject(c, s);
    // A limit of zero gives an empty array before any other check, even for a RegExp delimiter. An
    // empty subject gives an array holding one empty string, also before the delimiter is
    // examined.
    if (limit == 0)
        return newArray(top, nullptr, 0);
    if (s->length() == 0) {
        Atom one = s->atom();
        return newArray(top, &one, 1);
    }
    if (isRegExp(c, delimiter))
        regExpUnavailable(self, "String.split");
    String* delim = c->string(delimiter);
    ArrayObject* result = newArray(top, nullptr, 0);
    int32_t length = s->length();
    int32_t dlen = delim->length();
    uint32_t count = 0;
    // An empty delimiter splits into single UTF-16 units up to the limit; "abc" with limit 2 gives
    // "a" and "b".
    if (dlen == 0) {
        for (int32_t i = 0; i < length && count < limit; ++i, ++count) {
            Atom piece = s->substring(i, 1)->atom();
            result->appendDense(&piece, 1);
        }
        return result;
    }
    int32_t start = 0;
    // Each delimiter found closes one piece, and the search resumes just past it. The rest after
    // the last delimiter is appended only while the limit is not reached. For example, "a,b,,c"
    // split on "," gives "a", "b", "", "c", while limit 2 stops at "a", "b" and drops the rest.
    while (count < limit) {
        int32_t at = s->indexOf(delim, start);
        if (at < 0)
            break;
        Atom piece = s->substring(start, at - start)->atom();
        result->appendDense(&piece, 1);
        ++count;
        start = at + dlen;
    }
    if (count < limit) {
        Atom rest = s->substring(start, length - start)->atom();
        result->appendDense(&rest, 1);
    }
    return result;
}

} // namespace

int32_t VmBuiltins::Natives::String_length_get(String* self)
{
    // A null receiver reads as length 0.
    return self ? self->length() : 0;
}

String* VmBuiltins::Natives::String_fromCharCode(ClassClosure* self, const Atom* rest, uint32_t restCount)
{
    OvmCore* c = self->core();
    if (restCount == 0)
        return c->kEmptyString;
    // Each argument is converted to an integer and cut to its low 16 bits: 65601 (0x10041) gives
    // unit 0x41.
    String* s = String::constructWithLength(c->gc(), int32_t(restCount));
    if (!s)
        c->throwErrorV(nullptr, 1000);
    wchar* units = s->mutableChars();
    for (uint32_t i = 0; i < restCount; ++i)
        units[i] = wchar(uint32_t(c->integer(rest[i])) & 0xFFFF);
    return s;
}

int32_t VmBuiltins::Natives::String_indexOf(String* self, String* sub, double start)
{
    // A null search string gives -1 without searching. lastIndexOf below does the same.
    return sub ? self->indexOf(sub, start) : -1;
}

int32_t VmBuiltins::Natives::String_lastIndexOf(String* self, String* sub, double start)
{
    return sub ? self->lastIndexOf(sub, start) : -1;
}

namespace {

OvmCore* coreOfString(String* s)
{
    // These natives get no class object, so the core is reached through the GC that owns the
    // string.
    return static_cast<OvmCore*>(KVgc::GC::getGC(s)->getCore());
}

} // namespace

String* VmBuiltins::Natives::String_charAt(String* self, double i)
{
    return self->charAtString(coreOfString(self), i);
}

double VmBuiltins::Natives::String_charCodeAt(String* self, double i)
{
    return self->charCodeAt(i);
}

int32_t VmBuiltins::Natives::String_localeCompare(String* self, Atom other)
{
    OvmCore* c = coreOfString(self);
    // The other value is converted to a string before the comparison.
    return self->localeCompare(c, c->string(other));
}

String* VmBuiltins::Natives::String_slice(String* self, double start, double end)
{
    return self->slice(start, end);
}

String* VmBuiltins::Natives::String_substring(String* self, double start, double end)
{
    return self->substringOp(start, end);
}

String* VmBuiltins::Natives::String_substr(String* self, double start, double count)
{
    return self->substr(start, count);
}

String* VmBuiltins::Natives::String_toLowerCase(String* self)
{
    return self->toLowerCase();
}

String* VmBuiltins::Natives::String_toUpperCase(String* self)
{
    return self->toUpperCase();
}

// ---- the private static forms, subject first ----

int32_t VmBuiltins::Natives::String_private_indexOf(ClassClosure* self, String* s, String* sub, double start)
{
    // The private static forms take the subject as a parameter and replace null with "null" before
    // delegating, so the instance operations never run on a null string.
    return String_indexOf(subject(self->core(), s), sub, start);
}

int32_t VmBuiltins::Natives::String_private_lastIndexOf(ClassClosure* self, String* s, String* sub, double start)
{
    return String_lastIndexOf(subject(self->core(), s), sub, start);
}

String* VmBuiltins::Natives::String_private_charAt(ClassClosure* self, String* s, double i)
{
    return subject(self->core(), s)->charAtString(self->core(), i);
}

double VmBuiltins::Natives::String_private_charCodeAt(ClassClosure* self, String* s, double i)
{
    return subject(self->core(), s)->charCodeAt(i);
}

String* VmBuiltins::Natives::String_private_substring(ClassClosure* self, String* s, double start, double end)
{
    return subject(self->core(), s)->substringOp(start, end);
}

String* VmBuiltins::Natives::String_private_slice(ClassClosure* self, String* s, double start, double end)
{
    return subject(self->core(), s)->slice(start, end);
}

String* VmBuiltins::Natives::String_private_substr(ClassClosure* self, String* s, double start, double count)
{
    return subject(self->core(), s)->substr(start, count);
}

String* VmBuiltins::Natives::String_private_replace(ClassClosure* self, String* s, Atom pattern, Atom replacement)
{
    return replaceFirst(self, s, pattern, replacement);
}

ArrayObject* VmBuiltins::Natives::String_private_split(ClassClosure* self, String* s, Atom delimiter, uint32_t limit)
{
    return splitString(self, s, delimiter, limit);
}

// match and search always throw; their string and pattern parameters are never read.
ArrayObject* VmBuiltins::Natives::String_private_match(ClassClosure* self, String*, Atom)
{
    regExpUnavailable(self, "String.match");
}

int32_t VmBuiltins::Natives::String_private_search(ClassClosure* self, String*, Atom)
{
    regExpUnavailable(self, "String.search");
}

} // namespace ovmplus
