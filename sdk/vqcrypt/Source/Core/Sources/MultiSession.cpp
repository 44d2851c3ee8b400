// The named session table.
#include "vqutil/MultiSession.h"

namespace VQUtil {

namespace {
// A null name and an empty name address the same entry.
std::string nameOf(const char* name) { return name ? name : ""; }
}  // namespace

MultiSession::~MultiSession() {
    // The table owns every stored object.
    for (auto& [name, object] : sessions_) delete object;
}

VirtualDestructor* MultiSession::setSession(const char* name, VirtualDestructor* object) {
    std::string key = nameOf(name);
    auto it = sessions_.find(key);
    if (it != sessions_.end()) {
        VirtualDestructor* old = it->second;
        sessions_.erase(it);
        // Storing the object that is already there keeps it alive.
        if (old != object) delete old;
    }
    try {
        sessions_.emplace(std::move(key), object);
    } catch (...) {
        // The table takes ownership even when storing fails: the object is deleted before the
        // exception propagates.
        delete object;
        throw;
    }
    return object;
}

VirtualDestructor* MultiSession::getSession(const char* name) const {
    auto it = sessions_.find(nameOf(name));
    // Ownership stays with the table; the pointer is valid only until that entry is replaced or
    // deleted.
    return it == sessions_.end() ? nullptr : it->second;
}

bool MultiSession::deleteSession(const char* name) {
    auto it = sessions_.find(nameOf(name));
    if (it == sessions_.end()) return false;
    VirtualDestructor* object = it->second;
    // The entry is erased before its object is deleted, so the table never holds a dangling
    // pointer.
    sessions_.erase(it);
    delete object;
    return true;
}

VirtualDestructor* MultiSession::releaseSession(const char* name) {
    auto it = sessions_.find(nameOf(name));
    if (it == sessions_.end()) return nullptr;
    VirtualDestructor* object = it->second;
    // Unlike deleteSession, this hands the object back to the caller, who must now delete it.
    sessions_.erase(it);
    return object;
}

}  // namespace VQUtil
