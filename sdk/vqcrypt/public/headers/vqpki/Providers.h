// The provider interfaces of the verification services, the process-wide
// provider registry and the start and end of the services.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>

#include "asn1/SequenceOf.h"
#include "vqcrypt/COID.h"
#include "vqpki/CertGraph.h"
#include "vqutil/Cab.h"
#include "vqutil/Text.h"
#include "vqutil/Time.h"

namespace VQCrypt {
class CCert;
class CAttrCert;
}  // namespace VQCrypt

namespace VQPKI {

class Context;
class ICertSource;
class IPrefContext;
class CPropAttributes;

// Root of every provider.
class IFace : public VQUtil::VirtualDestructor {
public:
    virtual VQUtil::CText getName() const { return VQUtil::CText(); }
    virtual VQUtil::CText getDescription() const { return VQUtil::CText(); }
    // The key of the provider in the registry and the name of its preference
    // section; the string must live as long as the provider.
    virtual const char* getID() const = 0;
    virtual void registerProvider() = 0;
};

class SPI : public IFace {};

class ICertGraphBuilder : public SPI {
public:
    virtual void buildACGraph(Context& context, const VQCrypt::CAttrCert& cert, ICertSource& source,
                              ICertGraph& graph) = 0;
    virtual void buildPKCGraph(Context& context, const VQCrypt::CCert& cert, ICertSource& source,
                               ICertGraph& graph) = 0;
    virtual void validateChain(Context& context, const IPrefContext& prefs, LinkIterator begin, LinkIterator end,
                               ICertSource& source, VQUtil::CCab& chainProperties, VQUtil::CTime time) = 0;
};

class IRevocationChecker : public SPI {
public:
    // Checkers are asked in ascending order of this value.
    virtual uint8_t getPriority() const = 0;
    virtual const char* getProtocolID() const = 0;
    virtual void beginSession(Context& context, VQUtil::CTime time) = 0;
    virtual void endSession(Context& context) = 0;
    virtual void checkChain(Context& context, const IPrefContext& prefs, ICertSource& source, LinkIterator first,
                            LinkIterator end, VQUtil::CCab& evidence) = 0;
};

class ICredProvider : public SPI {
public:
    virtual void attachContext(Context* context) = 0;
    virtual void detachContext(Context* context) = 0;
};

// Providers that verify signature attributes of one type.
class IPropProvider : public SPI {
public:
    virtual VQCrypt::COID getAttributeType() const = 0;
    virtual void verifyProperty(Context& context, const IPrefContext& prefs, ICertGraph& graph, ICertSource& source,
                                const VQUtil::CMemBlob& value, CPropAttributes& record) = 0;
};

class IAuthPropProvider : public IPropProvider {};
class IUnauthPropProvider : public IPropProvider {};
class IPublicKeyOperations : public SPI {};
class IDirectoryProvider : public SPI {};

struct ProviderIDLess {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// One list of providers per interface.
struct ProviderLists {
    VQUtil::CPtrList<ICertGraphBuilder> graphBuilders{false};
    VQUtil::CPtrList<IRevocationChecker> revocationCheckers{false};
    VQUtil::CPtrList<IPublicKeyOperations> publicKeyOperations{false};
    VQUtil::CPtrList<ICredProvider> credProviders{false};
    VQUtil::CPtrList<IDirectoryProvider> directoryProviders{false};
    VQUtil::CPtrList<IAuthPropProvider> authPropProviders{false};
    VQUtil::CPtrList<IUnauthPropProvider> unauthPropProviders{false};
    VQUtil::CPtrList<IFace> others{false};

    void clear() noexcept {
        graphBuilders.clear();
        revocationCheckers.clear();
        publicKeyOperations.clear();
        credProviders.clear();
        directoryProviders.clear();
        authPropProviders.clear();
        unauthPropProviders.clear();
        others.clear();
    }
};

// The process-wide list of registered providers, one list per interface in
// registration order. The registry never owns a provider.
class ProviderRegistry : public VQUtil::CBase {
public:
    static ProviderRegistry& instance();
    static void destroyInstance();
    // Whether the registry exists (for tests and diagnostics).
    static bool exists();

    // Registration under the provider's ID; a second provider of an equal ID
    // (the same object included) is ignored.
    static void addGraphBuilder(ICertGraphBuilder* provider);
    static void addRevocationChecker(IRevocationChecker* provider);

#define VQPKI_REGISTRY_LIST(Type, name)                                                           \
    static VQUtil::CIterator<Type> name##Begin() { return VQUtil::makeIterator<Type>(instance().lists.name.begin()); } \
    static VQUtil::CIterator<Type> name##End() { return VQUtil::makeIterator<Type>(instance().lists.name.end()); }
    VQPKI_REGISTRY_LIST(ICertGraphBuilder, graphBuilders)
    VQPKI_REGISTRY_LIST(IRevocationChecker, revocationCheckers)
    VQPKI_REGISTRY_LIST(IPublicKeyOperations, publicKeyOperations)
    VQPKI_REGISTRY_LIST(ICredProvider, credProviders)
    VQPKI_REGISTRY_LIST(IDirectoryProvider, directoryProviders)
    VQPKI_REGISTRY_LIST(IAuthPropProvider, authPropProviders)
    VQPKI_REGISTRY_LIST(IUnauthPropProvider, unauthPropProviders)
    VQPKI_REGISTRY_LIST(IFace, others)
#undef VQPKI_REGISTRY_LIST

private:
    ProviderRegistry() = default;
    ~ProviderRegistry() = default;
    template <class T>
    static void add(T* provider, VQUtil::CPtrList<T> ProviderLists::*list);

    std::map<const char*, IFace*, ProviderIDLess> byID;
    ProviderLists lists;
};

// Creates the provider registry, the signature factory maps and the transport
// map; the host calls it once before any services context is made.
void initialize();
// Destroys the three registries; providers stay with the host.
void terminate();

}  // namespace VQPKI
