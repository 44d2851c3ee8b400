// A small owning table of objects under text names.
#pragma once
#include <map>
#include <string>

#include "vqutil/Errors.h"

namespace VQUtil {

class ISession : public VirtualDestructor {
public:
    // Stores `object` under `name`, deleting what was stored there; returns it.
    virtual VirtualDestructor* setSession(const char* name, VirtualDestructor* object) = 0;
    // The stored object, or null.
    virtual VirtualDestructor* getSession(const char* name) const = 0;
    // Deletes the stored object and removes the name; false when absent.
    virtual bool deleteSession(const char* name) = 0;
    // Removes the name without deleting its object, which the caller then owns.
    virtual VirtualDestructor* releaseSession(const char* name) = 0;
};

class MultiSession : public CBase, public ISession {
public:
    MultiSession() = default;
    MultiSession(const MultiSession&) = delete;
    MultiSession& operator=(const MultiSession&) = delete;
    ~MultiSession() override;

    VirtualDestructor* setSession(const char* name, VirtualDestructor* object) override;
    VirtualDestructor* getSession(const char* name) const override;
    bool deleteSession(const char* name) override;
    VirtualDestructor* releaseSession(const char* name) override;

private:
    std::map<std::string, VirtualDestructor*> sessions_;
};

}  // namespace VQUtil
