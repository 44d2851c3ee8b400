/*
 * Checks the native tables generated at build time from the natives test data against the block
 * they embed, and checks the emitter that produces such tables. The handlers and creators declared
 * by the generated header are defined here with trivial bodies, so that the tables' addresses
 * resolve. The first test reads the embedded block back and walks the descriptor's class and
 * script records, each list ended by kNativeTableEnd. The second test assembles natives.asm,
 * writes it, and feeds edited manifests through parseManifest and then emitNativeTables. The third
 * test lists the keys that the manifest uses to name each native.
 */
#include <gtest/gtest.h>

#include "TestLib.h"  // generated at build time from tests/data/natives.*
#include "TestSupport.h"
#include "natives_handlers.h"
#include "scriptc/Assembler.h"
#include "scriptc/Natives.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"

namespace scriptc_test {
// The handlers, defined against the prototypes of the generated header.
ovmplus::Atom TestLib::Natives::thingPoke(ThingObject*, int32_t) { return 0; }
uint32_t TestLib::Natives::sharedGetter(ThingObject*, int32_t) { return 0; }
ovmplus::Atom TestLib::Natives::thingMake(ovmplus::ClassClosure*, const ovmplus::Atom*, int32_t) { return 0; }
ovmplus::Atom TestLib::Natives::globalHelper(ovmplus::ScriptObject*, int32_t, const ovmplus::Atom*, int32_t) { return 0; }
ovmplus::ClassClosure* createThingClass(ovmplus::VTable*) { return nullptr; }
ovmplus::ScriptObject* createGlobal(ovmplus::VTable*) { return nullptr; }
}  // namespace scriptc_test

using namespace scriptc;
namespace lib = scriptc_test::TestLib;

namespace {

// The handlers have different signatures, so each is cast to the table's single handler type only
// so that it can be compared with the stored handler field; it is never called through the cast.
template <class F>
ovmplus::NativeHandler handler(F* f) {
  return reinterpret_cast<ovmplus::NativeHandler>(f);
}

}  // namespace

// The tables generated at build time describe the block they embed.
TEST(NativeTables, GeneratedDescriptorAndRecords) {
  const ovmplus::BuiltinByteCodeDescriptor& d = lib::kDescriptor;
  EXPECT_EQ(d.block, lib::kBlock);
  EXPECT_EQ(d.blockLength, sizeof lib::kBlock);
  EXPECT_EQ(d.classCount, 2u);
  EXPECT_EQ(d.scriptCount, 1u);

  Block block;
  ReadError error;
  ASSERT_TRUE(readBlock(d.block, d.blockLength, block, &error)) << error.message;
  EXPECT_EQ(className(block, lib::kClass_Thing), "Thing");
  EXPECT_EQ(className(block, lib::kClass_Other), "lib.inner::Other");
  // The count is one past the global helper's index, so that native has the highest native method
  // index.
  EXPECT_EQ(d.nativeMethodCount, lib::kNative_global_helper + 1);

  // classCount is 2, but only Thing has a native record; the second entry is already the
  // terminator.
  ASSERT_EQ(d.classes[0].classIndex, int32_t(lib::kClass_Thing));
  EXPECT_EQ(d.classes[0].create, &scriptc_test::createThingClass);
  // These sizes match the size and instance fields of a manifest class line, as seen in the class
  // line of the mismatch test.
  EXPECT_EQ(d.classes[0].classObjectSize, 24u);
  EXPECT_EQ(d.classes[0].instanceSize, 16u);
  EXPECT_EQ(d.classes[1].classIndex, ovmplus::kNativeTableEnd);

  struct Want {
    uint32_t method;
    int32_t kind;
    ovmplus::NativeHandler handler;
    int32_t extra;
    uint32_t flags;
  };
  const Want thing[] = {
      {lib::kNative_Thing_poke, 1, handler(&lib::Natives::thingPoke), 0, 0},
      {lib::kNative_Thing_size_get, 2, handler(&lib::Natives::sharedGetter), 3, 0},
      {lib::kNative_Thing__make, 4, handler(&lib::Natives::thingMake), 0, 4},
  };
  // Records are walked in table order, and the list must end with the terminator right after the
  // three expected entries.
  const ovmplus::NativeMethodRecord* r = d.classes[0].methods;
  for (const Want& w : thing) {
    EXPECT_EQ(r->methodIndex, int32_t(w.method));
    EXPECT_EQ(r->kind, w.kind);
    EXPECT_EQ(r->handler, w.handler);
    EXPECT_EQ(r->extra, w.extra);
    EXPECT_EQ(r->flags, w.flags);
    ++r;
  }
  EXPECT_EQ(r->methodIndex, ovmplus::kNativeTableEnd);
  // The emitter also relies on the block itself flagging these methods as native.
  for (uint32_t m : {uint32_t(lib::kNative_Thing_poke), uint32_t(lib::kNative_Thing_size_get)})
    EXPECT_TRUE(block.methods[m].flags & kNative);

  ASSERT_EQ(d.scripts[0].scriptIndex, 0);
  EXPECT_EQ(d.scripts[0].create, &scriptc_test::createGlobal);
  EXPECT_EQ(d.scripts[0].globalObjectSize, 40u);
  EXPECT_EQ(d.scripts[0].methods[0].methodIndex, int32_t(lib::kNative_global_helper));
  EXPECT_EQ(d.scripts[0].methods[0].kind, 5);
  EXPECT_EQ(d.scripts[0].methods[0].extra, 7);
  // Unlike the class records, this script record carries a non-zero flags value.
  EXPECT_EQ(d.scripts[0].methods[0].flags, ovmplus::kNativeFlagsCompilerContext);
  EXPECT_EQ(d.scripts[0].methods[1].methodIndex, ovmplus::kNativeTableEnd);
  EXPECT_EQ(d.scripts[1].scriptIndex, ovmplus::kNativeTableEnd);
}

