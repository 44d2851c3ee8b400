// 64-bit file offsets and inode numbers: without them the 32-bit calls fail
// with EOVERFLOW on file systems with large inode numbers.
#define _FILE_OFFSET_BITS 64

#include "playercore/platform_file_system.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "playercore/string_buffer.h"
#include "playercore/strutil.h"

// The process environment is handed to posix_spawn, so launched programs inherit it.
extern char** environ;

namespace {

// Appended under the app data folder to form the player data folder.
const char* kPlayerFolder = "Kelvranium/Korva Player";
// The key under the current user that holds the error dialog size.
const char* kErrorDialogKey = "Software\\Kelvranium\\RuzedOvudir";

std::string str(const PlatformPath& p) { return p.native(); }

// An empty path fails without a system call. stat follows symlinks, so a link to a folder reports
// the folder.
bool statPath(const std::string& p, struct stat& st) { return !p.empty() && ::stat(p.c_str(), &st) == 0; }

bool isDir(const std::string& p) {
  struct stat st;
  return statPath(p, st) && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& p) {
  struct stat st;
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

// The variable is used only when it holds an absolute path. Otherwise the result is HOME plus the
// fallback: with XDG_DATA_HOME unset and HOME=/home/u it gives /home/u/.local/share. No HOME gives
// an empty string, which callers treat as failure.
std::string envFolder(const char* var, const char* fallbackUnderHome) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/" + fallbackUnderHome;
}

// A folder from the user's user-dirs.dirs file (XDG_DESKTOP_DIR and the like).
std::string userDir(const char* key, const char* fallback) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string file = envFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    char line[1024];
    size_t klen = std::strlen(key);
    // Lines longer than the buffer arrive in pieces, so a continuation piece cannot match a key by
    // accident unless it starts with one.
    while (std::fgets(line, sizeof line, f)) {
      // Only lines that begin exactly with the key followed at once by '=' match; a longer key
      // sharing the prefix is skipped.
      if (std::strncmp(line, key, klen) != 0 || line[klen] != '=') continue;
      std::string v = line + klen + 1;
      while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      // Only a leading $HOME is expanded: "$HOME/Desk" becomes HOME followed by "/Desk".
      if (v.rfind("$HOME", 0) == 0) v = std::string(home) + v.substr(5);
      // A value that is still not absolute is skipped and the search goes on to later lines,
      // ending in HOME/fallback.
      if (!v.empty() && v[0] == '/') {
        std::fclose(f);
        return v;
      }
    }
    std::fclose(f);
  }
  return std::string(home) + "/" + fallback;
}

// out is always set, even to an empty path; the return value reports whether the text was
// non-empty.
bool setOut(PlatformPath& out, const std::string& v) {
  out.setUtf8(v.c_str());
  return !v.empty();
}

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  std::string d = (t && t[0] == '/') ? t : "/tmp";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// With FTW_DEPTH a folder arrives as FTW_DP only after its contents are removed, so rmdir can
// succeed. Any nonzero return stops the walk.
int removeEntry(const char* p, const struct stat*, int type, struct FTW*) {
  return type == FTW_DP ? ::rmdir(p) : ::unlink(p);
}

