// Name constraints of one path validation: the permitted and excluded
// subtrees gathered from the CA certificates of a chain, and the tests of a
// later certificate's names against them. Processed name forms: rfc822Name,
// dNSName and directoryName.
#pragma once
#include <cstdint>
#include <map>

#include "asn1/SequenceOf.h"
#include "x509/CertName.h"

namespace VQCrypt {

class CCert;
class CNameConstraints;

namespace Err {
// A certificate name of a form that has constraints but cannot be tested.
constexpr uint32_t NameFormUnsupported = 0x22000028;
}  // namespace Err

// Whether `name` lies within the subtree of `base`; names of different kinds
// never do, and neither do names of the forms that are not processed.
bool nameWithin(const CGeneralName& name, const CGeneralName& base);

// The excluded bases of every nameConstraints extension seen, in the order
// met (duplicates kept).
class ExcludedSubtrees : public VQUtil::CBase {
public:
    explicit ExcludedSubtrees(const CNameConstraints& constraints);
    // Appends copies of the extension's excluded bases.
    void addExcluded(const CNameConstraints& constraints);

    const VQUtil::CPtrList<CGeneralName>& bases() const { return bases_; }

private:
    VQUtil::CPtrList<CGeneralName> bases_{true};
};

// The permitted bases by name kind. An absent kind is unconstrained; a kind
// with an empty list permits nothing of that kind (but an empty subject).
class PermittedSubtrees : public VQUtil::CBase {
public:
    using Map = std::map<int32_t, VQUtil::CPtrList<CGeneralName>>;

    explicit PermittedSubtrees(const CNameConstraints& constraints);
    // Narrows every kind the extension constrains to the names within both
    // this record's and the extension's bases.
    void intersectPermitted(const CNameConstraints& constraints);

    const Map& byKind() const { return kinds_; }

private:
    Map kinds_;
};

// Both raise 0x22000028 when the certificate carries a subject alternative
// name of a form other than rfc822Name, dNSName or directoryName for which
// the record holds a constraint. Name decoding errors pass through.
bool isExcluded(const ExcludedSubtrees& excluded, const CCert& cert);
bool isPermitted(const PermittedSubtrees& permitted, const CCert& cert);

}  // namespace VQCrypt
