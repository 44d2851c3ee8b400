// Programs of the test corpus (corpus/*.es): each compiles alone, and all
// compile together as one multi-file program, into blocks that the reader
// accepts and whose accounting is exact.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "CompileCheck.h"
#include "scriptc/Natives.h"

namespace scriptc::compiler {
namespace {

using namespace testing;

const char* const kPrograms[] = {"shapes.es", "control.es", "closures.es", "e4x.es", "natives.es"};

SourceFile load(const std::string& name) {
  std::ifstream in(std::string(SCRIPTC_CORPUS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

TEST(Corpus, EachProgramCompiles) {
  for (const char* name : kPrograms) {
    SourceFile f = load(name);
    SCOPED_TRACE(name);
    checkBlock(compileSources({f}), name);
  }
}

TEST(Corpus, AllProgramsMakeOneBlockWithItsNativeTables) {
  std::vector<SourceFile> files;
  for (const char* name : kPrograms) files.push_back(load(name));
  std::vector<NativeDecl> natives;
  Block b = checkBlock(compileSources(files, {}, &natives), "corpus");
  EXPECT_EQ(b.scripts.size(), 1u);
  EXPECT_EQ(natives.size(), 7u);

  NativeManifest manifest;
  std::string why;
  ASSERT_TRUE(parseManifest("library Corpus\nclass Box create makeBox size 8 instance 12\nscript 0 create makeGlobal size 4\n" +
                                nativeManifestEntries(b, natives),
                            manifest, &why))
      << why;
  GeneratedTables out;
  ASSERT_TRUE(emitNativeTables(b, writeBlock(b), manifest, "Corpus.h", out, &why)) << why;
  EXPECT_NE(out.header.find("static double Box_side(ovmplus::ScriptObject* self, int32_t extra);"), std::string::npos)
      << out.header;
  EXPECT_NE(out.header.find("static ovmplus::Atom Box_pack(ovmplus::ClassClosure* self, const ovmplus::Atom* args, int32_t argc);"),
            std::string::npos)
      << out.header;
  // The same sources give the same bytes.
  EXPECT_EQ(writeBlock(compileSources(files)), writeBlock(b));
}

}  // namespace
}  // namespace scriptc::compiler
