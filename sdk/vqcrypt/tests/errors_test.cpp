/*
 * Checks the SDK's error objects. throwUnless raises a SimpleException carrying a code, a file tag
 * and a line, and throwChained and rethrowWrapped attach an earlier error as its cause. Clones
 * deep-copy the cause chain. ChainIterator walks an error and its causes, and visitors dispatch on
 * the class of each link. ChainingFailure is one shared instance that clone returns unchanged.
 */
#include "TestUtil.h"
#include "vqcrypt/Digest.h"

using namespace VQUtil;

namespace {

TEST(Errors, ThrowUnlessCarriesCodeAndPosition) {
    // A true condition returns without throwing; a throw here would end the test with an uncaught
    // exception.
    throwUnless(true, 0x10000001, "F", 1);
    try {
        throwUnless(false, 0x10000009, "RX_MemImpl", 42);
        FAIL();
    } catch (const SimpleException& e) {
        EXPECT_EQ(e.code(), 0x10000009u);
        EXPECT_STREQ(e.file(), "RX_MemImpl");
        EXPECT_EQ(e.line(), 42);
        EXPECT_EQ(e.cause(), nullptr);
        // With no cause set, an error is its own root cause.
        EXPECT_EQ(e.rootCause(), &e);
    }
}

TEST(Errors, ChainingDropsLinksWithTheSameCode) {
    // The old error's cause becomes the new error's cause when codes agree.
    SimpleException inner(0x21000003, "BER_Decoder", 90);
    SimpleException old(0x30000409, "ProviderPrefs", 1);
    old.setCause(inner);
    try {
        // Old has the same code as the new error, so the chain checked below skips old and links
        // straight to inner. That gives two codes rather than three, while the reported line is
        // the new one, 2.
        throwChained(0x30000409, "ProviderPrefs", 2, old);
        FAIL();
    } catch (const SimpleException& e) {
        EXPECT_EQ(vqtest::codes(e), (std::vector<uint32_t>{0x30000409, 0x21000003}));
        EXPECT_EQ(e.line(), 2);
    }
    EXPECT_SDK_ERROR(throwChainedUnless(false, 0x10000008, 0x21000003, "COID", 703), 0x21000003, 0x10000008);
}

TEST(Errors, CopiesOwnTheirChain) {
    SimpleException a(1, "A", 1), b(2, "B", 2), c(3, "C", 3);
    b.setCause(c);
    a.setCause(b);
    // clone returns a base pointer, and the cast restores the concrete type so the chain can be
    // read.
    auto* copy = static_cast<SimpleException*>(a.clone());
    EXPECT_EQ(vqtest::codes(*copy), (std::vector<uint32_t>{1, 2, 3}));
    // Different cause pointers at both depths show that the copy holds its own cause objects.
    EXPECT_NE(copy->cause(), a.cause());
    EXPECT_NE(copy->cause()->cause(), a.cause()->cause());
    // Deleting the copy leaves the original chain whole, as the next two checks confirm.
    delete copy;
    EXPECT_EQ(vqtest::codes(a), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(static_cast<const SimpleException*>(a.rootCause())->code(), 3u);
}

TEST(Errors, ChainingFailureIsASingleton) {
    ChainingFailure& f = ChainingFailure::instance();
    // Cloning the singleton yields the same object, so chains that hold it never get a second
    // copy.
    EXPECT_EQ(f.clone(), &f);
    EXPECT_TRUE(f.sameAs(f));
    SimpleException e(1, "A", 1);
    e.setCause(f);
    EXPECT_EQ(e.cause(), &f);
    // A default-constructed ChainIterator is the end position, as the loop in the visitor test
    // also uses it.
    ChainIterator end;
    ChainIterator it(&e);
    ++it;
    ++it;
    EXPECT_EQ(&*end, &f);  // a null position reads as the failure object
}

// Counts links by class: SimpleException links, BSafeException links, and anything else through
// fallback.
struct Found : BaseVisitor, Visitor<const SimpleException>, Visitor<const VQCrypt::BSafeException> {
    int simple = 0, kit = 0, other = 0;
    void visit(const SimpleException&) override { ++simple; }
    void visit(const VQCrypt::BSafeException&) override { ++kit; }
    void fallback() override { ++other; }
};

// Overrides only the ChainedException visit. The test below expects it to see nothing on a chain
// of a SimpleException and a BSafeException.
struct OnlyChained : BaseVisitor, Visitor<const ChainedException> {
    int seen = 0;
    void visit(const ChainedException&) override { ++seen; }
};

TEST(Errors, VisitorsSeeOnlyTheClassesTheyName) {
    SimpleException top(0x21000015, "BSafe_CryptImpl", 1853);
    top.setCause(VQCrypt::BSafeException(0x21C, "BSafe_CryptImpl", 1850));
    Found f;
    OnlyChained only;
    for (ChainIterator it(&top), end; it != end; ++it) {
        it->accept(f);
        it->accept(only);
    }
    EXPECT_EQ(f.simple, 1);
    EXPECT_EQ(f.kit, 1);
    EXPECT_EQ(f.other, 0);
    EXPECT_EQ(only.seen, 0);
}

TEST(Errors, WrappingRule) {
    // wrap runs thrower inside a catch-all that calls rethrowWrapped with 0x2100001c. It returns
    // the codes of the resulting chain, or an empty list when nothing escapes.
    auto wrap = [](auto thrower) {
        try {
            try {
                thrower();
            } catch (...) {
                // rethrowWrapped takes no exception argument, so it works on the one in flight and
                // must be called inside the catch block.
                rethrowWrapped(0x2100001c, "ASN1", 56);
            }
            // Reached when rethrowWrapped returns without throwing, as it does for the 0x10000014
            // error below.
            return std::vector<uint32_t>{};
        } catch (const SimpleException& e) {
            return vqtest::codes(e);
        }
    };
    // Not found is absence.
    EXPECT_TRUE(wrap([] { throw SimpleException(0x10000014, "X", 1); }).empty());
    // A SimpleException is chained through its root cause.
    EXPECT_EQ(wrap([] {
                  SimpleException e(0x21000003, "X", 1);
                  e.setCause(SimpleException(0x10000008, "X", 2));
                  throw e;
              }),
              (std::vector<uint32_t>{0x2100001c, 0x10000008}));
    // Anything else becomes the bare code.
    EXPECT_EQ(wrap([] { throw 5; }), (std::vector<uint32_t>{0x2100001c}));
    // A BSafeException is not reduced to a code. It stays as the cause object itself, so its
    // status of 7 survives the wrap.
    try {
        try {
            throw VQCrypt::BSafeException(7, "K", 1);
        } catch (...) {
            rethrowWrapped(0x21000015, "D", 2);
        }
    } catch (const SimpleException& e) {
        auto* kit = dynamic_cast<const VQCrypt::BSafeException*>(e.cause());
        ASSERT_NE(kit, nullptr);
        EXPECT_EQ(kit->status(), 7);
    }
}

}  // namespace
