// The services context: the providers one verification uses, its named
// sessions and the stack of active verification sessions.
#pragma once
#include <deque>

#include "vqpki/Providers.h"
#include "vqpki/Sessions.h"
#include "vqutil/MultiSession.h"
#include "vqutil/PImpl.h"

namespace VQUtil {

// Owns one object of class T (or nothing).
template <class T>
class CHolderPtr {
public:
    explicit CHolderPtr(T* p = nullptr) : p_(p) {}
    CHolderPtr(const CHolderPtr&) = delete;
    CHolderPtr& operator=(const CHolderPtr&) = delete;
    ~CHolderPtr() { delete p_; }
    T* get() const { return p_; }
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(T* p = nullptr) {
        if (p != p_) {
            delete p_;
            p_ = p;
        }
    }

private:
    T* p_;
};

}  // namespace VQUtil

namespace VQPKI {

namespace Err {
constexpr uint32_t TooManySessions = 0x03000243;
}

struct ContextImpl : VQUtil::CBase {
    std::deque<IDocVerSession*> activeSessions;
    ProviderLists lists;
};

class Context : public VQUtil::MultiSession, public VQUtil::PImpl<ContextImpl> {
public:
    // Selects every provider kind in its default mode.
    Context();
    // Selects providers as the configuration cabinet says: an entry per kind
    // ("CertGraphBuilder", "RevocationChecker", ...) holding a mode (0 none,
    // 1 the first registered, 2 all) or a cabinet whose keys are provider IDs.
    explicit Context(const VQUtil::CCab& configuration);
    ~Context() override;

#define VQPKI_CONTEXT_LIST(Type, name)                                                                          \
    VQUtil::CIterator<Type> name##Begin() const { return VQUtil::makeIterator<Type>(impl().lists.name.begin()); } \
    VQUtil::CIterator<Type> name##End() const { return VQUtil::makeIterator<Type>(impl().lists.name.end()); }
    VQPKI_CONTEXT_LIST(ICertGraphBuilder, graphBuilders)
    VQPKI_CONTEXT_LIST(IRevocationChecker, revocationCheckers)
    VQPKI_CONTEXT_LIST(ICredProvider, credProviders)
    VQPKI_CONTEXT_LIST(IAuthPropProvider, authPropProviders)
    VQPKI_CONTEXT_LIST(IUnauthPropProvider, unauthPropProviders)
#undef VQPKI_CONTEXT_LIST

    // Pushes the session as the active one and returns the previous top (or
    // null); refused with 0x03000243 when the stack already holds more
    // sessions than the "MaxVerifySession" limit.
    IDocVerSession* pushActiveSession(IDocVerSession* session);
    IDocVerSession* activeSession() const;
    // Null when the stack is empty.
    IDocVerSession* popActiveSession();

private:
    void selectProviders(const VQUtil::CCab& configuration);
};

// Makes a session the context's active one for the life of the holder, and
// owns it.
template <class T>
class CActiveVerSessionHolder : public VQUtil::CHolderPtr<T> {
public:
    CActiveVerSessionHolder(Context& context, T* session) : VQUtil::CHolderPtr<T>(session), context_(context) {
        // A refused push ends the holder, which deletes the session it owns.
        if (session) context.pushActiveSession(session);
    }
    ~CActiveVerSessionHolder() {
        T* held = this->get();
        if (held && dynamic_cast<T*>(context_.activeSession()) == held) context_.popActiveSession();
    }

private:
    Context& context_;
};

}  // namespace VQPKI
