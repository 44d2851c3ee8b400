/*
 * Tests MultiSession, a table of owned objects kept under case-sensitive names. Storing under a
 * taken name destroys the earlier object unless it is the same one, deleteSession destroys and
 * removes, releaseSession removes and hands the object back intact, and the table destroys
 * whatever it still holds when it goes. Tracked makes each destruction visible through a counter
 * the test owns.
 */
#include "TestUtil.h"
#include "vqutil/MultiSession.h"

using namespace VQUtil;

namespace {

// Counts its destructions in a shared counter.
class Tracked : public CBase, public VirtualDestructor {
public:
    explicit Tracked(int& deaths) : deaths_(deaths) {}
    ~Tracked() override { ++deaths_; }

private:
    // The test's counter, which must outlive every Tracked.
    int& deaths_;
};

TEST(MultiSession, ReplacingDestroysTheEarlierObject) {
    int deaths = 0;
    MultiSession table;
    auto* first = new Tracked(deaths);
    auto* second = new Tracked(deaths);
    // setSession returns the object it stored.
    EXPECT_EQ(table.setSession("VQPKI.VerSessionID", first), first);
    EXPECT_EQ(table.setSession("VQPKI.VerSessionID", second), second);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.getSession("VQPKI.VerSessionID"), second);
    // Storing the same object again keeps it.
    table.setSession("VQPKI.VerSessionID", second);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.getSession("VQPKI.VerSessionID"), second);
}

TEST(MultiSession, NamesAreCaseSensitive) {
    int deaths = 0;
    MultiSession table;
    auto* upper = new Tracked(deaths);
    auto* lower = new Tracked(deaths);
    table.setSession("Doc", upper);
    table.setSession("doc", lower);
    EXPECT_EQ(table.getSession("Doc"), upper);
    EXPECT_EQ(table.getSession("doc"), lower);
    // A third spelling matches neither entry.
    EXPECT_EQ(table.getSession("DOC"), nullptr);
    EXPECT_EQ(deaths, 0);
}

TEST(MultiSession, DeleteReleaseAndDestruction) {
    int deaths = 0;
    Tracked* released = new Tracked(deaths);
    {
        MultiSession table;
        table.setSession("a", new Tracked(deaths));
        table.setSession("b", released);
        table.setSession("c", new Tracked(deaths));
        // A null entry still occupies its name.
        table.setSession("null", nullptr);

        // For an absent name, delete reports false and destroys nothing, and release returns null.
        EXPECT_FALSE(table.deleteSession("absent"));
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(table.releaseSession("absent"), nullptr);

        EXPECT_TRUE(table.deleteSession("a"));
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(table.getSession("a"), nullptr);
        EXPECT_FALSE(table.deleteSession("a"));

        EXPECT_EQ(table.getSession("null"), nullptr);
        EXPECT_TRUE(table.deleteSession("null"));  // present, nothing to delete
        EXPECT_EQ(deaths, 1);

        // Ownership passes back to the caller, so the table's destruction spares it and the test
        // deletes it.
        EXPECT_EQ(table.releaseSession("b"), released);
        EXPECT_EQ(table.getSession("b"), nullptr);
    }
    EXPECT_EQ(deaths, 2);  // "c" went with the table; the released object lives
    delete released;
    EXPECT_EQ(deaths, 3);
}

}  // namespace
