/*
 * Exercises the chained and string hash tables: bucket growth, replacement, removal, iteration
 * that removes entries as it goes, clearing, and ownership of entries and keys. RecordingTable
 * logs each pair passed to dispose so tests can count disposals, and Record counts live objects to
 * show owned entries really are deleted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "playercore/hash_table.h"
#include "playercore/strutil.h"

namespace {

// Records every disposal so tests can check the table's bookkeeping.
class RecordingTable : public ChainedHashTable {
 public:
  explicit RecordingTable(int32_t buckets) : ChainedHashTable(buckets, 7) {}
  // clear runs here in the subclass destructor because once the base destructor runs, virtual
  // calls no longer reach this dispose, and the disposals would go unrecorded.
  ~RecordingTable() override { clear(); }
  void dispose(void* key, void* value) override { disposed.push_back({key, value}); }
  std::vector<std::pair<void*, void*>> disposed;
};

// Turns a small integer into a distinct pointer so keys and values can be compared without
// allocating anything.
void* W(uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(ChainedHashTable, RehashesWhenHalfFull) {
  RecordingTable t(4);
  EXPECT_EQ(t.option(), 7);
  EXPECT_TRUE(t.insert(W(1), W(10)));
  EXPECT_EQ(t.bucketCount(), 4);
  EXPECT_TRUE(t.insert(W(2), W(20)));
  EXPECT_EQ(t.bucketCount(), 8);  // 2 >= 4 / 2
  t.insert(W(3), W(30));
  EXPECT_EQ(t.bucketCount(), 8);
  t.insert(W(4), W(40));
  EXPECT_EQ(t.bucketCount(), 16);  // 4 >= 8 / 2
  for (uintptr_t k = 1; k <= 4; ++k) {
    void* v = nullptr;
    ASSERT_TRUE(t.lookup(W(k), &v));
    EXPECT_EQ(v, W(k * 10));
  }
  EXPECT_FALSE(t.lookup(W(5), nullptr));
}

TEST(ChainedHashTable, ReplaceRemoveClearAndIteration) {
  RecordingTable t(64);
  t.insert(W(1), W(10));
  t.insert(W(65), W(650));  // same bucket as 1
  // Inserting an existing key replaces its value and hands the old pair to dispose, so count stays
  // at 2.
  t.insert(W(1), W(11));
  EXPECT_EQ(t.count(), 2);
  ASSERT_EQ(t.disposed.size(), 1u);
  EXPECT_EQ(t.disposed[0], std::make_pair(W(1), W(10)));

  EXPECT_TRUE(t.remove(W(65)));
  EXPECT_FALSE(t.remove(W(65)));
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.disposed.back(), std::make_pair(W(65), W(650)));

  for (uintptr_t k = 2; k < 10; ++k) t.insert(W(k), W(k));
  // forEach may remove the entry it is given.
  struct Ctx {
    RecordingTable* t;
    int seen;
  } ctx{&t, 0};
  t.forEach(
      [](void* value, void* user) {
        auto* c = static_cast<Ctx*>(user);
        ++c->seen;
        if (reinterpret_cast<uintptr_t>(value) % 2 == 0) c->t->remove(value);
      },
      &ctx);
  // Before the walk the table holds key 1 and keys 2 to 9. All nine are visited even though the
  // four with even values are removed during the walk.
  EXPECT_EQ(ctx.seen, 9);
  EXPECT_EQ(t.count(), 5);  // 11 (key 1), 3, 5, 7, 9

  int calls = 0;
  // The callback returns false on its second call, which ends the walk there.
  t.forEachUntil([](void*, void*, void* user) { return ++*static_cast<int*>(user) < 2; }, &calls);
  EXPECT_EQ(calls, 2);

  size_t before = t.disposed.size();
  t.clear();
  EXPECT_EQ(t.count(), 0);
  // clear disposes each of the five remaining entries once.
  EXPECT_EQ(t.disposed.size(), before + 5);
  int none = 0;
  t.forEach([](void*, void* u) { ++*static_cast<int*>(u); }, &none);
  EXPECT_EQ(none, 0);
}

TEST(ChainedHashTable, NoBucketsFailsSoftly) {
  ChainedHashTable t(0, 0);
  EXPECT_FALSE(t.insert(W(1), W(2)));
  EXPECT_FALSE(t.lookup(W(1), nullptr));
  EXPECT_FALSE(t.remove(W(1)));
  t.clear();
}

struct Record : Deletable {
  static int live;
  Record() { ++live; }
  ~Record() override { --live; }
};
int Record::live = 0;

TEST(ChainedHashTable, RemoveAndDeleteOwnedRecords) {
  ChainedHashTable t(8, 0);
  for (int i = 0; i < 5; ++i) {
    auto* r = new Record;
    t.insert(r, r);
  }
  EXPECT_EQ(Record::live, 5);
  // removeAndDeleteCallback takes the table as its user pointer and deletes each visited entry
  // through Deletable, so live drops back to 0.
  t.forEach(&ChainedHashTable::removeAndDeleteCallback, &t);
  EXPECT_EQ(Record::live, 0);
  EXPECT_EQ(t.count(), 0);
}

TEST(StringHashTable, CaseRulesAndOwnedKeys) {
  EXPECT_EQ(hashStringNoCase("Hello"), hashStringNoCase("hELLO"));
  EXPECT_NE(hashStringNoCase("Hello"), hashStringNoCase("Hellp"));
  uint32_t h = 0;
  // Reference hash: each byte has bit 0x20 cleared and is XORed with the hash shifted right 28 and
  // left 4. For "ab" that is 0x41, then 0x42 ^ 0x410 = 0x452.
  for (const char* p = "ab"; *p; ++p) h = static_cast<uint32_t>(*p & ~0x20) ^ (h >> 28) ^ (h << 4);
  EXPECT_EQ(hashStringNoCase("ab"), h);

  StringHashTable nocase(8, 0, 0);
  nocase.insert(const_cast<char*>("Content-Type"), W(1));
  EXPECT_TRUE(nocase.lookup("content-type", nullptr));
  EXPECT_FALSE(nocase.lookup(nullptr, nullptr));

  StringHashTable exact(8, 0, StringHashTable::kCaseSensitive);
  exact.insert(const_cast<char*>("Content-Type"), W(1));
  EXPECT_FALSE(exact.lookup("content-type", nullptr));
  EXPECT_TRUE(exact.lookup("Content-Type", nullptr));

  // Owned keys are freed on replace, remove and destruction (checked by ASan).
  StringHashTable owned(4, 0, StringHashTable::kOwnsKeys);
  owned.insert(StrUtil::duplicate("a"), W(1));
  owned.insert(StrUtil::duplicate("A"), W(2));
  owned.insert(StrUtil::duplicate("b"), W(3));
  void* v;
  ASSERT_TRUE(owned.lookup("a", &v));
  // Without kCaseSensitive, "A" replaced the value stored under "a", so the lookup sees 2.
  EXPECT_EQ(v, W(2));
  EXPECT_TRUE(owned.remove("B"));
  owned.insert(StrUtil::duplicate("c"), W(4));
}

}  // namespace
