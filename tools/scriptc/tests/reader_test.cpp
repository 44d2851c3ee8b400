/*
 * Drives the block reader with blocks built in memory. Each case starts from the minimal block,
 * changes it through BlockBuilder, serializes it with writeBlock, and reads it back with readBlock
 * under ReaderOptions. WriteOptions can cut the output short or write false counts, which reaches
 * malformations the builder cannot express. The helpers create classes whose initializers have
 * bodies, and slot or method traits, so that each case only needs to add the single fault it
 * tests. The tests check whether a block is accepted and, when it is refused, which error id the
 * reader reports.
 */
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"

using namespace scriptc;

namespace {

// Adds a class with the given name, base (0 = none) and flags, with fresh
// initialisers that have bodies (an interface's instance initialiser has
// none); returns the class index.
uint32_t addClass(BlockBuilder& b, std::string_view name, uint32_t base, uint8_t flags = 0) {
  InstanceInfo in;
  // The class name is a qname in the package namespace with an empty name, and a base class is
  // given as a multiname index (0 for none).
  in.name = b.qname(b.ns(kNsPackage, ""), name);
  in.super = base;
  in.flags = flags;
  // Every call makes new initializer methods, so two classes share an initializer only when a case
  // sets it up on purpose.
  in.iinit = b.addMethod({});
  ClassInfo c;
  c.cinit = b.addMethod({});
  for (uint32_t m : {in.iinit, c.cinit}) {
    // Adding a body for an interface's instance initializer is what case 1122 does on purpose.
    if (m == in.iinit && (flags & kClassInterface)) continue;
    MethodBody body;
    body.method = m;
    body.localCount = 1;
    body.code = {0x47};
    b.addBody(body);
  }
  // The returned class index also indexes block().instances, which the cases use to attach traits.
  return b.addClass(in, c);
}

// An id of 0 leaves the slot number unassigned; a case that needs an explicit slot position passes
// one.
Trait slotTrait(BlockBuilder& b, std::string_view name, uint32_t id = 0) {
  Trait t;
  t.name = b.publicName(name);
  t.kind = kTraitSlot;
  t.id = id;
  return t;
}

// Method traits point at a method index; attrs carries flags such as kAttrOverride.
Trait methodTrait(BlockBuilder& b, std::string_view name, uint32_t method, uint8_t attrs = 0) {
  Trait t;
  t.name = b.publicName(name);
  t.kind = kTraitMethod;
  t.index = method;
  t.attrs = attrs;
  return t;
}

// make receives the builder and both option sets, so a case can change the block, the writer or
// the reader.
struct Case {
  int id;
  const char* what;
  std::function<void(BlockBuilder&, WriteOptions&, ReaderOptions&)> make;
};

}  // namespace

