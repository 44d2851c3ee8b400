/*
 * Keeps registry-style values in an SQLite file with two tables: keys records each (root, key)
 * that exists, and vals holds each value's type and bytes under (root, key, name). Every Store
 * method checks the handle and root, prepares one statement through Statement, binds its
 * parameters and steps once. Trailing backslashes are stripped from key text, and SQLite's NOCASE
 * collation makes key and name matches ignore ASCII case. write adds the key row before storing
 * the value, so keyExists also sees keys that only received values. defaultStore opens one
 * process-wide Store lazily under a mutex, and setDefaultPath discards it so the next call reopens
 * at the new path.
 */
#include "platform/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform::registry {
namespace {

// Keys are compared without regard to ASCII case and without a trailing separator.
std::string normalizeKey(const std::string& key) {
  // Only trailing separators are removed here; case is left alone because the NOCASE columns
  // compare keys without regard to ASCII case. For example "Software\App\\" becomes
  // "Software\App".
  std::string k = key;
  while (!k.empty() && k.back() == '\\') k.pop_back();
  return k;
}

// Accepts only 0, 1 and 2, the three Root values. Any other number, such as 7, makes every Store
// method return false before touching the database.
bool validRoot(int root) { return root >= kLocalMachine && root <= kClassesRoot; }

// Owns one prepared statement for the length of a method call. s stays null when preparation
// fails, and each caller checks for that before binding.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  // sqlite3_finalize accepts a null statement, so a failed prepare needs no special case here.
  ~Statement() { sqlite3_finalize(s); }
  // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time. That is what lets callers bind the
  // temporary string returned by normalizeKey.
  void text(int i, const std::string& v) { sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT); }
};

// Creates each directory prefix that ends at a '/'. Starting at index 1 skips the root. For
// "/a/b/r.sqlite" it calls mkdir on "/a" and then "/a/b", each with owner-only mode 0700. A
// directory that already exists is not an error.
bool makeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string dir = path.substr(0, i);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// gMutex guards both gPath and gStore. An empty gPath means defaultPath() is used.
std::mutex gMutex;
std::string gPath;
std::unique_ptr<Store> gStore;

}  // namespace

Store::Store(const std::string& path) {
  // The result is ignored. If a directory could not be made, sqlite3_open_v2 fails instead and
  // ok() reports it.
  makeParents(path);
  sqlite3* db = nullptr;
  // FULLMUTEX serialises use of the connection, so the shared store can be called from several
  // threads.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // The handle must be closed even when opening fails, because sqlite3_open_v2 may still have
    // allocated it.
    sqlite3_close(db);
    return;
  }
  // Restricts the store file to its owner.
  chmod(path.c_str(), 0600);
  // Waits up to 2000 ms for a lock held by another connection before a statement fails as busy.
  sqlite3_busy_timeout(db, 2000);
  // The composite primary keys make (root, key) and (root, key, name) unique under NOCASE. This is
  // what lets createKey's INSERT OR IGNORE and write's INSERT OR REPLACE treat differently cased
  // names as one entry.
  const char* schema =
      "CREATE TABLE IF NOT EXISTS keys(root INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE,"
      " PRIMARY KEY(root, key));"
      "CREATE TABLE IF NOT EXISTS vals(root INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE,"
      " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB,"
      " PRIMARY KEY(root, key, name));";
  // Any failure here leaves db_ null, so ok() is false and every method returns false.
  if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  db_ = db;
}

// sqlite3_close accepts null, so a store that failed to open is destroyed without a check.
Store::~Store() { sqlite3_close(db_); }

bool Store::keyExists(int root, const std::string& key) {
  if (!db_ || !validRoot(root)) return false;
  // Looks only at the keys table. This works because write always creates the key row first.
  Statement st(db_, "SELECT 1 FROM keys WHERE root=?1 AND key=?2");
  if (!st.s) return false;
  sqlite3_bind_int(st.s, 1, root);
  st.text(2, normalizeKey(key));
  return sqlite3_step(st.s) == SQLITE_ROW;
}

bool Store::createKey(int root, const std::string& key) {
  if (!db_ || !validRoot(root)) return false;
  // A key that already exists is ignored rather than reported as an error, so this returns true
  // for duplicates.
  Statement st(db_, "INSERT OR IGNORE INTO keys(root, key) VALUES(?1, ?2)");
  if (!st.s) return false;
  sqlite3_bind_int(st.s, 1, root);
  st.text(2, normalizeKey(key));
  return sqlite3_step(st.s) == SQLITE_DONE;
}

