// The valid policy tree: growth from certificate policies, anyPolicy
// expansion, policy mappings, pruning and the policy sets of a path's end.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/PolicyTree.h"

using namespace VQCrypt;
using VQUtil::CMemBlob;

namespace {

// Name that oid() and nameOf() map to and from the anyPolicy OID, so expected shapes can write
// "any" beside "P1".
const char* const kAny = "any";

// Maps a test name to an OID: "any" gives the known anyPolicy OID, and any other name drops its
// first character and appends the rest to the arc 1.2.3, so "P4" becomes 1.2.3.4.
COID oid(const std::string& name) {
    if (name == kAny) return COID(KnownOID::AnyPolicy);
    return COID(VQUtil::CText(("1.2.3." + name.substr(1)).c_str()));
}

std::string nameOf(const COID& o) {
    if (o.isKnown(KnownOID::AnyPolicy)) return kAny;
    std::string dotted = vqtest::str(o.toText().toBlob(VQUtil::kUTF8String)).c_str();
    return "P" + dotted.substr(dotted.rfind('.') + 1);
}

// Policy entries: a name ("P1", "any") and optional qualifier octets.
CCertificatePolicies policies(std::initializer_list<std::pair<const char*, const char*>> entries) {
    // Each entry becomes a heap CTVPair pushed in order. A null qualifier pointer leaves the value
    // unset; otherwise the hex text is turned into octets and wrapped in a CDumbCodec as the
    // pair's value.
    CCertificatePolicies out;
    for (const auto& [name, qualifiers] : entries) {
        auto* pair = new CTVPair();
        pair->setType(oid(name));
        if (qualifiers) pair->setValue(new CDumbCodec(vqtest::hex(qualifiers)));
        out.push_back(pair);
    }
    return out;
}
// Same as the pair form with every qualifier null, so no entry carries a value.
CCertificatePolicies policies(std::initializer_list<const char*> names) {
    CCertificatePolicies out;
    for (const char* name : names) {
        auto* pair = new CTVPair();
        pair->setType(oid(name));
        out.push_back(pair);
    }
    return out;
}

// Each pair becomes one issuer domain to subject domain mapping, kept in the given order; repeated
// issuer policies are passed through as separate mappings.
CPolicyMappings mappings(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    CPolicyMappings out;
    for (const auto& [from, to] : pairs) out.push_back(new CPolicyMapping(oid(from), oid(to)));
    return out;
}

// Every node in creation order as depth:policy, with /parent when the parent
// is not the root and {expected} when it differs from the node's policy.
std::string shape(const ValidPolicyTree& tree) {
    // Example: a level-1 P1 node whose expected set is {P3,P4} prints "1:P1{P3,P4}". Children of
    // the root print no "/any" because their parent has no parent of its own.
    std::string out;
    for (const PolicyNode* n : tree.nodes()) {
        if (!out.empty()) out += ' ';
        out += std::to_string(n->depth) + ":" + nameOf(n->validPolicy);
        if (n->parent && n->parent->parent) out += "/" + nameOf(n->parent->validPolicy);
        std::string expected;
        // The expected set is joined with commas in stored order. The braces are therefore hidden
        // exactly when the set holds one entry whose name equals the node's policy.
        for (const COID* e : n->expectedPolicySet) expected += (expected.empty() ? "" : ",") + nameOf(*e);
        if (expected != nameOf(n->validPolicy)) out += "{" + expected + "}";
    }
    return out;
}

// Collects the constrained policy set through a virtual inserter into a list and returns the names
// in the order the tree produced them.
std::vector<std::string> constrained(const ValidPolicyTree& tree) {
    std::list<COID> set;
    VQUtil::CVirtualInserter<COID> sink(set);
    tree.constrainedPolicySet(sink);
    std::vector<std::string> out;
    for (const COID& o : set) out.push_back(nameOf(o));
    return out;
}

// Builds the user policy set as OIDs and passes the tree a begin/end pair of type-erased const
// iterators over a list that lives until intersect returns.
void intersect(ValidPolicyTree& tree, std::initializer_list<const char*> user) {
    std::list<COID> set;
    for (const char* u : user) set.push_back(oid(u));
    tree.intersect(VQUtil::makeIterator<const COID>(set.cbegin()), VQUtil::makeIterator<const COID>(set.cend()));
}

using Strings = std::vector<std::string>;

// A fresh tree is one level deep: only the root anyPolicy node at depth 0, and its constrained set
// is anyPolicy itself.
TEST(PolicyTreeTest, NewTreeHoldsTheAnyPolicyRoot) {
    ValidPolicyTree tree;
    EXPECT_FALSE(tree.isNull());
    EXPECT_EQ(tree.depth(), 1);
    EXPECT_EQ(shape(tree), "0:any");
    EXPECT_EQ(constrained(tree), Strings{kAny});
}

TEST(PolicyTreeTest, AnyPolicyAtEveryLevelKeepsOneAnyPolicyNodePerLevel) {
    ValidPolicyTree tree;
    // Three certificates that assert only anyPolicy add one anyPolicy node at each of levels 1 to
    // 3, each under the one before. Intersecting with anyPolicy then changes nothing.
    for (int i = 0; i < 3; ++i) {
        tree.processPolicies(policies({kAny}), false, true);
        tree.nextDepth();
    }
    EXPECT_EQ(shape(tree), "0:any 1:any 2:any/any 3:any/any");
    EXPECT_EQ(constrained(tree), Strings{kAny});
    intersect(tree, {kAny});
    EXPECT_EQ(shape(tree), "0:any 1:any 2:any/any 3:any/any");
}

TEST(PolicyTreeTest, ExplicitPoliciesFollowTheExpectedSetsAndPruneDeadBranches) {
    ValidPolicyTree tree;
    tree.processPolicies(policies({"P1", "P2"}), false, true);
    tree.nextDepth();
    EXPECT_EQ(shape(tree), "0:any 1:P1 1:P2");
    // The second argument is the extension's criticality, recorded on new nodes. The third allows
    // anyPolicy entries to be honoured.
    tree.processPolicies(policies({"P1"}), true, true);
    tree.nextDepth();
    // P2 has no child at level 2 and is pruned.
    EXPECT_EQ(shape(tree), "0:any 1:P1 2:P1/P1");
    EXPECT_EQ(constrained(tree), Strings{"P1"});
    // A policy no node expects, with no anyPolicy node above: the tree dies.
    tree.processPolicies(policies({"P2"}), false, true);
    EXPECT_TRUE(tree.isNull());
    tree.nextDepth();
    tree.processPolicies(policies({kAny}), false, true);
    EXPECT_TRUE(tree.isNull()) << "a NULL tree never grows again";
    EXPECT_TRUE(constrained(tree).empty());
}

TEST(PolicyTreeTest, UnexpectedPolicyHangsBelowAnAnyPolicyNode) {
    ValidPolicyTree tree;
    // Explicit entries are attached before the anyPolicy entry: shape lists level-1 P1 before the
    // anyPolicy node, although the extension lists anyPolicy first. At level 2, P2 matches no
    // explicit node's expected set, so it hangs under the anyPolicy node.
    tree.processPolicies(policies({kAny, "P1"}), false, true);
    tree.nextDepth();
    tree.processPolicies(policies({"P1", "P2"}), false, true);
    EXPECT_EQ(shape(tree), "0:any 1:P1 1:any 2:P1/P1 2:P2/any");
}

TEST(PolicyTreeTest, AnyPolicyEntryExpandsTheExpectedPoliciesWhenAllowed) {
    // Qualifier octets given as hex; the test only compares them byte for byte after they pass
    // through the tree.
    const char* q = "300c300a06082b06010505070202";  // a qualifiers element
    for (bool allowed : {true, false}) {
        ValidPolicyTree tree;
        tree.processPolicies(policies({"P1", "P2"}), false, true);
        tree.nextDepth();
        // With allowed true, the anyPolicy entries give a child to the level-1 P1, which no
        // explicit entry matched, and it is created once. With allowed false they are ignored, and
        // the childless level-1 P1 is pruned.
        tree.processPolicies(policies({{"P2", nullptr}, {kAny, "3000"}, {kAny, q}}), true, allowed);
        if (!allowed) {
            EXPECT_EQ(shape(tree), "0:any 1:P2 2:P2/P2");
            continue;
        }
        // The missing P1 comes from the last anyPolicy entry, with its
        // qualifiers and the extension's criticality.
        EXPECT_EQ(shape(tree), "0:any 1:P1 1:P2 2:P2/P2 2:P1/P1");
        std::list<CTVPair> level;
        VQUtil::CVirtualInserter<CTVPair> sink(level);
        // Yields one (policy, qualifiers) pair per depth-2 node in creation order. The P2 pair has
        // no value because its entry had no qualifiers.
        tree.validPoliciesAtDepth(2, sink);
        ASSERT_EQ(level.size(), 2u);
        EXPECT_EQ(nameOf(level.front().getType()), "P2");
        EXPECT_EQ(level.front().getValue(), nullptr);
        EXPECT_EQ(nameOf(level.back().getType()), "P1");
        ASSERT_NE(level.back().getValue(), nullptr);
        EXPECT_EQ(vqtest::toHex(level.back().getValue()->encode().toMemBlob()), vqtest::toHex(vqtest::hex(q)));
        // The last node is the level-2 P1 created from the anyPolicy entries; it is marked 1
        // because the second processPolicies argument was true.
        EXPECT_EQ(tree.nodes().back()->criticalityIndicator, 1);
    }
}

TEST(PolicyTreeTest, MappingsReplaceExpectedSetsOrGrowBelowAnyPolicy) {
    ValidPolicyTree tree;
    tree.processPolicies(policies({"P1"}), false, true);
    // Two mappings of one issuer domain policy give one expected set.
    tree.processMappings(mappings({{"P1", "P3"}, {"P1", "P4"}, {"P9", "P5"}}), 1, false);
    EXPECT_EQ(shape(tree), "0:any 1:P1{P3,P4}") << "P9 has no node and no anyPolicy node";
    tree.nextDepth();
    // P4 matches the level-1 P1 node through its mapped expected set, so the new node hangs under
    // P1 even though its own policy differs.
    tree.processPolicies(policies({"P4"}), false, true);
    EXPECT_EQ(shape(tree), "0:any 1:P1{P3,P4} 2:P4/P1");

    // No node for the issuer domain policy but an anyPolicy node at the
    // level: a new node under the root with the anyPolicy node's qualifiers.
    ValidPolicyTree any;
    any.processPolicies(policies({{kAny, "3000"}}), false, true);
    // P1 has no node at level 1, but an anyPolicy node exists there, so the mapping creates a P1
    // node expecting P2.
    any.processMappings(mappings({{"P1", "P2"}}), 1, true);
    EXPECT_EQ(shape(any), "0:any 1:any 1:P1{P2}");
    EXPECT_EQ(vqtest::toHex(any.nodes().back()->qualifierSet), vqtest::toHex(vqtest::hex("3000")));
    EXPECT_EQ(any.nodes().back()->criticalityIndicator, 1);
    any.nextDepth();
    any.processPolicies(policies({"P2"}), false, true);
    // The level-1 anyPolicy node gets no child at level 2 and is pruned; the mapped P1 survives
    // through its P2 child.
    EXPECT_EQ(shape(any), "0:any 1:P1{P2} 2:P2/P1");
}

TEST(PolicyTreeTest, MappingCounterZeroDeletesTheMappedPolicies) {
    ValidPolicyTree tree;
    tree.processPolicies(policies({"P1", "P2"}), false, true);
    tree.nextDepth();
    tree.processPolicies(policies({"P1", "P2"}), false, true);
    tree.processMappings(mappings({{"P1", "P3"}}), 0, false);
    // The level-2 P1 goes and its childless parent with it.
    EXPECT_EQ(shape(tree), "0:any 1:P2 2:P2/P2");
    // Deleting the last depth-2 node prunes its parent too, leaving only the root, so the tree
    // becomes NULL.
    tree.processMappings(mappings({{"P2", "P3"}}), 0, false);
    EXPECT_TRUE(tree.isNull());
}

TEST(PolicyTreeTest, IntersectionWithTheUserPolicySet) {
    // Past the last certificate, as path validation leaves the depth.
    auto grown = [](std::initializer_list<const char*> level1, std::initializer_list<const char*> level2) {
        // Each block gets its own tree from the heap. The final nextDepth leaves the depth one
        // past the second certificate.
        auto tree = std::make_unique<ValidPolicyTree>();
        tree->processPolicies(policies(level1), false, true);
        tree->nextDepth();
        tree->processPolicies(policies(level2), false, true);
        tree->nextDepth();
        return tree;
    };
    {
        auto tree = grown({"P1", "P2"}, {"P1", "P2"});
        // P7 matches no node and is ignored. The level-2 P1 goes, its childless parent follows,
        // and P2 survives.
        intersect(*tree, {"P2", "P7"});
        EXPECT_EQ(shape(*tree), "0:any 1:P2 2:P2/P2");
        EXPECT_EQ(constrained(*tree), Strings{"P2"});
    }
    {
        auto tree = grown({kAny}, {kAny});
        // The depth-2 anyPolicy node is replaced by a P5 node, which hangs under the level-1
        // anyPolicy node.
        intersect(*tree, {"P5"});
        EXPECT_EQ(shape(*tree), "0:any 1:any 2:P5/any");
        EXPECT_EQ(constrained(*tree), Strings{"P5"});
    }
    {
        // An anyPolicy node at the last level beside explicit nodes: only
        // the user's policies that are not there yet are added.
        auto tree = grown({kAny}, {"P1", kAny});
        // P1 already has a node at level 2 and stays. P2 is new and grows under the level-1
        // anyPolicy node, and the depth-2 anyPolicy node goes.
        intersect(*tree, {"P1", "P2"});
        EXPECT_EQ(shape(*tree), "0:any 1:any 2:P1/any 2:P2/any");
    }
    {
        auto tree = grown({"P1"}, {"P1"});
        // No user policy matches and no anyPolicy node is there to grow from, so every branch is
        // pruned.
        intersect(*tree, {"P3"});
        EXPECT_TRUE(tree->isNull());
        EXPECT_TRUE(constrained(*tree).empty());
    }
}

TEST(PolicyTreeTest, MappingSinkGroupsByIssuerDomainPolicy) {
    // The sink groups mappings by issuer domain policy. Keys come back ordered rather than in
    // insertion order: P2 is put first, yet P1 is first.
    ValidPolicyTreeImpl::MappingMap map;
    ValidPolicyTreeImpl::MapOfMappingsSink sink(map);
    // The clone writes into the same map as the sink it came from, so its P1 mapping lands beside
    // the P2 ones.
    std::unique_ptr<VQUtil::IOutputIterator<const CPolicyMapping>> copy(sink.clone());
    sink.put(CPolicyMapping(oid("P2"), oid("P5")));
    copy->put(CPolicyMapping(oid("P1"), oid("P3")));
    sink.put(CPolicyMapping(oid("P2"), oid("P5")));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(nameOf(map.begin()->first), "P1");
    EXPECT_EQ(map.at(oid("P2")).size(), 2u) << "duplicates are kept";
}

// ---------------------------------------------------------------------------
// Policy extensions of PKITS certificates, fed level by level as path
// validation does below the trust anchor.

#ifdef VQCRYPT_VECTORS
CCert pkits(const std::string& file) {
    // Reads a certificate file from the vectors directory set at build time and parses its bytes.
    // The size is narrowed to uint32_t for CMemBlob.
    std::vector<uint8_t> b = vqtest::readFile(std::string(VQCRYPT_VECTORS) + "/x509/PKITS_data/certs/" + file + ".crt");
    return CCert(CMemBlob(b.data(), uint32_t(b.size())));
}

// Test policies are compared as full dotted text, since nameOf's last-arc form could not tell them
// apart from other OIDs.
const char* const kNist1 = "2.16.840.1.101.3.2.1.48.1";
const char* const kNist2 = "2.16.840.1.101.3.2.1.48.2";

// Full dotted text of an OID, used where nameOf's last-arc form would be ambiguous.
std::string dotted(const COID& o) { return vqtest::str(o.toText().toBlob(VQUtil::kUTF8String)).c_str(); }

TEST(PolicyTreeTest, PkitsQualifiersTravelWithTheirPolicy) {
    CCert ca = pkits("GoodCACert");
    CCert ee = pkits("UserNoticeQualifierTest16EE");
    const CCertificatePolicies* caPolicies = findExtensionValue<CCertificatePolicies>(ca.extensions());
    const CCertificatePolicies* eePolicies = findExtensionValue<CCertificatePolicies>(ee.extensions());
    ASSERT_TRUE(caPolicies && eePolicies);
    ValidPolicyTree tree;
    // The CA sits at level 1 and the end entity at level 2; the final nextDepth moves past the
    // last certificate.
    tree.processPolicies(*caPolicies, false, true);
    tree.nextDepth();
    tree.processPolicies(*eePolicies, false, true);
    tree.nextDepth();

    std::list<COID> set;
    VQUtil::CVirtualInserter<COID> sink(set);
    tree.constrainedPolicySet(sink);
    ASSERT_EQ(set.size(), 1u);
    // Only one policy is asserted by both certificates.
    EXPECT_EQ(dotted(set.front()), kNist1);

    std::list<CTVPair> level;
    VQUtil::CVirtualInserter<CTVPair> pairs(level);
    tree.validPoliciesAtDepth(2, pairs);
    ASSERT_EQ(level.size(), 1u);
    // Locates the end entity's own entry for that policy; if it were repeated, the last match
    // would win.
    const CTVPair* asserted = nullptr;
    for (const CTVPair* p : *eePolicies)
        if (dotted(p->getType()) == kNist1) asserted = p;
    ASSERT_TRUE(asserted && asserted->getValue() && level.front().getValue());
    // The qualifiers reported at depth 2 must equal the end entity's qualifiers for that policy,
    // byte for byte.
    EXPECT_EQ(vqtest::toHex(level.front().getValue()->encode().toMemBlob()),
              vqtest::toHex(asserted->getValue()->encode().toMemBlob()));
}

TEST(PolicyTreeTest, PkitsMappingOfTheFirstTestPolicyToTheSecond) {
    CCert ca = pkits("Mapping1to2CACert");
    const CCertificatePolicies* caPolicies = findExtensionValue<CCertificatePolicies>(ca.extensions());
    const CPolicyMappings* caMappings = findExtensionValue<CPolicyMappings>(ca.extensions());
    ASSERT_TRUE(caPolicies && caMappings);
    // The same end entity passes with counter 2, when the CA's mappings are applied, and fails
    // with counter 0, when the mapped policy is deleted instead.
    struct {
        const char* ee;
        int32_t counter;
        bool survives;
    } cases[] = {
        {"ValidPolicyMappingTest1EE", 2, true},
        {"InvalidPolicyMappingTest2EE", 2, false},
        {"ValidPolicyMappingTest1EE", 0, false},
    };
    for (const auto& c : cases) {
        CCert ee = pkits(c.ee);
        ValidPolicyTree tree;
        tree.processPolicies(*caPolicies, false, true);
        // The counter decides whether the CA's mappings rewrite expected sets or delete the mapped
        // nodes; criticality is false.
        tree.processMappings(*caMappings, c.counter, false);
        tree.nextDepth();
        tree.processPolicies(*findExtensionValue<CCertificatePolicies>(ee.extensions()), false, true);
        tree.nextDepth();
        EXPECT_EQ(!tree.isNull(), c.survives) << c.ee << " counter " << c.counter;
        if (tree.isNull()) continue;
        // The last created node must carry the second test policy under a parent with the first,
        // which shows the mapping took effect.
        const PolicyNode* leaf = tree.nodes().back();
        EXPECT_EQ(dotted(leaf->validPolicy), kNist2);
        EXPECT_EQ(dotted(leaf->parent->validPolicy), kNist1);
    }
}
#endif

}  // namespace