// The emitter refuses manifests that do not match the block.
TEST(NativeTables, MismatchesFail) {
  Block block;
  std::vector<AsmError> errors;
  ASSERT_TRUE(assemble(test::readFile(test::dataPath("natives.asm")), block, &errors));
  std::vector<uint8_t> bytes = writeBlock(block);
  const std::string good = test::readFile(test::dataPath("natives.manifest"));

  struct Case {
    std::string manifest;
    const char* fragment;
  } cases[] = {
      {good, nullptr},
      {"library L\n", "has no handler"},
      {good + "native Thing/gone kind 1 handler f\n", "not a native method"},
      {good + "class Nowhere create f size 1 instance 1\n", "not in the block"},
      {good + "native Thing/poke kind 1 handler g\n", "listed twice"},
      {"library L\nnative Thing/poke kind 3 handler f\n", "kind must be"},
  };
  for (const Case& c : cases) {
    NativeManifest manifest;
    std::string error;
    GeneratedTables out;
    // && stops after a parse failure, so the expected fragment may come from either parseManifest
    // or emitNativeTables.
    bool ok = parseManifest(c.manifest, manifest, &error) && emitNativeTables(block, bytes, manifest, "x.h", out, &error);
    // Only the unedited manifest succeeds; each other case adds, drops or changes exactly one
    // line.
    EXPECT_EQ(ok, c.fragment == nullptr) << c.manifest;
    if (c.fragment) {
      EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
  }
}

TEST(NativeTables, KeysNameWhereTheBlockBindsEachNative) {
  Block block;
  ASSERT_TRUE(assemble(test::readFile(test::dataPath("natives.asm")), block));
  std::vector<std::string> keys;
  for (const auto& [method, key] : nativeMethodKeys(block)) keys.push_back(key);
  // Keys come back in the order that nativeMethodKeys yields them, and a getter's key ends in
  // "/get".
  EXPECT_EQ(keys, (std::vector<std::string>{"Thing/poke", "Thing/size/get", "Thing$/make", "global/helper"}));
}
