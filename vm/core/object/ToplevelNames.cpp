// The toplevel's name operations for XML code: the default XML namespace,
// multinames from E4X property names, attribute names, and the checked
// variable-length integer read.
#include "ovmplus/ClassClosure.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/Namespace.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/VMString.h"

namespace ovmplus {

// Implements the toplevel's name handling for XML code. It finds the default XML namespace, either
// set on the core or taken from the running method's scope. It turns E4X names, whether QName
// objects, strings with a leading "@", or "*", into multinames. It adds the default namespace to
// unqualified multinames and builds attribute QName atoms. QName objects are read and marked only
// through the two function pointers in qnameAccess, which start null; until they are set,
// readQName reports no QName and toAttributeQName throws.
Toplevel::QNameAccess Toplevel::qnameAccess = {nullptr, nullptr};

uint32_t Toplevel::readU30(const uint8_t*& p)
{
    // Each byte carries 7 bits, low bits first, and a set high bit means another byte follows. At
    // most five bytes are read, and p is left after the last byte read. For example, bytes 0x85
    // 0x01 give 5 | (1 << 7) = 133.
    uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        uint8_t b = *p++;
        result |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    // Any value with either of the top two bits set, that is 2^30 or more, throws a verify error.
    if (result & 0xC0000000)
        throwVerifyError(core(), this, 1107);
    return result;
}

Namespace* Toplevel::getDefaultNamespace()
{
    // The namespace a running method set, else the one of the running
    // method's scope chain (public from script start on, as code that sets
    // none inherits it); with no running code there is none.
    OvmCore* c = core();
    Atom dxns = c->dxns;
    // A namespace stored explicitly in the core's dxns takes precedence over the scope.
    if (isNamespaceAtom(dxns))
        return atomNamespace(dxns);
    CallStackNode* node = c->callStack;
    ScopeChain* scope = node && node->env ? node->env->scope() : nullptr;
    Namespace* ns = scope ? scope->defaultXmlNamespace() : nullptr;
    if (!ns)
        throwBuiltinError(c, this, kTypeErrorClass, 1082);
    return ns;
}

bool Toplevel::readQName(Atom a, bool& attribute, Namespace*& ns, String*& localName) const
{
    // This is false when the hook is unset or the atom is not an object. Otherwise the hook
    // decides and fills the outputs.
    return qnameAccess.read && isObjectAtom(a) && qnameAccess.read(a, attribute, ns, localName);
}

namespace {
// The interned text after a leading "@"; null for "*" (any name).
String* nameAfterAt(OvmCore* core, String* s)
{
    // The result is interned so it can be compared with kAsterisk by pointer. "@*" therefore gives
    // null, meaning any attribute name.
    String* rest = core->internString(s->substring(1, s->length() - 1));
    return rest == core->kAsterisk ? nullptr : rest;
}

bool startsWithAt(String* s)
{
    // A null or empty string does not start with "@".
    return s && s->length() > 0 && s->charAt(0) == '@';
}

bool sameNamespace(const Namespace* a, const Namespace* b)
{
    // Two nulls count as equal, one null does not. Otherwise the URIs must be equal strings and
    // the prefixes the same pointer.
    return a == b || (a && b && String::equals(a->getURI(), b->getURI()) && a->getPrefix() == b->getPrefix());
}
} // namespace

void Toplevel::toXMLMultiname(Atom a, Multiname& m)
{
    OvmCore* c = core();
    // Null and undefined cannot name a property, so they throw a TypeError.
    if (isNullOrUndefined(a))
        throwBuiltinError(c, this, kTypeErrorClass, 1010);
    // Only the runtime, set and attribute flags are cleared, so that just the ones set below
    // apply; all other flags are kept.
    m.setFlags(m.flags() & ~uint32_t(Multiname::RTNAME | Multiname::RTNS | Multiname::NSSET | Multiname::ATTR));
    bool attribute = false;
    Namespace* ns = nullptr;
    String* localName = nullptr;
    if (readQName(a, attribute, ns, localName)) {
        if (attribute)
            m.setFlags(m.flags() | Multiname::ATTR);
        m.setNamespace(ns);
        // A local name of "*" becomes null, meaning any name.
        m.setName(localName && c->internString(localName) != c->kAsterisk ? c->internString(localName) : nullptr);
        return;
    }
    // Namespace atoms give their URI; anything else is converted to a string. For example, "@id"
    // becomes the attribute name id, and "*" becomes any name.
    String* s = isNamespaceAtom(a) ? atomNamespace(a)->getURI() : c->string(a);
    if (startsWithAt(s)) {
        m.setFlags(m.flags() | Multiname::ATTR);
        m.setName(nameAfterAt(c, s));
    } else {
        String* name = c->internString(s);
        m.setName(name == c->kAsterisk ? nullptr : name);
    }
    // Names that do not come from a QName always take the public namespace.
    m.setNamespace(c->publicNamespace);
}

void Toplevel::qualifyE4XMultiname(const Multiname* in, Multiname* out)
{
    OvmCore* c = core();
    // Only the attribute bit of the input survives; every other flag is rebuilt below.
    uint32_t flags = in->flags() & Multiname::ATTR;
    // Cleared so that an any-namespace input does not keep a namespace left over from an earlier
    // use.
    out->setNamespace(nullptr);
    if (in->isQName()) {
        // A qualified input keeps its namespace or set, along with its set and runtime-namespace
        // flags.
        flags |= Multiname::QNAME | (in->flags() & (Multiname::NSSET | Multiname::RTNS));
        if (in->isNsset())
            out->setNsset(in->getNsset());
        else
            out->setNamespace(in->getNamespace());
    } else if (!in->isAnyNamespace()) {
        // For an unqualified name that is not any-namespace, the default namespace must be among
        // its namespaces. The loop stops at the first match.
        Namespace* dxns = getDefaultNamespace();
        uint32_t count = in->namespaceCount();
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i)
            found = sameNamespace(in->getNamespace(i), dxns);
        if (found) {
            // When the default namespace is already present, a set of two or more is kept as a
            // set, and otherwise namespace 0 is used alone.
            if (in->isNsset() && count >= 2) {
                out->setNsset(in->getNsset());
                flags |= Multiname::NSSET;
            } else {
                out->setNamespace(in->getNamespace(0));
            }
        } else {
            // Otherwise a new set holds the input's namespaces with the default one last; for
            // example, a count of 2 gives a set of 3 with the default namespace at index 2.
            NamespaceSet* set = NamespaceSet::create(c->gc(), count + 1);
            if (!set)
                c->throwErrorV(nullptr, 1000);
            for (uint32_t i = 0; i < count; ++i)
                set->set(i, in->getNamespace(i));
            set->set(count, dxns);
            out->setNsset(set);
            flags |= Multiname::NSSET;
        }
    }
    String* name = in->getName();
    // Exactly "*" becomes any name. "@x" on a multiname not already marked as an attribute becomes
    // the attribute x, and "@*" becomes an attribute with any name.
    if (name && name->length() == 1 && name->charAt(0) == '*') {
        name = nullptr;
    } else if (startsWithAt(name) && !in->isAttr()) {
        flags |= Multiname::ATTR;
        name = nameAfterAt(c, name);
    }
    out->setName(name);
    // setNsset above marked the set; the flags given here are the whole word.
    out->setFlags(flags);
}

