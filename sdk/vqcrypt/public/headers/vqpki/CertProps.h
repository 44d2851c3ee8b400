// The vocabulary of the property cabinets of graphs, chains, links and
// signature-attribute records: readers and writers of every key, the chain
// filters, the graph's revocation summary and verdict, the effective public
// key of a chain and the description of a certificate in log lines.
#pragma once
#include <cstdint>
#include <string>

#include "vqpki/CertGraph.h"
#include "vqpki/Sessions.h"
#include "vqutil/Cab.h"
#include "vqutil/Errors.h"
#include "vqutil/Text.h"
#include "vqutil/Time.h"

namespace VQCrypt {
class CCert;
}

namespace VQUtil {

// An error kept in a cabinet: the clone of a caught exception as a CErr (null
// when the clone is not one).
template <>
class CCab::CustomCabEntry<CErr> : public CBase, public ICustomCabEntry {
public:
    explicit CustomCabEntry(const ChainedException& error);
    ~CustomCabEntry() override { delete error_; }
    CustomCabEntry(const CustomCabEntry&) = delete;
    CustomCabEntry& operator=(const CustomCabEntry&) = delete;
    ICustomCabEntry* clone() const override;
    void* get() const override { return error_; }
    void* release() override {
        CErr* e = error_;
        error_ = nullptr;
        return e;
    }

private:
    CustomCabEntry() = default;
    CErr* error_ = nullptr;
};

}  // namespace VQUtil

namespace VQPKI {

namespace Err {
constexpr uint32_t BadArgument = 0x30000005;
}

// Trouble flags: why a chain or link is not path-valid.
namespace Trouble {
constexpr int32_t Exception = 0x1;
constexpr int32_t Reserved2 = 0x2;
constexpr int32_t Signature = 0x4;
constexpr int32_t Validity = 0x8;
constexpr int32_t IssuerName = 0x10;
constexpr int32_t BasicConstraints = 0x20;
constexpr int32_t PathLength = 0x40;
constexpr int32_t KeyUsage = 0x80;
constexpr int32_t CriticalExtension = 0x100;
constexpr int32_t Policy = 0x200;
constexpr int32_t NameConstraints = 0x800;
constexpr int32_t NameConstraintForm = 0x1000;
constexpr int32_t PolicyAlgorithm = 0x10000;
}  // namespace Trouble

// Revocation status of a link or chain.
namespace RevStatus {
constexpr int32_t NotRevoked = 0;
constexpr int32_t Revoked = 1;
constexpr int32_t Unknown = 2;
constexpr int32_t Trouble = 3;
}  // namespace RevStatus

int32_t getIntOr(const VQUtil::CCab& cab, const char* key, int32_t def);

int32_t getChainTroubleFlags(ICertChain& chain);
int32_t getLinkTroubleFlags(IChainLink& link);
void setChainTroubleFlags(ICertChain& chain, int32_t flags);
void setLinkTroubleFlags(IChainLink& link, int32_t flags);
int32_t getLinkTrustFlags(IChainLink& link);
void setLinkTrustFlags(IChainLink& link, int32_t flags);
void setChainID(ICertChain& chain, int32_t id);

// The nested "RevStatus" record in place, created holding "Status" 2 when
// absent.
VQUtil::CCab revocationRecord(VQUtil::CCab& cab);
int32_t getRevStatus(const VQUtil::CCab& cab);
int32_t getChainRevStatus(ICertChain& chain);
int32_t getLinkRevStatus(IChainLink& link);
void setChainRevStatus(ICertChain& chain, int32_t status);
void setLinkRevStatus(IChainLink& link, int32_t status);
// Sets the status to 3 and appends the error to the record's "Errors".
void addChainRevocationError(ICertChain& chain, const VQUtil::ChainedException& error);
void addLinkRevocationError(IChainLink& link, const VQUtil::ChainedException& error);
void clearRevocationErrors(VQUtil::CCab& cab);
void clearLinkRevocationErrors(IChainLink& link);
void setLinkRevocationReason(IChainLink& link, int32_t reason);
void setLinkSource(IChainLink& link, int32_t source);
void setLinkRevocationTime(IChainLink& link, const VQUtil::CTime& time);
void setLinkValidFrom(IChainLink& link, const VQUtil::CTime& time);
void setLinkValidTo(IChainLink& link, const VQUtil::CTime& time);
void setLinkProtocolID(IChainLink& link, const std::string& id);
void setLinkIFaceID(IChainLink& link, const std::string& id);
void setLinkSigner(IChainLink& link, const VQUtil::CText& name);
void setLinkValidityModel(IChainLink& link, int32_t model);
void setLinkVerificationTime(IChainLink& link, const VQUtil::CTime& time);
// Appends the DER to the nested "Certs" list of the evidence cabinet.
void addEvidenceCert(VQUtil::CCab& evidence, const VQUtil::CMemBlob& der);

// Time and name values as the cabinets keep them.
VQUtil::CMemBlob timeBlob(const VQUtil::CTime& time);
VQUtil::CMemBlob nameTextBlob(const VQUtil::CText& name);

// Signature-attribute records.
std::string getAttributeID(IPropAttributes& record);
void setAttributeID(IPropAttributes& record, const std::string& id);
void setAttributeValue(IPropAttributes& record, const VQUtil::CMemBlob& value);
int32_t getAttributeStatus(IPropAttributes& record);
void setAttributeStatus(IPropAttributes& record, int32_t status);
void setVerifierPresent(IPropAttributes& record, bool present);
void addAttributeError(IPropAttributes& record, const VQUtil::ChainedException& error);

// The last link, in link order, whose trust flags are not 0; endLinks when
// there is none.
LinkIterator lastTrustedLink(ICertChain& chain);
LinkIterator lastTrustedLink(const ChainIterator& chain);

struct iPathValidChains {
    bool operator()(ICertChain& chain) const;
};
struct iPathValidAndTrustedChains {
    bool operator()(ICertChain& chain) const;
};
struct iPathValidTrustedAndUnRevokedChains {
    bool operator()(ICertChain& chain) const;
};
struct iPathValidTrustedAndRevokedChains {
    bool operator()(ICertChain& chain) const;
};

}  // namespace VQPKI

