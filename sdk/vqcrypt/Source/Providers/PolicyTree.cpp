// The valid policy tree: creation of nodes from certificate policies and
// policy mappings, pruning of childless nodes, and the policy sets read at
// the end of a path.
#include "vqcrypt/PolicyTree.h"

#include <vector>

namespace VQCrypt {
namespace {

using NodeList = VQUtil::CPtrList<PolicyNode>;

bool isAnyPolicy(const COID& oid) { return oid.isKnown(KnownOID::AnyPolicy); }

// A linear search by identifier equality.
bool holds(const VQUtil::CPtrList<COID>& set, const COID& oid) {
    for (const COID* o : set)
        if (*o == oid) return true;
    return false;
}

// The qualifiers element of one policy information, empty when absent.
VQUtil::CMemBlob qualifiersOf(const CTVPair& info) {
    const ICodec* value = info.getValue();
    if (!value) return VQUtil::CMemBlob(uint32_t(0), uint32_t(64));
    if (const auto* raw = dynamic_cast<const CDumbCodec*>(value)) return VQUtil::CMemBlob(raw->octets(), 64);
    return VQUtil::CMemBlob(value->encode().toMemBlob(), 64);
}

// Returns a snapshot, so nodes that processPolicies adds at the next depth are not visited as
// parents in the same pass.
std::vector<PolicyNode*> nodesAt(const NodeList& nodes, int32_t depth) {
    std::vector<PolicyNode*> out;
    for (PolicyNode* n : nodes)
        if (n->depth == depth) out.push_back(n);
    return out;
}

// The first match in creation order.
PolicyNode* firstAnyPolicyAt(const NodeList& nodes, int32_t depth) {
    for (PolicyNode* n : nodes)
        if (n->depth == depth && isAnyPolicy(n->validPolicy)) return n;
    return nullptr;
}

// A node whose valid policy is not anyPolicy below one that is.
bool inValidPolicyNodeSet(const PolicyNode& n) {
    // The root has no parent and is therefore never in this set.
    return n.parent && !isAnyPolicy(n.validPolicy) && isAnyPolicy(n.parent->validPolicy);
}

// Only marks the nodes; prune removes them from the parents and from the flat list.
void markSubtree(PolicyNode* n) {
    n->deleted = true;
    for (PolicyNode* c : n->children) markSubtree(c);
}

// The new node sits one level below its parent and is owned by the tree.
PolicyNode* addChild(ValidPolicyTreeImpl& tree, PolicyNode* parent, const COID& policy,
                     const VQUtil::CMemBlob& qualifiers, bool critical, const VQUtil::CPtrList<COID>& expected) {
    auto* node = new PolicyNode();
    tree.nodes.push_back(node);
    node->validPolicy = policy;
    node->qualifierSet = qualifiers;
    node->criticalityIndicator = critical ? 1 : 0;
    node->expectedPolicySet = expected;
    node->depth = parent->depth + 1;
    node->parent = parent;
    parent->children.push_back(node);
    return node;
}

PolicyNode* addChild(ValidPolicyTreeImpl& tree, PolicyNode* parent, const COID& policy,
                     const VQUtil::CMemBlob& qualifiers, bool critical) {
    VQUtil::CPtrList<COID> expected(true);
    expected.push_back(new COID(policy));
    return addChild(tree, parent, policy, qualifiers, critical, expected);
}

// Post-order: children are pruned first, so a parent that loses all its children is also deleted
// if it is above depth. Example with depth 2: root(0)→A(1)→B(2) with B marked; A becomes childless
// and is deleted, then the root too.
void pruneNode(PolicyNode* n, int32_t depth) {
    for (PolicyNode* c : n->children) pruneNode(c, depth);
    for (auto it = n->children.begin(); it != n->children.end();) {
        if ((*it)->deleted)
            it = n->children.erase(it);
        else
            ++it;
    }
    if (n->depth < depth && n->children.empty()) n->deleted = true;
}

// Deletes, repeatedly, every node above `depth` that has no children, and
// every node already marked; a deleted root empties the tree.
void prune(ValidPolicyTreeImpl& tree, int32_t depth) {
    // The root is the front node; when it is deleted, the whole tree becomes null.
    if (tree.nodes.empty()) return;
    PolicyNode* root = tree.nodes.front();
    pruneNode(root, depth);
    if (root->deleted) {
        tree.nodes.clear();
        return;
    }
    for (auto it = tree.nodes.begin(); it != tree.nodes.end();) {
        if ((*it)->deleted)
            it = tree.nodes.erase(it);
        else
            ++it;
    }
}

// The level of the last certificate processed: the deepest level holding
// nodes, never beyond the current depth.
int32_t lastLevel(const ValidPolicyTreeImpl& tree) {
    int32_t deepest = 0;
    for (const PolicyNode* n : tree.nodes)
        if (n->depth > deepest) deepest = n->depth;
    // Example: nodes reaching depth 2 with tree.depth 3 gives 2.
    return deepest < tree.depth ? deepest : tree.depth;
}

}  // namespace

// A fresh node is anyPolicy expecting {anyPolicy}; the tree's constructor uses one as its root.
PolicyNode::PolicyNode() : validPolicy(KnownOID::AnyPolicy) {
    expectedPolicySet.push_back(new COID(KnownOID::AnyPolicy));
}

void ValidPolicyTreeImpl::MapOfMappingsSink::put(const CPolicyMapping& mapping) {
    // Groups subject policies under their issuer policy. A repeated pair is appended again.
    auto it = map_->find(mapping.issuerDomainPolicy());
    if (it == map_->end()) it = map_->emplace(mapping.issuerDomainPolicy(), VQUtil::CPtrList<COID>(true)).first;
    it->second.push_back(new COID(mapping.subjectDomainPolicy()));
}

ValidPolicyTreeImpl::ValidPolicyTreeImpl() { nodes.push_back(new PolicyNode()); }

ValidPolicyTree::ValidPolicyTree() : impl_(new ValidPolicyTreeImpl()) {}

ValidPolicyTree::~ValidPolicyTree() { delete impl_; }

bool ValidPolicyTree::isNull() const { return impl_->nodes.empty(); }

int32_t ValidPolicyTree::depth() const { return impl_->depth; }

const VQUtil::CPtrList<PolicyNode>& ValidPolicyTree::nodes() const { return impl_->nodes; }

void ValidPolicyTree::makeNull() { impl_->nodes.clear(); }

void ValidPolicyTree::nextDepth() { ++impl_->depth; }

void ValidPolicyTree::processPolicies(const CCertificatePolicies& policies, bool critical, bool anyPolicyAllowed) {
    ValidPolicyTreeImpl& tree = *impl_;
    // Parents are the nodes one level up. Example: a root expecting {anyPolicy} and a certificate
    // with P and anyPolicy. P is expected by no parent, so it goes under the anyPolicy root.
    // anyPolicy then adds the root's missing expected policy anyPolicy, giving root→{P,
    // anyPolicy}.
    const std::vector<PolicyNode*> parents = nodesAt(tree.nodes, tree.depth - 1);
    bool sawAnyPolicy = false;
    VQUtil::CMemBlob anyQualifiers(uint32_t(0), uint32_t(64));
    for (const CTVPair* info : policies) {
        const COID policy = info->getType();
        const VQUtil::CMemBlob qualifiers = qualifiersOf(*info);
        if (isAnyPolicy(policy)) {
            sawAnyPolicy = true;
            // When anyPolicy appears more than once, the qualifiers of the last occurrence are
            // used.
            anyQualifiers = qualifiers;
            continue;
        }
        bool expected = false;
        for (PolicyNode* parent : parents) {
            if (!holds(parent->expectedPolicySet, policy)) continue;
            addChild(tree, parent, policy, qualifiers, critical);
            expected = true;
        }
        if (expected) continue;
        for (PolicyNode* parent : parents)
            if (isAnyPolicy(parent->validPolicy)) addChild(tree, parent, policy, qualifiers, critical);
    }
    // Every policy a parent expects but has no child for is added, with the anyPolicy qualifiers.
    if (sawAnyPolicy && anyPolicyAllowed) {
        for (PolicyNode* parent : parents) {
            for (const COID* policy : parent->expectedPolicySet) {
                bool present = false;
                for (const PolicyNode* c : parent->children)
                    if (c->validPolicy == *policy) present = true;
                if (!present) addChild(tree, parent, *policy, anyQualifiers, critical);
            }
        }
    }
    prune(tree, tree.depth);
}

void ValidPolicyTree::processMappings(const CPolicyMappings& mappings, int32_t mappingCounter, bool critical) {
    ValidPolicyTreeImpl& tree = *impl_;
    // tree.depth is still the current certificate's level, because run calls nextDepth only after
    // processLink returns.
    const int32_t i = tree.depth;
    ValidPolicyTreeImpl::MappingMap map;
    ValidPolicyTreeImpl::MapOfMappingsSink sink(map);
    for (const CPolicyMapping* mapping : mappings) sink.put(*mapping);

    for (const auto& [issuerPolicy, subjectPolicies] : map) {
        // While mapping is allowed, matching nodes get their expected set replaced with the
        // subject policies. Without a match, a node is added under the anyPolicy node one level
        // up, copying the qualifiers of the anyPolicy node at this level. When mapping is
        // inhibited, matching nodes are deleted and the tree is pruned.
        if (mappingCounter > 0) {
            bool found = false;
            for (PolicyNode* n : tree.nodes) {
                if (n->depth != i || n->validPolicy != issuerPolicy) continue;
                n->expectedPolicySet = subjectPolicies;
                found = true;
            }
            if (found) continue;
            PolicyNode* any = firstAnyPolicyAt(tree.nodes, i);
            PolicyNode* anyParent = any ? firstAnyPolicyAt(tree.nodes, i - 1) : nullptr;
            if (anyParent)
                addChild(tree, anyParent, issuerPolicy, any->qualifierSet, critical, subjectPolicies);
        } else {
            for (PolicyNode* n : tree.nodes)
                if (n->depth == i && n->validPolicy == issuerPolicy) n->deleted = true;
            prune(tree, i);
        }
    }
}

void ValidPolicyTree::constrainedPolicySet(VQUtil::IOutputIterator<COID>& out) const {
    const ValidPolicyTreeImpl& tree = *impl_;
    // An anyPolicy node at the last level makes the set {anyPolicy}. Otherwise the set is each
    // non-anyPolicy node whose parent is anyPolicy.
    if (firstAnyPolicyAt(tree.nodes, lastLevel(tree))) {
        COID any(KnownOID::AnyPolicy);
        out.put(any);
        return;
    }
    for (PolicyNode* n : tree.nodes) {
        if (!inValidPolicyNodeSet(*n)) continue;
        COID policy = n->validPolicy;
        out.put(policy);
    }
}

void ValidPolicyTree::intersect(const VQUtil::CIterator<const COID>& begin, const VQUtil::CIterator<const COID>& end) {
    ValidPolicyTreeImpl& tree = *impl_;
    if (tree.nodes.empty()) return;
    std::vector<COID> user;
    for (VQUtil::CIterator<const COID> it = begin; it != end; ++it) user.push_back(*it);
    // A user set of only {anyPolicy} leaves the tree unchanged.
    if (user.size() == 1 && isAnyPolicy(user.front())) return;
    const int32_t i = lastLevel(tree);

    auto inUser = [&user](const COID& oid) {
        for (const COID& u : user)
            if (u == oid) return true;
        return false;
    };
    // Valid nodes outside the user set are removed with their subtrees.
    for (PolicyNode* n : tree.nodes)
        if (inValidPolicyNodeSet(*n) && !inUser(n->validPolicy)) markSubtree(n);
    prune(tree, i);

    PolicyNode* any = firstAnyPolicyAt(tree.nodes, i);
    if (!any) return;
    std::vector<COID> valid;
    for (const PolicyNode* n : tree.nodes)
        if (inValidPolicyNodeSet(*n)) valid.push_back(n->validPolicy);
    PolicyNode* anyParent = firstAnyPolicyAt(tree.nodes, i - 1);
    // With an anyPolicy node at the last level, each user policy not yet valid is added under the
    // anyPolicy node one level up, if there is one. The anyPolicy node is then removed and the
    // tree pruned.
    for (const COID& policy : user) {
        bool present = false;
        for (const COID& v : valid)
            if (v == policy) present = true;
        if (!present && anyParent) addChild(tree, anyParent, policy, any->qualifierSet, any->criticalityIndicator != 0);
    }
    markSubtree(any);
    prune(tree, i);
}

void ValidPolicyTree::validPoliciesAtDepth(int32_t depth, VQUtil::IOutputIterator<CTVPair>& out) const {
    for (const PolicyNode* n : impl_->nodes) {
        if (n->depth != depth) continue;
        CTVPair pair;
        pair.setType(n->validPolicy);
        // Empty qualifiers are left out, so the pair then carries only the policy identifier.
        if (n->qualifierSet.size() != 0) pair.setValue(new CDumbCodec(n->qualifierSet));
        out.put(pair);
    }
}

}  // namespace VQCrypt
