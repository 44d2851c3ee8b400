// Registry values on Linux: a per-user key/value store in an SQLite file,
// with the registry's model of roots, keys (paths with "\" separators,
// compared without regard to ASCII case), named values and value types.
//
// The store lives in "$XDG_CONFIG_HOME/tessary/registry.sqlite" (or
// "$HOME/.config/tessary/registry.sqlite"); all three roots are kept per user.
// Every access uses bound statement parameters, so key and value names never
// change the SQL that runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace platform::registry {

enum Root : int { kLocalMachine = 0, kCurrentUser = 1, kClassesRoot = 2 };
enum Type : int { kString = 1, kDword = 4, kBinary = 3 };

struct Value {
  int type = 0;
  std::vector<uint8_t> data;
};

class Store {
 public:
  // Opens (creating when missing) the store file; ok() tells whether it worked.
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  bool ok() const { return db_ != nullptr; }
  // True when the key exists (it exists once created or once a value is set in it).
  bool keyExists(int root, const std::string& key);
  bool createKey(int root, const std::string& key);
  bool read(int root, const std::string& key, const std::string& name, Value& out);
  bool write(int root, const std::string& key, const std::string& name, const Value& value);
  bool remove(int root, const std::string& key, const std::string& name);

  // Typed helpers: strings are stored as UTF-8; 32-bit values as 4 bytes, little-endian.
  bool readString(int root, const std::string& key, const std::string& name, std::string& out);
  bool readDword(int root, const std::string& key, const std::string& name, uint32_t& out);
  bool writeString(int root, const std::string& key, const std::string& name, const std::string& value);
  bool writeDword(int root, const std::string& key, const std::string& name, uint32_t value);

 private:
  ::sqlite3* db_ = nullptr;
};

// The per-user store file.
std::string defaultPath();
// The process's store, opened on first use at defaultPath() (or at the path
// given to setDefaultPath before that, which tests use). Null when it cannot
// be opened.
Store* defaultStore();
void setDefaultPath(const std::string& path);

}  // namespace platform::registry