// A symlink, even one pointing to a folder, is unlinked as a link. FTW_PHYS keeps the walk from
// following links inside the tree.
bool removeTree(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlink(p.c_str()) == 0;
  return nftw(p.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes an existing target fail instead of being overwritten. Only the permission bits of
  // the source mode are kept.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may accept fewer bytes than asked, so the rest of each chunk is resent until it is all
    // written.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  // Delayed write errors can surface at close, so its result counts toward success.
  if (::close(out) != 0) ok = false;
  ::close(in);
  // A partial target is removed so a failed copy leaves no truncated file.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

bool copyTree(const std::string& from, const std::string& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = 0;
    return ::symlink(target, to.c_str()) == 0;
  }
  if (!S_ISDIR(st.st_mode)) return copyFile(from, to, st.st_mode);
  // The folder is created with the source's permission bits before its entries are copied. On
  // failure the partial tree is left for the caller to remove.
  if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return false;
  DIR* d = ::opendir(from.c_str());
  if (!d) return false;
  bool ok = true;
  while (struct dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    // The copy stops at the first entry that fails.
    if (!copyTree(from + "/" + e->d_name, to + "/" + e->d_name)) {
      ok = false;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

// Prepares the target of a copy or move: an existing target fails without
// overwrite and is removed with it.
bool prepareTarget(const std::string& from, const std::string& to, bool overwrite) {
  // A missing source or empty target fails. An existing target is deleted, folder trees included,
  // before the copy or move starts.
  if (!pathExists(from) || to.empty()) return false;
  if (pathExists(to)) {
    if (!overwrite) return false;
    if (!removeTree(to)) return false;
  }
  return true;
}

// Letters, digits, '/', '-', '.', '_' and '~' pass unchanged. Every other byte becomes '%'
// followed by the hex digits of its high and low halves.
std::string percentEncodePath(const std::string& p) {
  std::string out;
  for (unsigned char c : p) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += StrUtil::hexDigit(c >> 4);
      out += StrUtil::hexDigit(c);
    }
  }
  return out;
}

// Local time in year-month-day T hour:minute:second form, without a zone offset.
std::string isoTimeNow() {
  time_t now = ::time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  char buf[32];
  ::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tmv);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------- streams

PlatformFileStream::PlatformFileStream(int fd, const char* deleteOnClose)
    : fd_(fd), deleteOnClose_(StrUtil::duplicate(deleteOnClose)) {}

// The descriptor is closed before any delete-on-close path is unlinked.
PlatformFileStream::~PlatformFileStream() {
  if (fd_ >= 0) ::close(fd_);
  if (deleteOnClose_) ::unlink(deleteOnClose_);
  StrUtil::release(deleteOnClose_);
}

// Origin 1 maps to the start, 2 to the end, and any other value to the current position.
static int whence(int origin) { return origin == 1 ? SEEK_SET : origin == 2 ? SEEK_END : SEEK_CUR; }

// The 32-bit variants truncate offsets past 2 GiB; the 64-bit ones keep them whole.
int32_t PlatformFileStream::position() { return static_cast<int32_t>(::lseek64(fd_, 0, SEEK_CUR)); }

int32_t PlatformFileStream::size() {
  int64_t s = size64();
  return static_cast<int32_t>(s);
}

int32_t PlatformFileStream::seek(int32_t offset, int origin) {
  return static_cast<int32_t>(::lseek64(fd_, offset, whence(origin)));
}

// A read interrupted by a signal is retried. 0 means end of file and -1 an error.
int32_t PlatformFileStream::read(void* buffer, int32_t count) {
  if (count < 0) return -1;
  ssize_t n;
  do n = ::read(fd_, buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

int64_t PlatformFileStream::position64() { return ::lseek64(fd_, 0, SEEK_CUR); }

int64_t PlatformFileStream::size64() {
  struct stat64 st;
  if (::fstat64(fd_, &st) != 0) return -1;
  return st.st_size;
}

int64_t PlatformFileStream::seek64(int64_t offset, int origin) { return ::lseek64(fd_, offset, whence(origin)); }

int32_t PlatformFileStream::write(const void* buffer, int32_t count) {
  if (count < 0) return -1;
  const char* p = static_cast<const char*>(buffer);
  int32_t done = 0;
  // Loops over short writes. After an error, the bytes already written are reported, and -1 is
  // returned only when none were.
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

// The file is cut or extended to the current position, so seek first to choose the new length.
bool PlatformFileStream::setEndOfFile() {
  int64_t pos = position64();
  return pos >= 0 && ::ftruncate64(fd_, pos) == 0;
}

int32_t PlatformFileStream::append(const void* buffer, int32_t count) {
  // Each append seeks to the end first, so data lands after whatever the file holds at that
  // moment.
  if (::lseek64(fd_, 0, SEEK_END) < 0) return -1;
  return write(buffer, count);
}

// ---------------------------------------------------------------- iterators

class DirectoryIterator {
 public:
  // Owned by the iterator and closed when it is deleted.
  DIR* dir = nullptr;
  // Kept so entries of unknown type can be checked with a full path.
  std::string folder;
  ~DirectoryIterator() {
    if (dir) ::closedir(dir);
  }
  // Returns false once the folder is exhausted. "." and ".." are reported with their own kinds.
  bool next(int& kind, PlatformPath& name) {
    struct dirent* e = ::readdir(dir);
    if (!e) return false;
    name.setNative(e->d_name);
    if (!std::strcmp(e->d_name, ".")) kind = kListingDot;
    else if (!std::strcmp(e->d_name, "..")) kind = kListingDotDot;
    else if (e->d_type == DT_DIR) kind = kListingFolder;
    else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) kind = isDir(folder + "/" + e->d_name) ? kListingFolder : kListingFile;
    else kind = kListingFile;
    return true;
  }
};

class DriveIterator {
 public:
  // Counts the entries already returned; nextDrive yields only while it is zero.
  int cursor = 0;
};

// ---------------------------------------------------------------- file system

PlatformFileSystem::PlatformFileSystem() = default;
PlatformFileSystem::~PlatformFileSystem() = default;

PlatformFileStream* PlatformFileSystem::createTempFile() {
  std::string tmpl = tempFolder() + "/korvaXXXXXX";
  // mkostemp replaces the XXXXXX in place, which is why a writable buffer is passed, and creates
  // the file atomically.
  int fd = ::mkostemp(&tmpl[0], O_CLOEXEC);
  if (fd < 0) return nullptr;
  ::unlink(tmpl.c_str());  // gone once closed
  return new PlatformFileStream(fd);
}

PlatformFileStream* PlatformFileSystem::openForWrite(const PlatformPath& path, int mode) {
  std::string p = str(path);
  if (p.empty()) return nullptr;
  // Mode 1 empties an existing file. Other modes keep the contents and start writing at offset 0.
  // 0666 is reduced by the umask.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (mode == 1 ? O_TRUNC : 0), 0666);
  return fd < 0 ? nullptr : new PlatformFileStream(fd);
}

PlatformFileStream* PlatformFileSystem::openForRead(const PlatformPath& path) {
  std::string p = str(path);
  if (p.empty()) return nullptr;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {  // folders are not files
    ::close(fd);
    return nullptr;
  }
  return new PlatformFileStream(fd);
}

bool PlatformFileSystem::exists(const PlatformPath& path) { return pathExists(str(path)); }

// Only the low 32 bits are returned: a 5 GiB file (0x140000000 bytes) reports 0x40000000.
bool PlatformFileSystem::fileSize(const PlatformPath& path, uint32_t& out) {
  uint32_t high;
  return fileSize64(path, out, high);
}

bool PlatformFileSystem::deleteFile(const PlatformPath& path) {
  std::string p = str(path);
  return !p.empty() && ::unlink(p.c_str()) == 0;
}

bool PlatformFileSystem::moveFile(const PlatformPath& from, const PlatformPath& to) {
  std::string a = str(from), b = str(to);
  if (a.empty() || b.empty()) return false;
  // RENAME_NOREPLACE fails with EEXIST when the target exists. EINVAL or ENOSYS mean the file
  // system or kernel lacks the flag.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: a hard link refuses an
  // existing target the same way.
  if (::link(a.c_str(), b.c_str()) != 0) return false;
  // If the unlink fails, both names remain and false is returned.
  return ::unlink(a.c_str()) == 0;
}

bool PlatformFileSystem::fileTimes(const PlatformPath& path, double& created, double& modified) {
  std::string p = str(path);
  struct statx sx;
  if (p.empty() || ::statx(AT_FDCWD, p.c_str(), 0, STATX_BTIME | STATX_MTIME | STATX_CTIME, &sx) != 0) return false;
  // Milliseconds since the epoch. Nanoseconds are divided as integers, so tv_sec 10 and tv_nsec
  // 2,500,000 give 10002.0.
  auto ms = [](const struct statx_timestamp& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_nsec / 1000000; };
  modified = ms(sx.stx_mtime);
  // File systems that keep no birth time report the status-change time.
  created = (sx.stx_mask & STATX_BTIME) ? ms(sx.stx_btime) : ms(sx.stx_ctime);
  return true;
}

// The first entry is returned through kind and name. Null means the folder could not be opened or
// had no entries. A non-null result must be passed to closeListing.
DirectoryIterator* PlatformFileSystem::openListing(const PlatformPath& folder, int& kind, PlatformPath& name) {
  std::string f = str(folder);
  if (f.empty()) return nullptr;
  auto* it = new DirectoryIterator;
  it->folder = f;
  it->dir = ::opendir(f.c_str());
  if (!it->dir || !it->next(kind, name)) {
    delete it;
    return nullptr;
  }
  return it;
}

bool PlatformFileSystem::nextListingEntry(DirectoryIterator* it, int& kind, PlatformPath& name) {
  return it && it->next(kind, name);
}

bool PlatformFileSystem::closeListing(DirectoryIterator* it) {
  if (!it) return false;
  delete it;
  return true;
}

bool PlatformFileSystem::appDataFolder(PlatformPath& out) {
  // Computed once and cached, even when empty, so later changes to the environment are not seen.
  if (!appDataKnown_) {
    std::string d = envFolder("XDG_DATA_HOME", ".local/share");
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    appData_.setUtf8(d.c_str());
    // The player data folder is set only when the app data folder is known.
    if (!d.empty()) {
      playerData_ = appData_;
      playerData_.appendComponentUtf8(kPlayerFolder);
    }
    appDataKnown_ = true;
  }
  out = appData_;
  return !out.isEmpty();
}

bool PlatformFileSystem::playerDataFolder(PlatformPath& out) {
  PlatformPath app;
  // Called for its side effect of filling the cache that holds playerData_.
  appDataFolder(app);
  out = playerData_;
  return !out.isEmpty();
}

bool PlatformFileSystem::currentDirectory(PlatformPath& out) {
  // A null buffer with size 0 asks glibc to allocate one, which must be freed.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return false;
  out.setNative(cwd);
  std::free(cwd);
  return true;
}

bool PlatformFileSystem::createDirectory(const PlatformPath& path) {
  std::string p = str(path);
  // An existing path succeeds only if it is, or links to, a folder.
  if (pathExists(p)) return isDir(p);
  PlatformPath parent = path;
  // Parents are created first, recursively: for "/a/b" with /a missing, "/a" splits to an empty
  // head and is made, then "/a/b".
  if (parent.splitLast(nullptr)) {
    if (!parent.isEmpty() && !createDirectory(parent)) return false;
  } else {
    return true;  // no separator: reported as created
  }
  ::mkdir(p.c_str(), 0777);
  return isDir(p);
}

bool PlatformFileSystem::removeDirectory(const PlatformPath& path) {
  std::string p = str(path);
  return !p.empty() && ::rmdir(p.c_str()) == 0;
}

bool PlatformFileSystem::storageName(const PlatformPath& path, PlatformPath& out) {
  std::string s;
  for (const char* p = path.utf8(); *p; ++p) {
    // Every ':' is replaced, so "C:" becomes "C_VOL".
    if (*p == ':') s += "_VOL";
    else s += *p;
  }
  out.setUtf8(s.c_str());
  return true;
}

bool PlatformFileSystem::fileSize64(const PlatformPath& path, uint32_t& low, uint32_t& high) {
  struct stat64 st;
  std::string p = str(path);
  // stat64 follows symlinks, so a link reports its target's size.
  if (p.empty() || ::stat64(p.c_str(), &st) != 0) return false;
  low = static_cast<uint32_t>(st.st_size);
  high = static_cast<uint32_t>(static_cast<uint64_t>(st.st_size) >> 32);
  return true;
}

bool PlatformFileSystem::pathToUrl(const PlatformPath& path, PlatformPath& out) {
  std::string p = str(path);
  if (p.empty() || p[0] != '/') return false;
  out.setUtf8(("file://" + percentEncodePath(p)).c_str());
  return true;
}

bool PlatformFileSystem::urlToPath(const char* url, PlatformPath& out) {
  // The scheme is matched without regard to case.
  const char* rest = StrUtil::skipPrefixNoCase(url, "file:");
  if (!rest) return false;
  if (rest[0] == '/' && rest[1] == '/') {
    rest += 2;
    const char* slash = std::strchr(rest, '/');
    std::string host = slash ? std::string(rest, slash) : std::string(rest);
    // The authority must be empty or localhost; any other host is refused.
    if (!host.empty() && StrUtil::compareNoCase(host.c_str(), "localhost") != 0) return false;
    rest = slash ? slash : "";
  }
  std::string p;
  // A query or fragment ends the path.
  for (const char* c = rest; *c && *c != '?' && *c != '#'; ++c) {
    int h1, h2;
    if (*c == '%' && (h1 = StrUtil::hexValue(c[1])) >= 0 && (h2 = StrUtil::hexValue(c[2])) >= 0) {
      char b = static_cast<char>(h1 * 16 + h2);
      if (b == 0) return false;  // an escaped zero would cut the path
      p += b;
      c += 2;
    } else {
      p += *c;
    }
  }
  if (p.empty()) p = "/";
  out.setUtf8(p.c_str());
  return true;
}

bool PlatformFileSystem::isDirectory(const PlatformPath& path) { return isDir(str(path)); }

bool PlatformFileSystem::isHidden(const PlatformPath& path) {
  std::string p = str(path);
  if (!pathExists(p)) return false;
  size_t s = p.find_last_of('/');
  std::string leaf = s == std::string::npos ? p : p.substr(s + 1);
  // A leaf of a single '.' is excluded by the size test and ".." explicitly. A trailing slash
  // leaves an empty leaf, which is not hidden.
  return leaf.size() > 1 && leaf[0] == '.' && leaf != "..";
}

PlatformFileStream* PlatformFileSystem::openFile(const PlatformPath& path, uint32_t flags) {
  std::string p = str(path);
  if (p.empty()) return nullptr;
  // The low two bits select access: 1 read, 2 write, 3 both. 0 is refused.
  int access = flags & 3;
  if (access == 0) return nullptr;
  int oflags = O_CLOEXEC | (access == 1 ? O_RDONLY : access == 2 ? O_WRONLY : O_RDWR);
  // The creation bits under 0x30 apply only when the flags include kWrite.
  if (flags & kWrite) {
    switch (flags & 0x30) {
      case kOpenOrCreate: oflags |= O_CREAT; break;
      case kTruncateExisting: oflags |= O_TRUNC; break;
      case kCreateOrTruncate: oflags |= O_CREAT | O_TRUNC; break;
      default: break;
    }
  }
  int fd = ::open(p.c_str(), oflags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // The path stored for kDeleteOnClose is unlinked by the stream's destructor.
  return new PlatformFileStream(fd, (flags & kDeleteOnClose) ? p.c_str() : nullptr);
}

bool PlatformFileSystem::userFolder(PlatformPath& out) { return homeFolder(out); }

bool PlatformFileSystem::desktopFolder(PlatformPath& out) { return setOut(out, userDir("XDG_DESKTOP_DIR", "Desktop")); }

bool PlatformFileSystem::documentsFolder(PlatformPath& out) {
  return setOut(out, userDir("XDG_DOCUMENTS_DIR", "Documents"));
}

bool PlatformFileSystem::tempFileName(PlatformPath& out) {
  std::string tmpl = tempFolder() + "/korvaXXXXXX";
  // The file stays on disk under the returned name, and removing it is up to the caller.
  int fd = ::mkostemp(&tmpl[0], O_CLOEXEC);  // created atomically, never check-then-create
  if (fd < 0) return false;
  ::close(fd);
  out.setNative(tmpl.c_str());
  return true;
}

bool PlatformFileSystem::createTempDirectory(PlatformPath& out) {
  std::string tmpl = tempFolder() + "/korvaXXXXXX";
  // mkdtemp creates the folder only if the name is unused and replaces XXXXXX in place. On failure
  // out is emptied.
  if (!::mkdtemp(&tmpl[0])) {
    out.setEmpty();
    return false;
  }
  out.setNative(tmpl.c_str());
  return true;
}

bool PlatformFileSystem::copy(const PlatformPath& from, const PlatformPath& to, bool overwrite) {
  std::string a = str(from), b = str(to);
  if (!prepareTarget(a, b, overwrite)) return false;
  // A failed copy removes whatever part of the target was made. A target deleted by prepareTarget
  // is not restored.
  if (copyTree(a, b)) return true;
  removeTree(b);
  return false;
}

bool PlatformFileSystem::move(const PlatformPath& from, const PlatformPath& to, bool overwrite) {
  std::string a = str(from), b = str(to);
  if (!prepareTarget(a, b, overwrite)) return false;
  // prepareTarget has already cleared the target, so the no-replace rename only meets a target
  // created since.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) return false;
  // errno still comes from renameat2 here. When the file system lacks the flag a plain rename is
  // tried, and if that fails too the copy path follows.
  if (errno != EXDEV && ::rename(a.c_str(), b.c_str()) == 0) return true;
  // Across file systems: copy, then remove the source.
  if (!copyTree(a, b)) {
    removeTree(b);
    return false;
  }
  // The source is removed only after a full copy. If that removal fails, false is returned and
  // both copies remain.
  return removeTree(a);
}

bool PlatformFileSystem::moveToTrash(const PlatformPath& path) {
  std::string p = str(path);
  if (p.empty() || !pathExists(p)) return false;
  // A relative path is made absolute against the working folder so the Path= entry names the real
  // location.
  if (p[0] != '/') {
    PlatformPath cwd;
    if (!currentDirectory(cwd)) return false;
    p = std::string(cwd.native()) + "/" + p;
  }
  // Only the home trash under the data folder is used, with its files and info folders created on
  // demand.
  std::string trash = envFolder("XDG_DATA_HOME", ".local/share") + "/Trash";
  PlatformPath files((trash + "/files").c_str()), info((trash + "/info").c_str());
  if (!createDirectory(files) || !createDirectory(info)) return false;
  size_t s = p.find_last_of('/');
  std::string leaf = p.substr(s + 1);
  if (leaf.empty()) return false;
  // The info file is created exclusively first; its name reserves the
  // trashed name.
  for (int n = 1; n < 10000; ++n) {
    // Candidate names are leaf, leaf.2, leaf.3 and so on, up to 9999.
    std::string name = n == 1 ? leaf : leaf + "." + std::to_string(n);
    std::string infoPath = trash + "/info/" + name + ".trashinfo";
    // O_EXCL lets only one caller claim a given info name, which reserves the matching files name.
    int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    std::string body = "[Trash Info]\nPath=" + percentEncodePath(p) + "\nDeletionDate=" + isoTimeNow() + "\n";
    bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    ::close(fd);
    std::string target = trash + "/files/" + name;
    // If the files name is already taken, the attempt ends with false rather than trying the next
    // number.
    if (ok && !pathExists(target)) {
      if (::rename(p.c_str(), target.c_str()) == 0) return true;
      // A trash on another file system is filled by copying, and the source is removed only after
      // the copy succeeds.
      if (errno == EXDEV && copyTree(p, target)) {
        if (removeTree(p)) return true;
        removeTree(target);
      }
    }
    ::unlink(infoPath.c_str());
    return false;
  }
  return false;
}

// Always yields exactly one entry, the root "/", as a folder.
DriveIterator* PlatformFileSystem::listDrives(int& kind, PlatformPath& name) {
  auto* it = new DriveIterator;
  if (!nextDrive(it, kind, name)) {
    delete it;
    return nullptr;
  }
  return it;
}

bool PlatformFileSystem::nextDrive(DriveIterator* it, int& kind, PlatformPath& name) {
  // One file system root on Linux.
  if (!it || it->cursor > 0) return false;
  ++it->cursor;
  kind = kListingFolder;
  name.setUtf8("/");
  return true;
}

bool PlatformFileSystem::closeDrives(DriveIterator* it) {
  if (!it) return false;
  delete it;
  return true;
}

// Rebuilds the path from its components, recursing on the parent and checking that each prefix
// exists. Symlinks are not resolved.
bool PlatformFileSystem::canonicalPath(const PlatformPath& path, PlatformPath& out) {
  std::string p = str(path);
  if (p == "/") {
    out.setUtf8("/");
    return true;
  }
  if (p.empty()) return false;
  PlatformPath parent = path, leaf;
  // splitLast replaces parent with the head, and leaf receives the last component.
  if (!parent.splitLast(&leaf)) {
    // A relative name: its on-disk form is itself when it exists.
    if (!pathExists(p)) return false;
    out = path;
    return true;
  }
  PlatformPath head;
  // An empty head means the path began with the separator: "/a" splits into "" and "a" and rejoins
  // as "/a".
  if (parent.isEmpty()) {
    head.setUtf8("");
  } else if (!canonicalPath(parent, head)) {
    return false;
  }
  std::string l = leaf.native();
  // A leaf containing '*' or '?' is a pattern, so it is kept without an existence check.
  bool wildcard = l.find_first_of("*?") != std::string::npos;
  // The separator is skipped after a head of "/" so the result does not contain "//".
  std::string joined = std::string(head.native()) + (std::string(head.native()) == "/" ? "" : "/") + l;
  if (!wildcard && !pathExists(joined)) return false;
  out.setNative(joined.c_str());
  return true;
}

bool PlatformFileSystem::deleteTree(const PlatformPath& path) {
  std::string p = str(path);
  return !p.empty() && removeTree(p);
}

bool PlatformFileSystem::setCurrentDirectory(const PlatformPath& path) {
  std::string p = str(path);
  return !p.empty() && ::chdir(p.c_str()) == 0;
}

uint8_t* PlatformFileSystem::readWholeFile(const PlatformPath& path, uint32_t& outLength) {
  PlatformFileStream* s = openForRead(path);
  if (!s) return nullptr;
  int64_t size = s->size64();
  // The size must be known and the buffer (size + 2) must fit in the address space.
  if (size < 0 || size > 0x7ffffffd) {
    s->destroy();
    return nullptr;
  }
  uint8_t* buf = static_cast<uint8_t*>(::operator new(static_cast<size_t>(size) + 2, std::nothrow));
  if (!buf) {
    s->destroy();
    return nullptr;
  }
  int32_t got = 0;
  // A short or failed read ends the loop, and a size mismatch below discards the buffer.
  while (got < size) {
    int32_t n = s->read(buf + got, static_cast<int32_t>(size) - got);
    if (n <= 0) break;
    got += n;
  }
  s->destroy();
  if (got != size) {
    StrUtil::release(buf);
    return nullptr;
  }
  // Two zero bytes end the data as either narrow or UTF-16 text, which readTextFile relies on. The
  // caller frees the buffer with StrUtil::release.
  buf[size] = 0;
  buf[size + 1] = 0;
  outLength = static_cast<uint32_t>(size);
  return buf;
}

char* PlatformFileSystem::readTextFile(const PlatformPath& path) {
  uint32_t len = 0;
  uint8_t* raw = readWholeFile(path, len);
  if (!raw) return nullptr;
  char* r;
  const char* text = reinterpret_cast<const char*>(raw);
  // A byte-order mark picks the source encoding and is skipped. UTF-8 text is copied as is, and
  // text without a mark is read in the ANSI code page.
  if (len >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
    r = StrUtil::duplicate(text + 3);
  } else if (len >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
    r = StrUtil::convertToUtf8(text + 2, StrUtil::kUtf16LE);
  } else if (len >= 2 && raw[0] == 0xFE && raw[1] == 0xFF) {
    r = StrUtil::convertToUtf8(text + 2, StrUtil::kUtf16BE);
  } else {
    r = StrUtil::convertToUtf8(text, StrUtil::kAnsiCodePage);
  }
  StrUtil::release(raw);
  return r;
}

bool PlatformFileSystem::writeWholeFile(const PlatformPath& path, const void* data, uint32_t length, int mode) {
  if (length > 0x7fffffff) return false;
  PlatformFileStream* s = openForWrite(path, mode);
  if (!s) return false;
  // append writes at the end, so modes that do not truncate add to the existing contents. A zero
  // length still creates the file.
  int32_t n = length ? s->append(data, static_cast<int32_t>(length)) : 0;
  s->destroy();
  return n == static_cast<int32_t>(length);
}

bool PlatformFileSystem::logsFolder(PlatformPath& out) {
  PlatformPath d;
  if (!playerDataFolder(d)) return false;
  d.appendComponentUtf8("Logs");
  if (!createDirectory(d)) return false;
  out = d;
  return true;
}

bool PlatformFileSystem::createParentDirectory(const PlatformPath& path) {
  PlatformPath parent = path;
  // A path without a separator fails. A parent of "" is the root and needs no creating.
  if (!parent.splitLast(nullptr)) return false;
  if (parent.isEmpty()) return true;  // the root
  return createDirectory(parent);
}

bool PlatformFileSystem::writeLogFile(const char* name, const char* text, int mode) {
  // name must be a bare file name, so it cannot leave the logs folder.
  if (!name || std::strchr(name, '/') || !std::strcmp(name, "..")) return false;  // a plain file name only
  if (!text) text = "";
  // Empty text is accepted only with mode 1, which truncates and so clears the log.
  if (!*text && mode != 1) return false;
  PlatformPath p;
  if (!logsFolder(p)) return false;
  p.appendComponentUtf8(name);
  return writeWholeFile(p, text, static_cast<uint32_t>(std::strlen(text)), mode);
}

bool PlatformFileSystem::moduleFileName(const void* addressInModule, PlatformPath& out) {
  Dl_info info;
  if (!::dladdr(addressInModule, &info) || !info.dli_fname || !*info.dli_fname) return false;
  std::string f = info.dli_fname;
  // A relative module name is resolved against the working folder. If realpath fails, the name is
  // kept as given.
  if (f[0] != '/') {
    char* real = ::realpath(f.c_str(), nullptr);
    if (real) {
      f = real;
      std::free(real);
    }
  }
  out.setNative(f.c_str());
  return true;
}

bool PlatformFileSystem::systemDirectory(PlatformPath& out) { return setOut(out, "/etc"); }

bool PlatformFileSystem::homeFolder(PlatformPath& out) {
  const char* home = std::getenv("HOME");
  // An unset HOME yields an empty path and false.
  return setOut(out, home ? home : "");
}

bool PlatformFileSystem::readRegistryString(int root, const char* keyPath, const char* valueName, PlatformPath& out) {
  auto* store = platform::registry::defaultStore();
  std::string v;
  // A null valueName reads the key's default value, passed as the empty name.
  if (!store || !keyPath || !store->readString(root, keyPath, valueName ? valueName : "", v)) return false;
  out.setUtf8(v.c_str());
  return true;
}

bool PlatformFileSystem::readRegistryDword(int root, const char* keyPath, const char* valueName, uint32_t& out) {
  auto* store = platform::registry::defaultStore();
  return store && keyPath && store->readDword(root, keyPath, valueName ? valueName : "", out);
}

bool PlatformFileSystem::loadErrorDialogSize(uint32_t& width, uint32_t& height) {
  auto* store = platform::registry::defaultStore();
  if (!store) return false;
  // The key is created first so a missing key reads as missing values rather than failing to open.
  store->createKey(platform::registry::kCurrentUser, kErrorDialogKey);
  uint32_t w, h;
  // Both values must be present; width and height are changed only when both read.
  if (!store->readDword(platform::registry::kCurrentUser, kErrorDialogKey, "Exception Dialog Width", w) ||
      !store->readDword(platform::registry::kCurrentUser, kErrorDialogKey, "Exception Dialog Height", h))
    return false;
  width = w;
  height = h;
  return true;
}

bool PlatformFileSystem::saveErrorDialogSize(uint32_t width, uint32_t height) {
  auto* store = platform::registry::defaultStore();
  return store && store->writeDword(platform::registry::kCurrentUser, kErrorDialogKey, "Exception Dialog Width", width) &&
         store->writeDword(platform::registry::kCurrentUser, kErrorDialogKey, "Exception Dialog Height", height);
}

bool PlatformFileSystem::launchProgram(const PlatformPath& path, int waitMilliseconds) {
  std::string p = str(path);
  struct stat st;
  // Spawning reports a missing program only through the child on some
  // systems; refuse what cannot be run before starting.
  if (!statPath(p, st) || !S_ISREG(st.st_mode) || ::access(p.c_str(), X_OK) != 0) return false;
  PlatformPath folder = path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child starts in the program's own folder. The chdir action is a glibc extension.
  if (folder.splitLast(nullptr) && !folder.isEmpty())
    posix_spawn_file_actions_addchdir_np(&actions, folder.native());
  // The program receives only its own path as argv[0].
  char* argv[] = {const_cast<char*>(p.c_str()), nullptr};
  pid_t pid;
  int rc = ::posix_spawn(&pid, p.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // There is no "idle for input" state to wait for here; the wait bounds how
  // long a program that exits at once is given to be reaped.
  for (int waited = 0; waited < waitMilliseconds; waited += 10) {
    if (::waitpid(pid, nullptr, WNOHANG) != 0) break;
    ::usleep(10000);
  }
  return true;
}

bool PlatformFileSystem::markDownloadedFile(const PlatformPath& localPath, const char* source) {
  // Downloaded files carry their source in the freedesktop extended attribute.
  std::string p = str(localPath);
  if (p.empty() || !source) return false;
  // The value is stored without a terminating zero. Flags of 0 create or replace the attribute.
  return ::setxattr(p.c_str(), "user.xdg.origin.url", source, std::strlen(source), 0) == 0;
}
