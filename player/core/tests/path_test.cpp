/*
 * Tests PlatformPath, which keeps a path in UTF-8, native and UTF-16 forms and tracks whether
 * UTF-8 is the master form. The tests cover setters, copying and self-assignment, splitting off
 * the last component, and appending components, separators and whole paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "playercore/platform_path.h"
#include "playercore/strutil.h"

namespace {

TEST(PlatformPath, FormsAndMaster) {
  PlatformPath p;
  EXPECT_TRUE(p.isEmpty());
  EXPECT_TRUE(p.utf8Master());
  p.setWide(u"/tmp/caf\u00e9");
  EXPECT_STREQ(p.utf8(), "/tmp/caf\xC3\xA9");
  EXPECT_STREQ(p.native(), "/tmp/caf\xC3\xA9");  // the native form is UTF-8 here
  EXPECT_EQ(std::u16string(p.wide()), u"/tmp/caf\u00e9");
  EXPECT_TRUE(p.utf8Master());
  p.setNative("/n");
  EXPECT_FALSE(p.utf8Master());
  EXPECT_STREQ(p.utf8(), "/n");
  p.setMasterText("/m");
  EXPECT_FALSE(p.utf8Master());
  EXPECT_STREQ(p.masterText(), "/m");
  PlatformPath copy(p);
  EXPECT_TRUE(copy.equals(p));
  EXPECT_FALSE(copy.utf8Master());
  // Self-assignment must leave the text intact.
  copy = copy;
  EXPECT_STREQ(copy.utf8(), "/m");
  EXPECT_FALSE(PlatformPath("/A").equals(PlatformPath("/a")));  // letter case counts
}

TEST(PlatformPath, SplitAndAppend) {
  struct {
    const char* path;
    bool split;
    const char* head;
    const char* leaf;
  } cases[] = {
      {"a/b\\c/d", true, "a/b\\c", "d"},  // only "/" separates on Linux
      {"/usr/lib/", true, "/usr/lib", ""},
      {"/usr", true, "", "usr"},
      {"plain", false, "plain", ""},
  };
  for (auto& c : cases) {
    PlatformPath p(c.path), leaf("x");
    // splitLast cuts at the last '/', leaving the head in p and the rest in leaf, which is empty
    // for a trailing slash. With no separator it returns false and p keeps its text.
    EXPECT_EQ(p.splitLast(&leaf), c.split) << c.path;
    EXPECT_STREQ(p.utf8(), c.head) << c.path;
    if (c.split) {
      EXPECT_STREQ(leaf.utf8(), c.leaf) << c.path;
    }
  }
  PlatformPath empty;
  empty.appendComponentUtf8("Logs");
  EXPECT_STREQ(empty.utf8(), "/Logs");  // the separator is added to an empty path too
  PlatformPath d("/data/");
  d.appendComponentUtf8("f.txt");
  EXPECT_STREQ(d.utf8(), "/data/f.txt");
  // appendSeparatorIfMissing returns false both for the 0x80 byte and when the path already ends
  // in the separator.
  EXPECT_FALSE(d.appendSeparatorIfMissing(static_cast<char>(0x80)));
  EXPECT_TRUE(d.appendSeparatorIfMissing('/'));
  EXPECT_FALSE(d.appendSeparatorIfMissing('/'));
  PlatformPath n;
  n.setNative("/x");
  // Appending to a native-master path keeps native as master and joins the texts with no separator
  // in between.
  n.append(PlatformPath("y"));
  EXPECT_FALSE(n.utf8Master());
  EXPECT_STREQ(n.native(), "/xy");
  // concat yields a UTF-8-master path, joining "/a" and "/b" to "/a/b".
  PlatformPath c = PlatformPath::concat(PlatformPath("/a"), PlatformPath("/b"), true);
  EXPECT_TRUE(c.utf8Master());
  EXPECT_STREQ(c.utf8(), "/a/b");
}

}  // namespace
