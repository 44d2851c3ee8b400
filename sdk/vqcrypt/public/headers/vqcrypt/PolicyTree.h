// The valid policy tree of one path validation: one level of policy nodes per
// certificate below the trust anchor, recording the policies valid along the
// path with their qualifiers and the policies expected at the next level.
#pragma once
#include <cstdint>
#include <map>

#include "asn1/SequenceOf.h"
#include "vqutil/BaseEncoding.h"
#include "x509/Extensions.h"

namespace VQCrypt {

class PolicyNode : public VQUtil::CBase {
public:
    PolicyNode();
    PolicyNode(const PolicyNode&) = delete;
    PolicyNode& operator=(const PolicyNode&) = delete;

    COID validPolicy;
    // The DER of the policy's qualifiers element as the certificate carried
    // it; empty when there were none.
    VQUtil::CMemBlob qualifierSet{uint32_t(0), uint32_t(64)};
    int32_t criticalityIndicator = 0;
    VQUtil::CPtrList<COID> expectedPolicySet{true};
    int32_t depth = 0;
    PolicyNode* parent = nullptr;
    VQUtil::CPtrList<PolicyNode> children{false};
    bool deleted = false;
};

class ValidPolicyTreeImpl : public VQUtil::CBase {
public:
    using MappingMap = std::map<COID, VQUtil::CPtrList<COID>>;

    // Groups mappings by issuer domain policy: each key's list holds its
    // subject domain policies in the order put (duplicates kept).
    class MapOfMappingsSink : public VQUtil::CBase, public VQUtil::IOutputIterator<const CPolicyMapping> {
    public:
        explicit MapOfMappingsSink(MappingMap& map) : map_(&map) {}
        VQUtil::IOutputIterator<const CPolicyMapping>* clone() const override { return new MapOfMappingsSink(*map_); }
        void put(const CPolicyMapping& mapping) override;

    private:
        MappingMap* map_;
    };

    ValidPolicyTreeImpl();

    VQUtil::CPtrList<PolicyNode> nodes{true};
    int32_t depth = 1;
};

// All operations work at the current depth i, the level of the certificate
// being processed; nodes of level i-1 are the parents of new nodes.
class ValidPolicyTree {
public:
    ValidPolicyTree();
    ~ValidPolicyTree();
    ValidPolicyTree(const ValidPolicyTree&) = delete;
    ValidPolicyTree& operator=(const ValidPolicyTree&) = delete;

    // The tree is NULL once it holds no node; it never grows again.
    bool isNull() const;
    // A certificate's certificatePolicies, with the extension's criticality
    // and whether an anyPolicy entry may expand the expected policies.
    void processPolicies(const CCertificatePolicies& policies, bool critical, bool anyPolicyAllowed);
    void makeNull();
    // A certificate's policyMappings (none may involve anyPolicy) under the
    // policy mapping counter; `critical` is that of the certificate's
    // certificatePolicies extension.
    void processMappings(const CPolicyMappings& mappings, int32_t mappingCounter, bool critical);
    // Advances to the next certificate's level.
    void nextDepth();

    // End of path. Both work on the level of the last certificate processed,
    // also when the depth has already been advanced past it.
    void constrainedPolicySet(VQUtil::IOutputIterator<COID>& out) const;
    void intersect(const VQUtil::CIterator<const COID>& begin, const VQUtil::CIterator<const COID>& end);

    // Each node of that level, in creation order, as a pair of its valid
    // policy and its qualifier set as raw octets (no value when empty).
    void validPoliciesAtDepth(int32_t depth, VQUtil::IOutputIterator<CTVPair>& out) const;

    int32_t depth() const;
    const VQUtil::CPtrList<PolicyNode>& nodes() const;

private:
    ValidPolicyTreeImpl* impl_;
};

}  // namespace VQCrypt
