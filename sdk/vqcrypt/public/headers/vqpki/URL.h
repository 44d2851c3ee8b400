// Location texts split into scheme, user information, host, port, path,
// query and fragment. Parsing only splits and percent-decodes; it performs no
// I/O and resolves no names.
#pragma once
#include <cstdint>
#include <string>

#include "vqutil/BaseEncoding.h"
#include "vqutil/PImpl.h"

namespace VQPKI {

namespace Err {
constexpr uint32_t URLParse = 0x30000320;
constexpr uint32_t NoTransport = 0x30000182;
}

class Context;

enum URLSchemeType : int32_t {
    kSchemeOther = 0,
    kSchemeNone = 1,
    kSchemeFile = 2,
    kSchemeFTP = 3,
    kSchemeFTPS = 4,
    kSchemeHTTP = 5,
    kSchemeHTTPS = 6,
    kSchemeLDAP = 7,
    kSchemeLDAPS = 8,
};

struct URLImpl : VQUtil::CBase {
    std::string source;
    int32_t schemeType = kSchemeNone;
    std::string scheme;
    std::string user;
    std::string password;
    std::string host;
    int32_t port = 0;
    std::string path;
    std::string query;
    std::string fragment;
    std::string extra;
};

class URL : public VQUtil::CBase, public VQUtil::PImpl<URLImpl> {
public:
    // Parses at once; raises 0x30000320 for a malformed text.
    explicit URL(const std::string& text);
    virtual ~URL() = default;

    virtual void swap(URL& other) noexcept { swapImpl(other); }
    virtual void setCredentials(const char* user, const char* password);
    virtual void setExtra(const char* extra);
    virtual std::string getURL() const { return impl().source; }
    virtual int32_t getSchemeType() const { return impl().schemeType; }
    virtual std::string getScheme() const { return impl().scheme; }
    virtual std::string getUser() const { return impl().user; }
    virtual std::string getPassword() const { return impl().password; }
    virtual std::string getExtra() const { return impl().extra; }
    virtual std::string getHost() const { return impl().host; }
    virtual int32_t getPort() const { return impl().port; }
    virtual std::string getPath() const { return impl().path; }
    virtual std::string getQuery() const { return impl().query; }
    virtual std::string getFragment() const { return impl().fragment; }
};

// Retrieval of data from a location, for one purpose (such as "CRL").
class ITransport : public VQUtil::VirtualDestructor {
public:
    // Puts every received blob, in order, into the sink, which it deletes
    // before returning; failures raise an SDK error.
    virtual void retrieve(Context& context, const URL& url, const VQUtil::CMemBlob& request,
                          VQUtil::IOutputIterator<VQUtil::CMemBlob>* sink) = 0;
};

// Makes a transport for (scheme, purpose); null when it makes none.
using TransportFactory = ITransport* (*)(const char* scheme, const char* purpose);

// The process-wide transport map, keyed by (scheme, purpose) without regard
// to case. The services create it empty at their start and destroy it at
// their end; nothing in the runtime registers a transport.
void createTransportMap();
void destroyTransportMap();
bool transportMapExists();
// Adds an entry unless one of an equal key exists; the map must exist.
void registerTransport(const char* scheme, const char* purpose, TransportFactory factory);
// The transport of the entry for (scheme, purpose), owned by the caller (null
// when the factory makes none); 0x30000182 when there is no entry.
ITransport* getTransport(const char* scheme, const char* purpose);

}  // namespace VQPKI