bool Store::read(int root, const std::string& key, const std::string& name, Value& out) {
  if (!db_ || !validRoot(root)) return false;
  // The name is bound as given; NOCASE on the name column makes "name" match "Name".
  Statement st(db_, "SELECT type, data FROM vals WHERE root=?1 AND key=?2 AND name=?3");
  if (!st.s) return false;
  sqlite3_bind_int(st.s, 1, root);
  st.text(2, normalizeKey(key));
  st.text(3, name);
  if (sqlite3_step(st.s) != SQLITE_ROW) return false;
  out.type = sqlite3_column_int(st.s, 0);
  const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(st.s, 1));
  int n = sqlite3_column_bytes(st.s, 1);
  // sqlite3_column_blob returns null for an empty or NULL blob. In that case the range is empty
  // and out.data is cleared.
  out.data.assign(p, p + (p ? n : 0));
  return true;
}

bool Store::write(int root, const std::string& key, const std::string& name, const Value& value) {
  // createKey also checks db_ and the root. If the value insert below then fails, the key row it
  // added stays in place.
  if (!createKey(root, key)) return false;
  // Replaces any value with the same root, key and name regardless of case, along with its type.
  Statement st(db_, "INSERT OR REPLACE INTO vals(root, key, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!st.s) return false;
  sqlite3_bind_int(st.s, 1, root);
  st.text(2, normalizeKey(key));
  st.text(3, name);
  sqlite3_bind_int(st.s, 4, value.type);
  sqlite3_bind_blob(st.s, 5, value.data.data(), static_cast<int>(value.data.size()), SQLITE_TRANSIENT);
  return sqlite3_step(st.s) == SQLITE_DONE;
}

bool Store::remove(int root, const std::string& key, const std::string& name) {
  if (!db_ || !validRoot(root)) return false;
  Statement st(db_, "DELETE FROM vals WHERE root=?1 AND key=?2 AND name=?3");
  if (!st.s) return false;
  sqlite3_bind_int(st.s, 1, root);
  st.text(2, normalizeKey(key));
  st.text(3, name);
  // sqlite3_changes tells a real deletion from a DELETE that matched nothing, so removing an
  // absent value returns false. The key row is kept, so keyExists stays true.
  return sqlite3_step(st.s) == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

bool Store::readString(int root, const std::string& key, const std::string& name, std::string& out) {
  Value v;
  // A value whose stored type is not kString is refused, just as if it were missing.
  if (!read(root, key, name, v) || v.type != kString) return false;
  out.assign(v.data.begin(), v.data.end());
  return true;
}

bool Store::readDword(int root, const std::string& key, const std::string& name, uint32_t& out) {
  Value v;
  // Needs exactly 4 bytes. For 640, the stored bytes 0x80, 0x02, 0, 0 give 0x80 | 0x02<<8 = 640.
  // The top byte is widened to uint32_t before the shift by 24.
  if (!read(root, key, name, v) || v.type != kDword || v.data.size() != 4) return false;
  out = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
  return true;
}

bool Store::writeString(int root, const std::string& key, const std::string& name, const std::string& value) {
  Value v;
  v.type = kString;
  v.data.assign(value.begin(), value.end());
  return write(root, key, name, v);
}

bool Store::writeDword(int root, const std::string& key, const std::string& name, uint32_t value) {
  Value v;
  v.type = kDword;
  // Lowest byte first, the same order readDword reassembles.
  v.data = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
  return write(root, key, name, v);
}

// XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise HOME is used, and "/tmp"
// when HOME is unset or empty. For example HOME=/home/u gives
// "/home/u/.config/tessary/registry.sqlite".
std::string defaultPath() {
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (cfg && cfg[0] == '/') {
    base = cfg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return base + "/tessary/registry.sqlite";
}

// A store that fails to open is dropped rather than cached, so each later call tries to open it
// again.
Store* defaultStore() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gStore) {
    gStore = std::make_unique<Store>(gPath.empty() ? defaultPath() : gPath);
    if (!gStore->ok()) {
      gStore.reset();
      return nullptr;
    }
  }
  return gStore.get();
}

// Destroys the current store, which invalidates every pointer defaultStore returned before. The
// next defaultStore call opens the new path, and an empty path means defaultPath() again.
void setDefaultPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPath = path;
  gStore.reset();
}

}  // namespace platform::registry
