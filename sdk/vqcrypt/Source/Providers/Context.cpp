// The services context: provider selection, named sessions and the stack of
// active verification sessions.
#include <strings.h>

#include <algorithm>
#include <vector>

#include "vqpki/Context.h"
#include "vqpki/PrefContext.h"

namespace VQPKI {

namespace {
// File tag and location passed to throwUnless when the session limit is exceeded.
const char kFile[] = "Context";
constexpr int kLineTooManySessions = 335;
// Used when "MaxVerifySession" is absent from the "Verify" section.
constexpr int32_t kDefaultMaxVerifySession = 15;

bool sameIDNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Fills `out` from the registry list [begin, end) as the configuration entry
// `name` says (a cabinet of provider IDs, or a mode), with `defaultMode` when
// the entry is absent.
template <class T>
void select(const VQUtil::CCab& config, const char* name, int32_t defaultMode, VQUtil::CIterator<T> it,
            const VQUtil::CIterator<T>& end, VQUtil::CPtrList<T>& out) {
    // In cabinet form the output follows registry order, not the configured order; IDs match
    // case-insensitively, unmatched IDs are ignored, and the break adds each registry entry at
    // most once.
    if (config.has(name) && config.kind(name) == VQUtil::CCab::Cabinet) {
        VQUtil::CCab ids = config.getCab(name);
        for (; it != end; ++it) {
            for (auto k = ids.begin(), ke = ids.end(); k != ke; ++k) {
                if (sameIDNoCase(it->getID(), k->first.str().c_str())) {
                    out.push_back(&*it);
                    break;
                }
            }
        }
        return;
    }
    // Mode 1 takes the first registered provider only, mode 2 takes all of them, any other value
    // takes none.
    int32_t mode = config.has(name) ? config.getInt(name) : defaultMode;
    if (mode == 1) {
        if (it != end) out.push_back(&*it);
    } else if (mode == 2) {
        for (; it != end; ++it) out.push_back(&*it);
    }
}

bool idLessNoCase(ICredProvider* a, ICredProvider* b) { return strcasecmp(a->getID(), b->getID()) < 0; }

}  // namespace

Context::Context() : Context(VQUtil::CCab()) {}

Context::Context(const VQUtil::CCab& configuration) : PImpl<ContextImpl>(new ContextImpl()) {
    selectProviders(configuration);
}

Context::~Context() {
    // Copied first: a provider may change the list while it detaches.
    const auto& list = impl().lists.credProviders;
    std::vector<ICredProvider*> creds(list.begin(), list.end());
    for (ICredProvider* p : creds) p->detachContext(this);
}

void Context::selectProviders(const VQUtil::CCab& config) {
    // A snapshot of the old credential providers is taken before clearing, so the difference below
    // can be computed.
    std::vector<ICredProvider*> oldCreds(impl().lists.credProviders.begin(), impl().lists.credProviders.end());
    ProviderLists& c = impl().lists;
    c.clear();

    using R = ProviderRegistry;
    // Defaults: one graph builder and one public-key provider, every provider of the other kinds.
    select(config, "CertGraphBuilder", 1, R::graphBuildersBegin(), R::graphBuildersEnd(), c.graphBuilders);
    select(config, "RevocationChecker", 2, R::revocationCheckersBegin(), R::revocationCheckersEnd(),
           c.revocationCheckers);
    select(config, "PublicKeyOperations", 1, R::publicKeyOperationsBegin(), R::publicKeyOperationsEnd(),
           c.publicKeyOperations);
    select(config, "CredProvider", 2, R::credProvidersBegin(), R::credProvidersEnd(), c.credProviders);
    select(config, "DirectoryProvider", 2, R::directoryProvidersBegin(), R::directoryProvidersEnd(),
           c.directoryProviders);
    select(config, "AuthPropProvider", 2, R::authPropProvidersBegin(), R::authPropProvidersEnd(),
           c.authPropProviders);
    select(config, "UnauthPropProvider", 2, R::unauthPropProvidersBegin(), R::unauthPropProvidersEnd(),
           c.unauthPropProviders);
    select(config, "Unknown", 2, R::othersBegin(), R::othersEnd(), c.others);

    // Attach the credential providers that joined, detach those that left.
    std::vector<ICredProvider*> newCreds(c.credProviders.begin(), c.credProviders.end());
    // Both lists are sorted and compared by ID, not pointer: old {A, B} and new {B, C} attach C,
    // detach A, and leave B attached.
    std::stable_sort(oldCreds.begin(), oldCreds.end(), idLessNoCase);
    std::stable_sort(newCreds.begin(), newCreds.end(), idLessNoCase);
    std::vector<ICredProvider*> joined, left;
    std::set_difference(newCreds.begin(), newCreds.end(), oldCreds.begin(), oldCreds.end(), std::back_inserter(joined),
                        idLessNoCase);
    std::set_difference(oldCreds.begin(), oldCreds.end(), newCreds.begin(), newCreds.end(), std::back_inserter(left),
                        idLessNoCase);
    for (ICredProvider* p : joined) p->attachContext(this);
    for (ICredProvider* p : left) p->detachContext(this);
}

IDocVerSession* Context::pushActiveSession(IDocVerSession* session) {
    // The limit is read on every push, so a configuration change applies to the next push.
    int32_t limit = defaultCabGetInt("Verify", "MaxVerifySession", kDefaultMaxVerifySession);
    auto& stack = impl().activeSessions;
    // The check runs before the push: with the default 15, a push succeeds as long as no more than
    // 15 sessions are already stacked.
    VQUtil::throwUnless(!(int64_t(stack.size()) > int64_t(limit)), Err::TooManySessions, kFile,
                        kLineTooManySessions);
    // Returns the session that was active before, or null when this is the first one.
    IDocVerSession* previous = stack.empty() ? nullptr : stack.back();
    stack.push_back(session);
    return previous;
}

IDocVerSession* Context::activeSession() const {
    const auto& stack = impl().activeSessions;
    return stack.empty() ? nullptr : stack.back();
}

IDocVerSession* Context::popActiveSession() {
    auto& stack = impl().activeSessions;
    // Popping an empty stack returns null instead of throwing.
    if (stack.empty()) return nullptr;
    IDocVerSession* top = stack.back();
    stack.pop_back();
    return top;
}

}  // namespace VQPKI