// One malformed block per error id of the block reader.
TEST(Reader, ReportsTheVmErrorIdForEachMalformation) {
  const Case cases[] = {
      {1107, "block of exactly four bytes", [](BlockBuilder&, WriteOptions& w, ReaderOptions&) { w.truncateTo = 4; }},
      {1042, "wrong minor version", [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.block().minor = 15; }},
      {1032, "namespace name beyond the strings",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.appendNamespace({kNsPackage, 9}); }},
      {1033, "unknown namespace kind",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.appendNamespace({0x03, 0}); }},
      {1080, "namespace set naming entry 0",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.appendNsSet({0}); }},
      {1027, "script initialiser beyond the methods",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.block().scripts[0].init = 7; }},
      {1046, "native method without a prepared description",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions& r) {
         // The body is cleared so that the case does not instead trip 1067 (a body for a native
         // method); the empty list leaves the native without a prepared description.
         b.block().methods[0].flags = kNative;
         b.block().bodies.clear();
         r.preparedNatives = std::vector<uint32_t>{};
       }},
      {1079, "native method in loaded code",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions& r) {
         MethodInfo native;
         native.flags = kNative;
         b.addMethod(native);
         // The native is added as a new method, and this option alone makes the reader refuse it.
         r.allowNatives = false;
       }},
      {1043, "empty code", [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.block().bodies[0].code.clear(); }},
      {1045, "trait kind 7",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         Trait t = slotTrait(b, "x");
         t.kind = 7;
         b.block().scripts[0].traits.push_back(t);
       }},
      {1053, "override with nothing to override",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         uint32_t c = addClass(b, "A", 0);
         // A has no base, so the override attribute has nothing to override.
         b.block().instances[c].traits.push_back(methodTrait(b, "f", b.addMethod({}), kAttrOverride));
       }},
      {1057, "interface with a slot",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         uint32_t c = addClass(b, "I", 0, kClassInterface);
         b.block().instances[c].traits.push_back(slotTrait(b, "x"));
       }},
      {1059, "class trait naming a class not yet read",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         uint32_t a = addClass(b, "A", 0);
         addClass(b, "B", 0);
         Trait t = slotTrait(b, "b");
         t.kind = kTraitClass;
         // Index 1 is B, which comes after A, so A's trait names a class that has not yet been
         // read.
         t.index = 1;
         b.block().instances[a].traits.push_back(t);
       }},
      {1060, "class trait beyond the class count",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         Trait t = slotTrait(b, "c");
         t.kind = kTraitClass;
         // The minimal block has no classes, so any index here is beyond the count.
         t.index = 3;
         b.block().scripts[0].traits.push_back(t);
       }},
      {1067, "body for a native method",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.block().methods[0].flags = kNative; }},
      {1071, "one initialiser for two classes",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         addClass(b, "A", 0);
         uint32_t c = addClass(b, "B", 0);
         // instances[0] is A, because the minimal block has no classes of its own.
         b.block().instances[c].iinit = b.block().instances[0].iinit;
       }},
      {1103, "base class is final",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         addClass(b, "A", 0, kClassFinal);
         addClass(b, "B", b.publicName("A"));
       }},
      {1110, "base class is an interface",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         addClass(b, "I", 0, kClassInterface);
         addClass(b, "B", b.publicName("I"));
       }},
      {1111, "implementing a class",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         addClass(b, "A", 0);
         uint32_t c = addClass(b, "B", 0);
         b.block().instances[c].interfaces.push_back(b.publicName("A"));
       }},
      {1121, "two bodies for one method",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { b.addBody(b.block().bodies[0]); }},
      {1122, "body for an interface's initialiser",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         uint32_t c = addClass(b, "I", 0, kClassInterface);
         MethodBody body = b.block().bodies[0];
         body.method = b.block().instances[c].iinit;
         b.addBody(body);
       }},
      {1122, "body for an interface method",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) {
         uint32_t c = addClass(b, "I", 0, kClassInterface);
         // The trait binds method 0, the script initializer, which already has a body. The script
         // is then given a new initializer with its own body, so the old body now belongs to an
         // interface method.
         b.block().instances[c].traits.push_back(methodTrait(b, "f", 0));
         b.block().scripts[0].init = b.addMethod({});
         MethodBody body = b.block().bodies[0];
         body.method = b.block().scripts[0].init;
         b.addBody(body);
       }},
      {1014, "base class not found",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions& r) {
         addClass(b, "B", b.publicName("Nowhere"));
         // With this option off, a base class that is not in the block cannot be assumed to come
         // from elsewhere; with the defaults the same kind of name is accepted, as OptionsDecide
         // shows.
         r.externalTypes = false;
       }},
      {1022, "base class void",
       [](BlockBuilder& b, WriteOptions&, ReaderOptions&) { addClass(b, "B", b.publicName("void")); }},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh minimal block and fresh options, so the edits of one case never leak
    // into the next.
    BlockBuilder b(test::minimalBlock());
    WriteOptions w;
    ReaderOptions r;
    c.make(b, w, r);
    std::vector<uint8_t> bytes = writeBlock(b.block(), w);
    Block out;
    ReadError error;
    EXPECT_FALSE(readBlock(bytes, out, &error, r)) << c.what;
    EXPECT_EQ(error.id, c.id) << c.what << ": " << error.message;
  }
}

