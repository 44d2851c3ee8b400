/*
 * Tests a typed key-value cabinet in which each entry holds exactly one kind of value, and reading
 * it as any other kind raises an SDK error. A colon inside a key walks down into nested cabinets.
 * The tests also check that keys iterate in byte order, that an empty cabinet's end iterator
 * refuses use, and that custom entries are cloned when the cabinet is copied and destroyed when
 * the entry is replaced or the cabinet goes away.
 */
#include "TestUtil.h"
#include "vqutil/Cab.h"

using namespace VQUtil;

namespace {

TEST(Cab, TypedEntries) {
    CCab cab;
    cab.setInt("n", 5);
    EXPECT_EQ(cab.kind("n"), CCab::Integer);
    EXPECT_EQ(cab.getInt("n"), 5);
    // Reading an integer as any other kind raises 0x1000000b, while a key that is absent raises
    // 0x10000005 instead.
    EXPECT_SDK_ERROR(cab.getBool("n"), 0x1000000b);
    EXPECT_SDK_ERROR(cab.getText("n"), 0x1000000b);
    EXPECT_SDK_ERROR(cab.getBlob("n"), 0x1000000b);
    EXPECT_SDK_ERROR(cab.getCab("n"), 0x1000000b);
    EXPECT_SDK_ERROR(cab.getInt("missing"), 0x10000005);
    EXPECT_FALSE(cab.has("missing"));
    cab.setInt("neg", -2);
    EXPECT_EQ(cab.getInt("neg"), -2);
    cab.setBool("b", true);
    EXPECT_TRUE(cab.getBool("b"));
    // A null text is stored as the empty string, so the getter returns "" rather than null.
    cab.setText("t", nullptr);
    EXPECT_STREQ(cab.getText("t"), "");
    cab.setText("t", "value");
    EXPECT_STREQ(cab.getText("t"), "value");
    cab.setInt("t", 3);  // replacing changes the kind
    EXPECT_EQ(cab.kind("t"), CCab::Integer);
    CMemBlob blob("xyz", 3);
    cab.setBlob("bin", blob);
    EXPECT_TRUE(cab.getBlob("bin").equals(blob));
    // There are five entries (n, neg, b, t and bin): replacing t changed its kind without adding a
    // key.
    EXPECT_EQ(cab.size(), 5u);
    cab.setText(":odd", "plain");  // a leading colon makes a plain key
    EXPECT_STREQ(cab.getText(":odd"), "plain");
}

TEST(Cab, PathsReachNestedCabinets) {
    CCab verify;
    verify.setInt("ReqRevCheck", 1);
    CCab cab;
    cab.setCab("Verify", verify);
    EXPECT_TRUE(cab.has("Verify:ReqRevCheck"));
    EXPECT_EQ(cab.getInt("Verify:ReqRevCheck"), 1);
    EXPECT_FALSE(cab.has("Nope:ReqRevCheck"));
    EXPECT_SDK_ERROR(cab.getInt("Nope:ReqRevCheck"), 0x10000005);
    // Setting through a cabinet that does not exist fails with the absent-key code; the missing
    // level is not created.
    EXPECT_SDK_ERROR(cab.setInt("Nope:x", 1), 0x10000005);
    cab.setInt("num", 1);
    // Walking through an integer gives the kind-mismatch code, and has() raises it too instead of
    // returning false.
    EXPECT_SDK_ERROR(cab.setInt("num:x", 1), 0x1000000b);
    EXPECT_SDK_ERROR(cab.has("num:x"), 0x1000000b);
    cab.setText("Verify:Mode", "chain");
    EXPECT_STREQ(cab.getText("Verify:Mode"), "chain");
    // setCab stored a copy, so the write through "Verify:Mode" changed the cabinet inside cab and
    // left `verify` with its single entry.
    EXPECT_EQ(verify.size(), 1u);  // the cabinet was copied in

    // The cabinet returned by getCab shares its entries with the stored one, so writes through
    // view show up under cab's path; the copy constructor, by contrast, makes an independent
    // cabinet.
    CCab view = cab.getCab("Verify");
    view.setInt("k", 7);
    EXPECT_TRUE(cab.has("Verify:k"));
    CCab copy(view);
    copy.setInt("only", 1);
    EXPECT_FALSE(cab.has("Verify:only"));
}

TEST(Cab, KeysOrderAsBytes) {
    CCab cab;
    // Integer keys become decimal text and iteration compares bytes, so "10" comes before "2",
    // "4000000000" falls between "4" and "5", and "a" comes after every digit.
    for (int32_t i = 0; i <= 10; ++i) cab.setInt(CCabKey(i), i);
    cab.setInt("a", 0);
    cab.setInt(CCabKey(uint32_t(4000000000u)), 0);
    std::vector<std::string> keys;
    for (auto it = cab.begin(), e = cab.end(); it != e; ++it) keys.push_back((*it).first.str());
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "10", "2", "3", "4", "4000000000", "5", "6", "7", "8", "9",
                                              "a"}));
    EXPECT_EQ(CCabKey(-3).str(), "-3");
    EXPECT_EQ(CCabKey(static_cast<const char*>(nullptr)).str(), "");
}

TEST(Cab, EmptyCabinetIteration) {
    CCab cab;
    EXPECT_EQ(cab.size(), 0u);
    EXPECT_TRUE(cab.begin() == cab.end());
    auto end = cab.end();
    // Dereferencing or advancing end raises the kind-mismatch code rather than leaving the
    // iterator undefined.
    EXPECT_SDK_ERROR(*end, 0x1000000b);
    EXPECT_SDK_ERROR(++end, 0x1000000b);
}

// Counts live instances, so the test can see every clone and every release of the custom entry.
struct Payload {
    static int alive;
    Payload() { ++alive; }
    Payload(const Payload&) { ++alive; }
    ~Payload() { --alive; }
};
int Payload::alive = 0;

TEST(Cab, CustomEntriesAreClonedAndReleased) {
    {
        CCab cab;
        // The temporary Payload is gone by the end of the statement, leaving only the entry's own
        // copy, which is why the count is 1.
        cab.setCustom("c", new CCab::CustomCabEntry<Payload>(Payload()));
        EXPECT_EQ(cab.kind("c"), CCab::Custom);
        EXPECT_EQ(Payload::alive, 1);
        // Copying the cabinet clones the custom entry, which makes a second Payload.
        CCab copy(cab);
        EXPECT_EQ(Payload::alive, 2);
        // Replacing the entry with an integer destroys the Payload held by cab; the one held by
        // the copy goes when the scope ends, bringing the count to 0.
        cab.setInt("c", 1);
        EXPECT_EQ(Payload::alive, 1);
    }
    EXPECT_EQ(Payload::alive, 0);
}

}  // namespace
