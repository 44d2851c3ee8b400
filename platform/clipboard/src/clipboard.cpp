/*
 * Keeps all clipboard state in one process-wide State guarded by a recursive mutex. open() takes
 * that mutex and holds it until close(), so a transaction shuts out other threads, and every read
 * or write first checks isOpen. Text goes to the installed TextBackend, or to the SDL backend when
 * none is installed. Data under registered formats lives only in the in-process map.
 */
#include "platform/clipboard.h"

#include <SDL.h>

#include <cstring>
#include <map>
#include <mutex>

namespace platform::clipboard {
namespace {

class SdlBackend : public TextBackend {
 public:
  bool available() override {
    // SDL video is started once per process; the backend is ready only if that worked and the
    // driver is neither "dummy" nor "offscreen".
    std::call_once(initOnce_, [this] {
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
      const char* driver = SDL_GetCurrentVideoDriver();
      ready_ = driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
    });
    return ready_;
  }
  bool hasText() override { return SDL_HasClipboardText() == SDL_TRUE; }
  bool getText(std::string& utf8) override {
    char* t = SDL_GetClipboardText();
    if (!t) return false;
    utf8 = t;
    SDL_free(t);
    return true;
  }
  bool setText(const std::string& utf8) override { return SDL_SetClipboardText(utf8.c_str()) == 0; }

 private:
  std::once_flag initOnce_;
  bool ready_ = false;
};

struct State {
  std::recursive_mutex mutex;
  TextBackend* backend = nullptr;
  std::map<std::string, uint32_t> names;
  std::map<uint32_t, std::vector<uint8_t>> data;
  bool isOpen = false;
};

State& state() {
  static State s;
  return s;
}

TextBackend& backend() {
  static SdlBackend sdl;
  State& s = state();
  return s.backend ? *s.backend : sdl;
}

}  // namespace

void setTextBackend(TextBackend* b) {
  std::lock_guard<std::recursive_mutex> lock(state().mutex);
  state().backend = b;
  // Switching backends also drops all in-process format data.
  state().data.clear();
}

uint32_t registerFormat(const char* name) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (!name || !*name) return 0;
  auto it = s.names.find(name);
  if (it != s.names.end()) return it->second;
  // Ids follow registration order, so the first new name gets 0xC000 and the second 0xC001; a null
  // or empty name gets 0, which setData rejects.
  uint32_t id = 0xC000 + static_cast<uint32_t>(s.names.size());
  s.names[name] = id;
  return id;
}

bool open() {
  State& s = state();
  s.mutex.lock();
  if (!backend().available()) {
    s.mutex.unlock();
    return false;
  }
  s.isOpen = true;
  return true;  // the lock is held until close()
}

void close() {
  State& s = state();
  // A close() without a successful open() does nothing, so it never unlocks a mutex this thread
  // does not hold.
  if (!s.isOpen) return;
  s.isOpen = false;
  s.mutex.unlock();
}

bool empty() {
  State& s = state();
  if (!s.isOpen) return false;
  s.data.clear();
  return backend().setText("");
}

bool hasText() { return state().isOpen && backend().hasText(); }

bool getText(std::string& utf8) { return state().isOpen && backend().getText(utf8); }

bool setText(const std::string& utf8) { return state().isOpen && backend().setText(utf8); }

bool hasData(uint32_t format) { return state().isOpen && state().data.count(format) > 0; }

bool getData(uint32_t format, std::vector<uint8_t>& out) {
  State& s = state();
  if (!s.isOpen) return false;
  auto it = s.data.find(format);
  if (it == s.data.end()) return false;
  out = it->second;
  return true;
}

bool setData(uint32_t format, const void* data, size_t size) {
  State& s = state();
  // Only ids from 0xC000 up are stored, and a second call for the same format replaces the earlier
  // bytes.
  if (!s.isOpen || format < 0xC000) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  s.data[format].assign(p, p + size);
  return true;
}

}  // namespace platform::clipboard