TEST(Reader, AcceptsTheMinimalBlockAndGivesMessages) {
  Block out;
  ReadError error;
  EXPECT_TRUE(readBlock(writeBlock(test::minimalBlock()), out, &error)) << error.message;

  Block bad = test::minimalBlock();
  bad.minor = 15;
  EXPECT_FALSE(readBlock(writeBlock(bad), out, &error));
  // The message reports the numeric major and minor versions it found.
  EXPECT_EQ(error.message, "Not an OBC file.  major_version=46 minor_version=15.");
}

// Encoding limits: a string ending exactly at the last byte, and a five-byte
// U30 of 2^30 that is fine as an int constant but not as a count.
TEST(Reader, EncodingEdges) {
  Block out;
  ReadError error;

  BlockBuilder strings;
  strings.string("abc");
  std::vector<uint8_t> bytes = writeBlock(strings.block());
  // Version, three empty counts, string count 2, length 3, "abc": cut there.
  WriteOptions cut;
  // This is 4 version bytes, 3 one-byte counts, the string count (2, since entry 0 is not
  // written), the length byte and 3 bytes of text, 12 bytes in all. The string ends at the last
  // byte, so the refusal must come from the tables after it.
  cut.truncateTo = 4 + 3 + 1 + 1 + 3;
  EXPECT_FALSE(readBlock(writeBlock(strings.block(), cut), out, &error));
  EXPECT_EQ(error.id, 1107);

  const std::vector<uint8_t> big = {0x80, 0x80, 0x80, 0x80, 0x04};  // 2^30
  Block ints = test::minimalBlock();
  ints.ints.push_back(0x40000000);
  bytes = writeBlock(ints);
  // Offset 4 is the int count, so the five bytes from offset 5 are the one int entry.
  ASSERT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.begin() + 10), big);
  ASSERT_TRUE(readBlock(bytes, out, &error)) << error.message;
  EXPECT_EQ(out.ints[0], 0x40000000);

  // These are the version bytes (minor 16, major 46) followed by an int count of 2^30, which is
  // too large for a count and must fail even though the same bytes pass as an int value.
  bytes = {0x10, 0x00, 0x2E, 0x00};
  bytes.insert(bytes.end(), big.begin(), big.end());
  EXPECT_FALSE(readBlock(bytes, out, &error));
  EXPECT_EQ(error.id, 1107);

  // A count larger than the bytes left in the block.
  WriteOptions count;
  // The written string count claims 1000 entries, far more than the bytes left in the block.
  count.count[WriteOptions::kStrings] = 1000;
  EXPECT_FALSE(readBlock(writeBlock(test::minimalBlock(), count), out, &error));
  EXPECT_EQ(error.id, 1107);
}

