/*
 * Tests for Store and the process-wide store. They cover value round trips across reopening the
 * file, ASCII-case-insensitive keys and names, refusal of type mismatches, removal results and
 * SQL-like text in names. A temporary directory holds every file.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using namespace platform::registry;

// mkdtemp fills in the XXXXXX part to make a fresh directory. The destructor removes it together
// with everything written inside.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/regtestXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(RegistryStore, RoundTripTypesAndKeyCase) {
  TempDir d;
  // The "sub" directory does not exist yet, so this also checks that the constructor makes parent
  // directories.
  std::string file = d.path + "/sub/registry.sqlite";
  {
    Store s(file);
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.writeString(kCurrentUser, "Software\\Maker\\App", "Name", "caf\xC3\xA9"));
    EXPECT_TRUE(s.writeDword(kCurrentUser, "Software\\Maker\\App", "Width", 640));
    // Differs from the written key in case and has a trailing separator, yet still names the same
    // key.
    EXPECT_TRUE(s.keyExists(kCurrentUser, "software\\maker\\app\\"));
    EXPECT_FALSE(s.keyExists(kLocalMachine, "Software\\Maker\\App"));
    // Root 7 is outside 0..2, so the write is refused.
    EXPECT_FALSE(s.writeDword(7, "K", "V", 1));  // unknown root
  }
  // A second Store on the same file after the first is destroyed, showing that the values
  // persisted on disk.
  Store s(file);  // values persist in the file
  std::string str;
  uint32_t dw = 0;
  EXPECT_TRUE(s.readString(kCurrentUser, "SOFTWARE\\maker\\App", "name", str));
  EXPECT_EQ(str, "caf\xC3\xA9");
  EXPECT_TRUE(s.readDword(kCurrentUser, "Software\\Maker\\App", "Width", dw));
  EXPECT_EQ(dw, 640u);
  // Type mismatches are refused like a missing value.
  EXPECT_FALSE(s.readDword(kCurrentUser, "Software\\Maker\\App", "Name", dw));
  EXPECT_FALSE(s.readString(kCurrentUser, "Software\\Maker\\App", "Width", str));
  Value odd;
  odd.type = kDword;
  odd.data = {1, 2};
  // Stored as kDword with only 2 bytes. readDword needs exactly 4, so the read below fails.
  s.write(kCurrentUser, "K", "Short", odd);
  EXPECT_FALSE(s.readDword(kCurrentUser, "K", "Short", dw));
  EXPECT_TRUE(s.remove(kCurrentUser, "Software\\Maker\\App", "Width"));
  // The value is already gone, so no row changes and remove reports false.
  EXPECT_FALSE(s.remove(kCurrentUser, "Software\\Maker\\App", "Width"));
  // Quotes and SQL in names are plain data.
  EXPECT_TRUE(s.writeString(kClassesRoot, "a'; DROP TABLE vals; --", "x\"y", "v"));
  EXPECT_TRUE(s.readString(kClassesRoot, "a'; DROP TABLE vals; --", "x\"y", str));
  // Shows that the vals table survived the SQL-like text above.
  EXPECT_TRUE(s.readString(kCurrentUser, "SOFTWARE\\maker\\App", "name", str));
}

TEST(RegistryStore, DefaultStoreFollowsPath) {
  TempDir d;
  setDefaultPath(d.path + "/r.sqlite");
  Store* s = defaultStore();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->writeDword(kLocalMachine, "K", "V", 5));
  EXPECT_EQ(defaultStore(), s);
  // The parent path cannot be created, so opening fails and defaultStore returns null.
  setDefaultPath("/proc/no/such/dir/r.sqlite");
  EXPECT_EQ(defaultStore(), nullptr);
  // Restores the default path so that later tests use defaultPath().
  setDefaultPath("");
}

}  // namespace