namespace VQUtil {

// The chains of a graph that a predicate accepts.
template <class T, class Pred>
class CIterator_if : public CBase, public IIterator<T> {
public:
    CIterator_if(const CIterator<T>& current, const CIterator<T>& end) : current_(current), end_(end) { skip(); }
    CIterator_if(const CIterator_if& o) : CBase(), IIterator<T>(), current_(o.current_), end_(o.end_) {}

    IIterator<T>* clone() const override { return new CIterator_if(*this); }
    T& get() const override { return *current_; }
    bool equals(const IIterator<T>& other) const override {
        auto* o = dynamic_cast<const CIterator_if*>(&other);
        return o && o->current_ == current_;
    }
    IIterator<T>& increment() override {
        ++current_;
        skip();
        return *this;
    }

    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    CIterator_if& operator++() {
        increment();
        return *this;
    }
    bool operator==(const CIterator_if& o) const { return current_ == o.current_; }
    bool operator!=(const CIterator_if& o) const { return !(*this == o); }
    bool atEnd() const { return current_ == end_; }
    const CIterator<T>& current() const { return current_; }

private:
    void skip() {
        while (current_ != end_ && !Pred()(*current_)) ++current_;
    }
    CIterator<T> current_;
    CIterator<T> end_;
};

}  // namespace VQUtil

namespace VQPKI {

template <class Pred>
using ChainFilter = VQUtil::CIterator_if<ICertChain, Pred>;

template <class Pred>
ChainFilter<Pred> filteredChainsBegin(ICertGraph& graph, Pred = Pred()) {
    return ChainFilter<Pred>(graph.beginChains(), graph.endChains());
}
template <class Pred>
ChainFilter<Pred> filteredChainsEnd(ICertGraph& graph, Pred = Pred()) {
    return ChainFilter<Pred>(graph.endChains(), graph.endChains());
}
template <class Pred>
ChainIterator unfilteredChain(const ChainFilter<Pred>& filter) {
    return filter.current();
}

// 1 when a link of [first, end) is revoked, else 3 when one has errors, else
// 2 when one is not known to be unrevoked, else 0.
int32_t combinedLinkRevStatus(LinkIterator first, const LinkIterator& end);
int32_t graphRevocationSummary(ICertGraph& graph);
// The chain status 0..3 of the graph under the revocation requirement level,
// and the chain it rests on (endChains when none).
int32_t graphVerdict(ICertGraph& graph, int32_t level, ChainIterator& best);

// SubjectPublicKeyInfo of the last link of [first, end) with DSA parameters
// inherited down the range.
VQUtil::CMemBlob chainPublicKey(LinkIterator first, const LinkIterator& end);
// "DN: <subject> Serial: <hex serial>", for log lines.
VQUtil::CText describeCertificate(const VQCrypt::CCert& cert);

}  // namespace VQPKI