TEST(Reader, OverrideAndSlotRules) {
  struct Case {
    const char* what;
    int id;  // 0: accepted
    std::function<void(BlockBuilder&)> make;
  } cases[] = {
      {"override of a base method", 0,
       [](BlockBuilder& b) {
         uint32_t a = addClass(b, "A", 0);
         b.block().instances[a].traits.push_back(methodTrait(b, "f", b.addMethod({})));
         uint32_t c = addClass(b, "B", b.publicName("A"));
         b.block().instances[c].traits.push_back(methodTrait(b, "f", b.addMethod({}), kAttrOverride));
       }},
      {"redefinition without override", 1053,
       [](BlockBuilder& b) {
         uint32_t a = addClass(b, "A", 0);
         b.block().instances[a].traits.push_back(methodTrait(b, "f", b.addMethod({})));
         uint32_t c = addClass(b, "B", b.publicName("A"));
         b.block().instances[c].traits.push_back(methodTrait(b, "f", b.addMethod({})));
       }},
      {"slot id below the base's slots", 1053,
       [](BlockBuilder& b) {
         uint32_t a = addClass(b, "A", 0);
         // A holds slots 1 to 4, so B's slot 3 falls inside the range taken by its base.
         for (int i = 1; i <= 4; ++i) b.block().instances[a].traits.push_back(slotTrait(b, "s" + std::to_string(i), i));
         uint32_t c = addClass(b, "B", b.publicName("A"));
         b.block().instances[c].traits.push_back(slotTrait(b, "t", 3));
       }},
      {"same slot name twice", 1107,
       [](BlockBuilder& b) {
         uint32_t a = addClass(b, "A", 0);
         b.block().instances[a].traits.push_back(slotTrait(b, "s"));
         b.block().instances[a].traits.push_back(slotTrait(b, "s"));
       }},
      {"a method bound twice", 1107,
       [](BlockBuilder& b) {
         uint32_t a = addClass(b, "A", 0);
         uint32_t m = b.addMethod({});
         b.block().instances[a].traits.push_back(methodTrait(b, "f", m));
         b.block().instances[a].traits.push_back(methodTrait(b, "g", m));
       }},
      {"class extending Function", 1103,
       [](BlockBuilder& b) { addClass(b, "F", b.publicName("Function")); }},
      {"metadata index beyond the table", 1107,
       [](BlockBuilder& b) {
         Trait t = slotTrait(b, "s");
         t.attrs = kAttrMetadata;
         t.metadata = {0};
         // The minimal block has no metadata entries, so index 0 is already beyond the table.
         b.block().scripts[0].traits.push_back(t);
       }},
  };
  // Refusals are compared by id here as well, but an accepted case has no id to check.
  for (const Case& c : cases) {
    BlockBuilder b(test::minimalBlock());
    c.make(b);
    Block out;
    ReadError error;
    bool ok = readBlock(writeBlock(b.block()), out, &error);
    EXPECT_EQ(ok, c.id == 0) << c.what << ": " << error.message;
    if (!ok) {
      EXPECT_EQ(error.id, c.id) << c.what << ": " << error.message;
    }
  }
}

// What the caller allows changes the verdict on the same block.
TEST(Reader, OptionsDecide) {
  struct Case {
    const char* what;
    std::function<void(BlockBuilder&)> make;
    std::function<void(ReaderOptions&)> options;
    int id;  // 0: accepted
  } cases[] = {
      {"Function subclass allowed", [](BlockBuilder& b) { addClass(b, "F", b.publicName("Function")); },
       [](ReaderOptions& r) { r.allowFunctionSubclass = true; }, 0},
      {"another block's base class", [](BlockBuilder& b) { addClass(b, "B", b.publicName("Elsewhere")); },
       [](ReaderOptions&) {}, 0},
      {"Class is never a base", [](BlockBuilder& b) { addClass(b, "C", b.publicName("Class")); },
       [](ReaderOptions& r) { r.allowFunctionSubclass = true; }, 1103},
      {"native with its prepared description",
       [](BlockBuilder& b) {
         MethodInfo native;
         native.flags = kNative;
         Trait t;
         t.name = b.publicName("f");
         t.kind = kTraitMethod;
         // The minimal block has only method 0, so the native is added at index 1, which is the
         // index that preparedNatives {1} lists.
         t.index = b.addMethod(native);
         b.block().scripts[0].traits.push_back(t);
       },
       [](ReaderOptions& r) { r.preparedNatives = std::vector<uint32_t>{1}; }, 0},
      {"native without one, referenced",
       [](BlockBuilder& b) {
         MethodInfo native;
         native.flags = kNative;
         Trait t;
         t.name = b.publicName("f");
         t.kind = kTraitMethod;
         t.index = b.addMethod(native);
         b.block().scripts[0].traits.push_back(t);
       },
       [](ReaderOptions& r) { r.preparedNatives = std::vector<uint32_t>{0}; }, 1046},
  };
  for (const Case& c : cases) {
    BlockBuilder b(test::minimalBlock());
    c.make(b);
    ReaderOptions options;
    c.options(options);
    Block out;
    ReadError error;
    bool ok = readBlock(writeBlock(b.block()), out, &error, options);
    EXPECT_EQ(ok, c.id == 0) << c.what << ": " << error.message;
    if (!ok) {
      EXPECT_EQ(error.id, c.id) << c.what << ": " << error.message;
    }
  }
}
