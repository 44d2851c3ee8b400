// Permitted and excluded subtrees and the containment rules of the three
// processed name forms.
#include "vqcrypt/NameConstraints.h"

#include "ber/Decoder.h"
#include "vqcrypt/Cert.h"
#include "x509/Extensions.h"

namespace VQCrypt {
namespace {

const char kFile[] = "NameConstraints";
// Source positions reported for a name form that cannot be tested.
constexpr int kPermittedLine = 211, kExcludedLine = 262;

using NameList = VQUtil::CPtrList<CGeneralName>;

// The content octets of an IA5String element.
VQUtil::CMemBlob stringContents(const VQUtil::CMemBlob& element) {
    BER::CDecoder d(element);
    return d.readContents();
}

uint8_t fold(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c; }

// The suffix rule shared by rfc822Name and dNSName: `separator` is the
// character that must precede a matched suffix that is not the whole name
// and does not begin with a full stop.
bool stringWithin(const VQUtil::CMemBlob& nameElement, const VQUtil::CMemBlob& baseElement, uint8_t separator) {
    VQUtil::CMemBlob n = stringContents(nameElement);
    VQUtil::CMemBlob b = stringContents(baseElement);
    const uint32_t nl = n.size(), bl = b.size();
    if (bl == 0) return nl == 0;
    if (nl < bl) return false;
    const uint8_t* np = n.data() + (nl - bl);
    const uint8_t* bp = b.data();
    for (uint32_t i = 0; i < bl; ++i)
        if (fold(np[i]) != fold(bp[i])) return false;
    if (bp[0] == '.') return true;
    if (nl == bl) return true;
    return np[-1] == separator;
}

// The base's attributes must equal the leading attributes of the name, in
// order: a subtree holds the base's own name and every name below it.
bool directoryWithin(const CCertName& name, const CCertName& base) {
    const CCertNameImpl::AttributeList& n = name.impl().attributes();
    const CCertNameImpl::AttributeList& b = base.impl().attributes();
    if (b.size() > n.size()) return false;
    auto ni = n.begin();
    for (const CCertNameImpl::RDNAttribute* attr : b) {
        if (!attr->equals(**ni)) return false;
        ++ni;
    }
    return true;
}

bool withinSome(const CGeneralName& name, const NameList& bases) {
    for (const CGeneralName* base : bases)
        if (nameWithin(name, *base)) return true;
    return false;
}

// An empty permitted list still admits an empty subject name.
bool matchesPermitted(const CGeneralName& name, const NameList& bases) {
    if (bases.empty()) return name.kind() == CGeneralName::kDirectoryName && name.toCertName().isEmpty();
    return withinSome(name, bases);
}

bool holdsKind(const NameList& bases, int32_t kind) {
    for (const CGeneralName* base : bases)
        if (base->kind() == kind) return true;
    return false;
}

CGeneralName subjectAsName(const CCert& cert) {
    return CGeneralName(CGeneralName::kDirectoryName, cert.subject().derBytes());
}

// Every non-empty emailAddress attribute of the subject, as rfc822Names.
NameList subjectEmails(const CCert& cert) {
    NameList out(true);
    const COID email(KnownOID::EmailAddress);
    for (const CCertNameImpl::RDNAttribute* attr : cert.subject().impl().attributes()) {
        if (attr->type() != email) continue;
        VQUtil::CText text = attr->text();
        if (text.isEmpty()) continue;
        out.push_back(new CGeneralName(CGeneralName::kRFC822Name,
                                       BER::encodeText(text, VQUtil::kIA5String).toMemBlob()));
    }
    return out;
}

// The subject alternative names of one kind; raises for a kind that cannot
// be tested when the certificate carries such a name.
NameList altNamesOf(const CCert& cert, int32_t kind, int line) {
    NameList out(false);
    CSubjectAltName* alt = certSubjectAltName(cert);
    if (!alt) return out;
    for (CGeneralName* name : *alt)
        if (name->kind() == kind) out.push_back(name);
    if (!out.empty() && kind != CGeneralName::kRFC822Name && kind != CGeneralName::kDNSName &&
        kind != CGeneralName::kDirectoryName)
        throw VQUtil::SimpleException(Err::NameFormUnsupported, kFile, line);
    return out;
}

PermittedSubtrees::Map groupByKind(const CNameConstraints& constraints) {
    PermittedSubtrees::Map map;
    for (const CGeneralName* base : constraints.permitted()) {
        auto it = map.find(base->kind());
        if (it == map.end()) it = map.emplace(base->kind(), NameList(true)).first;
        it->second.push_back(new CGeneralName(*base));
    }
    return map;
}

}  // namespace

bool nameWithin(const CGeneralName& name, const CGeneralName& base) {
    if (name.kind() != base.kind()) return false;
    switch (name.kind()) {
        case CGeneralName::kRFC822Name:
            return stringWithin(name.value(), base.value(), '@');
        case CGeneralName::kDNSName:
            return stringWithin(name.value(), base.value(), '.');
        case CGeneralName::kDirectoryName:
            return directoryWithin(name.toCertName(), base.toCertName());
        default:
            return false;
    }
}

ExcludedSubtrees::ExcludedSubtrees(const CNameConstraints& constraints) { addExcluded(constraints); }

void ExcludedSubtrees::addExcluded(const CNameConstraints& constraints) {
    for (const CGeneralName* base : constraints.excluded()) bases_.push_back(new CGeneralName(*base));
}

PermittedSubtrees::PermittedSubtrees(const CNameConstraints& constraints) : kinds_(groupByKind(constraints)) {}

void PermittedSubtrees::intersectPermitted(const CNameConstraints& constraints) {
    Map added = groupByKind(constraints);
    for (auto& [kind, theirs] : added) {
        auto mine = kinds_.find(kind);
        if (mine == kinds_.end()) {
            kinds_.emplace(kind, theirs);
            continue;
        }
        NameList both(true);
        for (const CGeneralName* a : mine->second) {
            for (const CGeneralName* b : theirs) {
                if (nameWithin(*a, *b)) both.push_back(new CGeneralName(*a));
                if (nameWithin(*b, *a)) both.push_back(new CGeneralName(*b));
            }
        }
        mine->second.swap(both);
    }
}

bool isExcluded(const ExcludedSubtrees& excluded, const CCert& cert) {
    const NameList& bases = excluded.bases();
    for (int32_t kind = 0; kind <= CGeneralName::kRegisteredID; ++kind) {
        if (!holdsKind(bases, kind)) continue;
        if (kind == CGeneralName::kDirectoryName && withinSome(subjectAsName(cert), bases)) return true;
        if (kind == CGeneralName::kRFC822Name) {
            for (const CGeneralName* email : subjectEmails(cert))
                if (withinSome(*email, bases)) return true;
        }
        for (const CGeneralName* name : altNamesOf(cert, kind, kExcludedLine))
            if (withinSome(*name, bases)) return true;
    }
    return false;
}

bool isPermitted(const PermittedSubtrees& permitted, const CCert& cert) {
    for (const auto& [kind, bases] : permitted.byKind()) {
        if (kind == CGeneralName::kDirectoryName && !matchesPermitted(subjectAsName(cert), bases)) return false;
        if (kind == CGeneralName::kRFC822Name) {
            for (const CGeneralName* email : subjectEmails(cert))
                if (!matchesPermitted(*email, bases)) return false;
        }
        for (const CGeneralName* name : altNamesOf(cert, kind, kPermittedLine))
            if (!matchesPermitted(*name, bases)) return false;
    }
    return true;
}

}  // namespace VQCrypt