Atom Toplevel::toAttributeQName(Atom a)
{
    OvmCore* c = core();
    if (isNullOrUndefined(a))
        throwBuiltinError(c, this, kTypeErrorClass, 1010);
    bool attribute = false;
    Namespace* ns = nullptr;
    String* localName = nullptr;
    Atom source = a;
    if (readQName(a, attribute, ns, localName)) {
        // An attribute QName is returned as it is. A non-attribute QName is passed unchanged as
        // the constructor argument.
        if (attribute)
            return a;
    } else {
        switch (atomKind(a)) {
        case kObjectType:
            // Other objects are converted to a string, and namespaces use their URI.
            source = makeAtom(c->string(a), kStringType);
            break;
        case kNamespaceType:
            source = makeAtom(atomNamespace(a)->getURI(), kStringType);
            break;
        case kStringType:
            break;
        default:
            // Numbers and booleans name no attribute.
            throwBuiltinError(c, this, kTypeErrorClass, 1010);
        }
    }
    ClassClosure* qnameClass = getBuiltinClass(kQNameClass);
    // Both the QName class and the markAttribute hook are required, or a TypeError is thrown.
    if (!qnameClass || !qnameAccess.markAttribute)
        throwBuiltinError(c, this, kTypeErrorClass, 1007);
    // args[0] is the receiver slot holding the class, and args[1] is the one argument. The new
    // QName is then marked as an attribute.
    Atom args[2] = {qnameClass->toAtom(), source};
    Atom q = op_construct(qnameClass->toAtom(), 1, args);
    qnameAccess.markAttribute(q);
    return q;
}

} // namespace ovmplus
