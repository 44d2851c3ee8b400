/*
 * Tests PlatformFileSystem on real files: streams and open flags, whole-file and text reading,
 * folders and listings, path and URL conversion, special folders, logs and temporary files,
 * copying, moving, deleting and the trash, registry values and launching programs. Before each
 * test the fixture points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and the registry database into a
 * fresh mkdtemp folder, and afterwards it restores them and deletes the folder, so every path the
 * file system derives lands inside it. P builds absolute paths under that root, while write and
 * read use standard streams to set up and inspect files without going through PlatformFileSystem.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "platform/registry.h"
#include "playercore/platform_file_system.h"
#include "playercore/strutil.h"

namespace {

// A scratch folder that also serves as HOME and the XDG data and config
// folders, so nothing outside it is touched.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char t[] = "/tmp/pcfsXXXXXX";
    root = mkdtemp(t);
    // An unset HOME is saved as an empty string.
    oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // Registry values, including the error dialog size, go to a database inside the scratch
    // folder.
    platform::registry::setDefaultPath(root + "/config/reg.sqlite");
  }
  void TearDown() override {
    platform::registry::setDefaultPath("");
    setenv("HOME", oldHome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    // Removes the whole scratch tree, with any trash, logs and registry files the tests created.
    std::system(("rm -rf '" + root + "'").c_str());
  }
  PlatformPath P(const std::string& rel) { return PlatformPath((root + "/" + rel).c_str()); }
  void write(const std::string& rel, const std::string& content) {
    std::ofstream(root + "/" + rel, std::ios::binary) << content;
  }
  std::string read(const std::string& rel) {
    std::ifstream f(root + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string root, oldHome;
  PlatformFileSystem fs;
};

TEST_F(FileSystemTest, StreamsReadWriteSeek) {
  // Mode 1 starts the file empty; streams are released with destroy.
  PlatformFileStream* w = fs.openForWrite(P("a.bin"), 1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->append("hello world", 11), 11);
  w->destroy();
  PlatformFileStream* r = fs.openForRead(P("a.bin"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->size(), 11);
  EXPECT_EQ(r->size64(), 11);
  char buf[16] = {};
  // Origin 1 counts from the start, and seek returns the new position.
  EXPECT_EQ(r->seek(6, 1), 6);
  // Asking for 16 bytes at position 6 of 11 yields the 5 that remain.
  EXPECT_EQ(r->read(buf, 16), 5);
  EXPECT_STREQ(buf, "world");
  // Origin 2 counts from the end: 11 - 5 = 6.
  EXPECT_EQ(r->seek(-5, 2), 6);
  EXPECT_EQ(r->seek(-1, 0), 5);  // any other origin: from the current position
  EXPECT_EQ(r->position(), 5);
  EXPECT_EQ(r->write("x", 1), -1);  // opened for reading only
  r->destroy();
  // Mode other than 1 keeps the content and appends.
  w = fs.openForWrite(P("a.bin"), 0);
  ASSERT_NE(w, nullptr);
  w->append("!", 1);
  w->destroy();
  EXPECT_EQ(read("a.bin"), "hello world!");
  EXPECT_EQ(fs.openForRead(P("missing")), nullptr);
  EXPECT_EQ(fs.openForRead(PlatformPath(root.c_str())), nullptr);  // a folder is not a file

  // hi starts at 9 to show that the call overwrites it; the 12-byte size goes to the low word and
  // 0 to the high word.
  uint32_t lo = 0, hi = 9;
  EXPECT_TRUE(fs.fileSize64(P("a.bin"), lo, hi));
  EXPECT_EQ(lo, 12u);
  EXPECT_EQ(hi, 0u);
  double created = 0, modified = 0;
  EXPECT_TRUE(fs.fileTimes(P("a.bin"), created, modified));
  // Only a lower bound is checked, because the exact time depends on when the test runs.
  EXPECT_GT(modified, 1.0e12);
  EXPECT_FALSE(fs.fileTimes(P("missing"), created, modified));
}

TEST_F(FileSystemTest, OpenFlags) {
  using F = PlatformFileSystem;
  // Flags 0 ask for neither reading nor writing and fail; an empty path fails even with kRead.
  EXPECT_EQ(fs.openFile(P("n"), 0), nullptr);
  EXPECT_EQ(fs.openFile(PlatformPath(""), F::kRead), nullptr);
  EXPECT_EQ(fs.openFile(P("n"), F::kRead), nullptr);               // reading needs an existing file
  EXPECT_EQ(fs.openFile(P("n"), F::kWrite), nullptr);              // disposition 0: must exist
  EXPECT_EQ(fs.openFile(P("n"), F::kWrite | F::kTruncateExisting), nullptr);
  // kOpenOrCreate creates the missing file; reads and writes share one position.
  PlatformFileStream* s = fs.openFile(P("n"), F::kRead | F::kWrite | F::kOpenOrCreate);
  ASSERT_NE(s, nullptr);
  s->write("abcdef", 6);
  // Offset 2 from the start, so the next read yields the third byte written.
  s->seek(2, 1);
  char c = 0;
  EXPECT_EQ(s->read(&c, 1), 1);
  EXPECT_EQ(c, 'c');
  s->seek(3, 1);
  // setEndOfFile cuts the file at the current position, 3, dropping the last three bytes.
  EXPECT_TRUE(s->setEndOfFile());
  EXPECT_EQ(s->size(), 3);
  s->destroy();
  // kTruncateExisting on the file that now exists empties it.
  s = fs.openFile(P("n"), F::kWrite | F::kTruncateExisting);
  ASSERT_NE(s, nullptr);
  s->destroy();
  EXPECT_EQ(read("n"), "");
  // kDeleteOnClose keeps the file while the stream is open and removes it when destroy closes the
  // stream.
  s = fs.openFile(P("gone"), F::kWrite | F::kCreateOrTruncate | F::kDeleteOnClose);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(fs.exists(P("gone")));
  s->destroy();
  EXPECT_FALSE(fs.exists(P("gone")));
}

TEST_F(FileSystemTest, WholeFilesAndText) {
  write("empty", "");
  uint32_t len = 99;
  // len starts at 99 to show it is overwritten. Even an empty file gives a buffer, and at least
  // two zero bytes follow the data, enough to end it as narrow or as UTF-16 text.
  uint8_t* b = fs.readWholeFile(P("empty"), len);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[1], 0);
  StrUtil::release(b);
  EXPECT_EQ(fs.readWholeFile(P("missing"), len), nullptr);

  // Each byte-order mark selects the source encoding (big- and little-endian UTF-16, or UTF-8 with
  // its mark dropped), and every case must come back as UTF-8.
  struct {
    std::string bytes;
    const char* text;
  } cases[] = {
      {std::string("\xFE\xFF\x00\x41", 4), "A"},
      {std::string("\xFF\xFE\xE9\x00", 4), "\xC3\xA9"},
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\xC3\xA9"},  // no mark: the ANSI code page
  };
  for (auto& c : cases) {
    write("t.txt", c.bytes);
    char* t = fs.readTextFile(P("t.txt"));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.text);
    StrUtil::release(t);
  }
  // Mode 1 replaces the content and mode 0 appends, as with openForWrite.
  EXPECT_TRUE(fs.writeWholeFile(P("w"), "abc", 3, 1));
  EXPECT_TRUE(fs.writeWholeFile(P("w"), "d", 1, 0));
  EXPECT_EQ(read("w"), "abcd");
  // Unlike createDirectory, writeWholeFile does not create missing parent folders.
  EXPECT_FALSE(fs.writeWholeFile(P("nofolder/w"), "abc", 3, 1));
}

TEST_F(FileSystemTest, FoldersListingAndNames) {
  // Every missing level of the path is created.
  EXPECT_TRUE(fs.createDirectory(P("x/y/z")));
  EXPECT_TRUE(fs.isDirectory(P("x/y/z")));
  write("x/file", "1");
  write("x/.hidden", "1");
  EXPECT_FALSE(fs.createDirectory(P("x/file")));  // exists as a file
  EXPECT_TRUE(fs.createDirectory(PlatformPath("relative-without-separator")));
  // Here a leading dot makes an entry hidden.
  EXPECT_TRUE(fs.isHidden(P("x/.hidden")));
  EXPECT_FALSE(fs.isHidden(P("x/file")));

  int kind = -1;
  PlatformPath name;
  // openListing already returns the first entry through kind and name, so the do-while records it
  // before asking for the next one.
  DirectoryIterator* it = fs.openListing(P("x"), kind, name);
  ASSERT_NE(it, nullptr);
  std::set<std::pair<std::string, int>> seen;
  do seen.insert({name.utf8(), kind});
  while (fs.nextListingEntry(it, kind, name));
  EXPECT_TRUE(fs.closeListing(it));
  EXPECT_FALSE(fs.closeListing(nullptr));
  // Kinds: 0 for files, 1 for folders, 2 for "." and 3 for ".."; the hidden file is listed as
  // well.
  EXPECT_EQ(seen, (std::set<std::pair<std::string, int>>{
                      {".", 2}, {"..", 3}, {"y", 1}, {"file", 0}, {".hidden", 0}}));
  EXPECT_EQ(fs.openListing(P("none"), kind, name), nullptr);

  // removeDirectory removes only empty folders; deleteTree below removes a whole tree.
  EXPECT_FALSE(fs.removeDirectory(P("x/y")));  // not empty
  EXPECT_TRUE(fs.removeDirectory(P("x/y/z")));
  EXPECT_TRUE(fs.createParentDirectory(P("p/q/leaf")));
  EXPECT_TRUE(fs.isDirectory(P("p/q")));
  // A path without a separator has no parent folder to create.
  EXPECT_FALSE(fs.createParentDirectory(PlatformPath("noseparator")));

  PlatformPath out;
  // Every ":" becomes "_VOL", so a drive-style path turns into a plain relative name.
  fs.storageName(PlatformPath("C:/data:x"), out);
  EXPECT_STREQ(out.utf8(), "C_VOL/data_VOLx");
  EXPECT_TRUE(fs.canonicalPath(P("x/file"), out));
  EXPECT_STREQ(out.utf8(), (root + "/x/file").c_str());
  // canonicalPath fails when the target does not exist.
  EXPECT_FALSE(fs.canonicalPath(P("x/nothing"), out));
  EXPECT_TRUE(fs.canonicalPath(PlatformPath("/"), out));
  EXPECT_STREQ(out.utf8(), "/");

  // Spaces and non-ASCII bytes are percent-encoded, the latter one UTF-8 byte at a time; urlToPath
  // reverses this.
  EXPECT_TRUE(fs.pathToUrl(PlatformPath("/a b/\xC3\xA9.txt"), out));
  EXPECT_STREQ(out.utf8(), "file:///a%20b/%C3%A9.txt");
  EXPECT_TRUE(fs.urlToPath("file:///a%20b/%C3%A9.txt", out));
  EXPECT_STREQ(out.utf8(), "/a b/\xC3\xA9.txt");
  // An empty host and path give the root. Another host, another scheme or an encoded zero byte is
  // refused.
  EXPECT_TRUE(fs.urlToPath("file://", out));
  EXPECT_STREQ(out.utf8(), "/");
  EXPECT_FALSE(fs.urlToPath("file://otherhost/x", out));
  EXPECT_FALSE(fs.urlToPath("http://h/x", out));
  EXPECT_FALSE(fs.urlToPath("file:///a%00b", out));

  int dk;
  PlatformPath drive;
  // The root folder is the only drive, so nextDrive finds nothing more.
  DriveIterator* di = fs.listDrives(dk, drive);
  ASSERT_NE(di, nullptr);
  EXPECT_STREQ(drive.utf8(), "/");
  EXPECT_FALSE(fs.nextDrive(di, dk, drive));
  fs.closeDrives(di);
}

TEST_F(FileSystemTest, SpecialFoldersTempAndLogs) {
  PlatformPath out;
  // The application data folder is XDG_DATA_HOME, and the player's folder is a fixed subfolder of
  // it.
  EXPECT_TRUE(fs.appDataFolder(out));
  EXPECT_STREQ(out.utf8(), (root + "/data").c_str());
  EXPECT_TRUE(fs.playerDataFolder(out));
  EXPECT_STREQ(out.utf8(), (root + "/data/Kelvranium/Korva Player").c_str());
  EXPECT_TRUE(fs.userFolder(out));
  EXPECT_STREQ(out.utf8(), root.c_str());
  fs.createDirectory(P("config"));
  // An entry in user-dirs.dirs takes precedence, with $HOME expanded; documents has no entry here
  // and falls back to Documents under HOME.
  write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_TRUE(fs.desktopFolder(out));
  EXPECT_STREQ(out.utf8(), (root + "/Schreibtisch").c_str());
  EXPECT_TRUE(fs.documentsFolder(out));
  EXPECT_STREQ(out.utf8(), (root + "/Documents").c_str());

  // Log files go to the Logs subfolder of the player's data folder, and mode 1 replaces the file.
  EXPECT_TRUE(fs.writeLogFile("trace.log", "line\n", 1));
  EXPECT_EQ(read("data/Kelvranium/Korva Player/Logs/trace.log"), "line\n");
  EXPECT_FALSE(fs.writeLogFile("trace.log", "", 0));  // empty text only with mode 1
  EXPECT_TRUE(fs.writeLogFile("trace.log", "", 1));
  EXPECT_EQ(read("data/Kelvranium/Korva Player/Logs/trace.log"), "");
  // A name that would leave the Logs folder is refused.
  EXPECT_FALSE(fs.writeLogFile("../escape.log", "x", 1));

  PlatformPath t1, t2;
  ASSERT_TRUE(fs.tempFileName(t1));
  // Each call creates a new empty file, so two calls give two different names.
  ASSERT_TRUE(fs.tempFileName(t2));
  EXPECT_FALSE(t1.equals(t2));
  EXPECT_TRUE(fs.exists(t1));  // created empty
  EXPECT_NE(std::string(t1.utf8()).find("/korva"), std::string::npos);
  fs.deleteFile(t1);
  fs.deleteFile(t2);
  PlatformPath td;
  ASSERT_TRUE(fs.createTempDirectory(td));
  EXPECT_TRUE(fs.isDirectory(td));
  fs.removeDirectory(td);
  PlatformFileStream* tmp = fs.createTempFile();
  ASSERT_NE(tmp, nullptr);
  EXPECT_EQ(tmp->write("abc", 3), 3);
  EXPECT_EQ(tmp->seek(0, 1), 0);
  char b[4] = {};
  EXPECT_EQ(tmp->read(b, 3), 3);
  tmp->destroy();

  PlatformPath self;
  // Any function of the running binary locates its module, and the result is an absolute path.
  EXPECT_TRUE(fs.moduleFileName(reinterpret_cast<const void*>(&StrUtil::duplicate), self));
  EXPECT_EQ(self.utf8()[0], '/');
}

TEST_F(FileSystemTest, CopyMoveDeleteAndTrash) {
  write("src", "source");
  write("dst", "keep");
  EXPECT_FALSE(fs.copy(P("src"), P("dst"), false));  // fails without touching the target
  EXPECT_EQ(read("dst"), "keep");
  EXPECT_TRUE(fs.copy(P("src"), P("dst"), true));
  EXPECT_EQ(read("dst"), "source");
  // A failed copy leaves no target behind.
  EXPECT_FALSE(fs.copy(P("missing"), P("other"), true));
  EXPECT_FALSE(fs.exists(P("other")));

  fs.createDirectory(P("tree/sub"));
  write("tree/sub/f", "deep");
  // Folders are copied with all their contents.
  EXPECT_TRUE(fs.copy(P("tree"), P("tree2"), false));
  EXPECT_EQ(read("tree2/sub/f"), "deep");
  fs.createDirectory(P("tree3/old"));
  EXPECT_TRUE(fs.move(P("tree2"), P("tree3"), true));  // an existing target folder is replaced
  EXPECT_FALSE(fs.exists(P("tree2")));
  // Replacement removes the old target's contents, so tree3/old is gone rather than merged.
  EXPECT_FALSE(fs.exists(P("tree3/old")));
  EXPECT_EQ(read("tree3/sub/f"), "deep");
  // With overwrite false, an existing target makes move fail and the source stays.
  EXPECT_FALSE(fs.move(P("src"), P("dst"), false));
  EXPECT_TRUE(fs.exists(P("src")));

  EXPECT_TRUE(fs.moveFile(P("src"), P("renamed")));
  write("src2", "x");
  EXPECT_FALSE(fs.moveFile(P("src2"), P("renamed")));  // no replacing
  EXPECT_EQ(read("renamed"), "source");

  EXPECT_TRUE(fs.deleteTree(P("tree3")));
  EXPECT_FALSE(fs.exists(P("tree3")));
  // deleteTree and deleteFile return false when there is nothing to delete.
  EXPECT_FALSE(fs.deleteTree(P("tree3")));
  EXPECT_TRUE(fs.deleteFile(P("src2")));
  EXPECT_FALSE(fs.deleteFile(P("src2")));

  // The trash follows the freedesktop layout under the data folder: files/ holds the item and
  // info/ holds a .trashinfo with the original path and deletion date.
  write("junk.txt", "a");
  EXPECT_TRUE(fs.moveToTrash(P("junk.txt")));
  write("junk.txt", "b");
  // A second item with the same name is stored as junk.txt.2 and does not replace the first.
  EXPECT_TRUE(fs.moveToTrash(P("junk.txt")));
  EXPECT_FALSE(fs.exists(P("junk.txt")));
  EXPECT_EQ(read("data/Trash/files/junk.txt"), "a");
  EXPECT_EQ(read("data/Trash/files/junk.txt.2"), "b");
  std::string info = read("data/Trash/info/junk.txt.trashinfo");
  // rfind at position 0 checks that the info text starts with the header and path, because the
  // date varies.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + root + "/junk.txt\nDeletionDate=", 0), 0u) << info;
  // Trashing a file that no longer exists fails.
  EXPECT_FALSE(fs.moveToTrash(P("junk.txt")));
}

TEST_F(FileSystemTest, RegistryValuesAndDialogSize) {
  uint32_t w = 0, h = 0;
  // The fresh registry database holds nothing yet.
  EXPECT_FALSE(fs.loadErrorDialogSize(w, h));
  EXPECT_TRUE(fs.saveErrorDialogSize(640, 480));
  EXPECT_TRUE(fs.loadErrorDialogSize(w, h));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  auto* store = platform::registry::defaultStore();
  ASSERT_NE(store, nullptr);
  // Written straight to the store, so readRegistryString must find values it did not write itself.
  store->writeString(0, "Software\\Maker", "Path", "/opt/x");
  PlatformPath out;
  EXPECT_TRUE(fs.readRegistryString(0, "Software\\Maker", "Path", out));
  EXPECT_STREQ(out.utf8(), "/opt/x");
  uint32_t dw;
  // Reading a string value as a number fails, and first argument 3 finds nothing although 0 holds
  // the value.
  EXPECT_FALSE(fs.readRegistryDword(0, "Software\\Maker", "Path", dw));
  EXPECT_FALSE(fs.readRegistryString(3, "Software\\Maker", "Path", out));
  // Succeeds after saveErrorDialogSize above, under first argument 1.
  EXPECT_TRUE(fs.readRegistryDword(1, "Software\\Kelvranium\\RuzedOvudir", "Exception Dialog Width", dw));
}

TEST_F(FileSystemTest, LaunchProgram) {
  // An existing program starts, while a missing path fails.
  EXPECT_TRUE(fs.launchProgram(PlatformPath("/bin/true"), 500));
  EXPECT_FALSE(fs.launchProgram(P("no-such-program"), 0));
}

}  // namespace
