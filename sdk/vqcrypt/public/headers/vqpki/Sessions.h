// Verification sessions: the record of one signature verification (what was
// verified, what was found, the outcome numbers), and the property records of
// signature attributes that a session collects.
#pragma once
#include <cstdint>
#include <string>

#include "asn1/SequenceOf.h"
#include "vqcrypt/AlgorithmID.h"
#include "vqpki/PrefContext.h"
#include "vqutil/Cab.h"
#include "vqutil/PImpl.h"
#include "vqutil/Time.h"

namespace VQPKI {

class IPropAttributes;
class ICertGraph;

// The common part of every verification session; each setter stores the given value, and clone
// must return an object of the caller's own concrete class, so a derived session overrides it.
class IBaseSession : public VQUtil::VirtualDestructor {
public:
    // A deep copy of the same class.
    virtual IBaseSession* clone() const = 0;
    // Fixed when the session is constructed (the string given to CBaseSession) and never changed
    // through this interface.
    virtual const std::string& getType() const = 0;
    // Unset until setSignatureType is called; the stored default is -1.
    virtual int32_t getSignatureType() const = 0;
    virtual void setSignatureType(int32_t type) = 0;
    virtual VQUtil::IDataSource* getDataSource() const = 0;
    // The source is not owned; it must outlive its use through the session.
    virtual void setDataSource(VQUtil::IDataSource* source) = 0;
    // Computed from the data source with the digest algorithm on first demand.
    virtual const VQUtil::CMemBlob& getDocumentDigest() = 0;
    virtual void setDocumentDigest(const VQUtil::CMemBlob& digest) = 0;
    virtual VQCrypt::CAlgorithmID getDigestAlgorithm() const = 0;
    virtual void setDigestAlgorithm(const VQCrypt::CAlgorithmID& algorithm) = 0;
    virtual const VQUtil::CMemBlob& getSignerCertificate() const = 0;
    virtual void setSignerCertificate(const VQUtil::CMemBlob& cert) = 0;
    // The held graph (the session keeps ownership), or null.
    virtual ICertGraph* getGraph() const = 0;
    // Keeps a clone of the graph.
    virtual void setGraph(const ICertGraph& graph) = 0;
    virtual const VQUtil::CMemBlob& getSignature() const = 0;
    virtual void setSignature(const VQUtil::CMemBlob& signature) = 0;
    virtual const CPrefContext& getPreferences() const = 0;
    virtual void setPreferences(const IPrefContext& prefs) = 0;
};

// Inherits IBaseSession virtually, so CDocVerSession, which also reaches IBaseSession through
// CBaseSession, holds a single IBaseSession subobject.
class IDocVerSession : public virtual IBaseSession {
public:
    // A new copy of the verification time; the caller deletes it.
    virtual VQUtil::CTime* getTime() const = 0;
    virtual void setTime(const VQUtil::CTime& time, bool fromTimestamp) = 0;
    virtual bool isTimeFromTimestamp() const = 0;
    // The three outcome numbers start at 2 in CDocVerSessionImpl, the same value
    // verifySignatureAttribute first writes as a record's "Status"; findTimestampTime treats 0 as
    // verified.
    virtual int32_t getSignatureResult() const = 0;
    virtual void setSignatureResult(int32_t result) = 0;
    virtual int32_t getChainStatus() const = 0;
    virtual void setChainStatus(int32_t status) = 0;
    virtual int32_t getResult() const = 0;
    virtual void setResult(int32_t result) = 0;
    // Iterates records the session owns; a caller's record is cloned on add, so the caller keeps
    // its own.
    virtual VQUtil::CIterator<IPropAttributes> authenticatedRecordsBegin() = 0;
    virtual VQUtil::CIterator<IPropAttributes> authenticatedRecordsEnd() = 0;
    // Appends a clone of the record.
    virtual void addAuthenticatedRecord(const IPropAttributes& record) = 0;
    virtual VQUtil::CIterator<IPropAttributes> unauthenticatedRecordsBegin() = 0;
    virtual VQUtil::CIterator<IPropAttributes> unauthenticatedRecordsEnd() = 0;
    virtual void addUnauthenticatedRecord(const IPropAttributes& record) = 0;
    // Sub-sessions are owned by this session and are destroyed with it.
    virtual VQUtil::CIterator<IDocVerSession> subSessionsBegin() = 0;
    virtual VQUtil::CIterator<IDocVerSession> subSessionsEnd() = 0;
    // Takes ownership of the session.
    virtual void addSubSession(IDocVerSession* session) = 0;
};

// A session opened by a revocation checker; its type lets the checker
// recognise it.
class IRevocationVerSession : public virtual IDocVerSession {};

// A session opened by a signature-attribute provider.
class ISigPropVerSession : public virtual IDocVerSession {};

// The property record of one signature attribute: a cabinet of findings and
// the sessions of the provider that examined it.
class IPropAttributes : public VQUtil::VirtualDestructor {
public:
    virtual IPropAttributes* clone() const = 0;
    virtual VQUtil::CCab& properties() = 0;
    virtual VQUtil::CIterator<ISigPropVerSession> beginSessions() = 0;
    virtual VQUtil::CIterator<ISigPropVerSession> endSessions() = 0;
    // Takes ownership of the session.
    virtual void addSession(ISigPropVerSession* session) = 0;
};

// One copy function for each element type held by the owning pointer lists in CDocVerSessionImpl
// and CPropAttributesImpl.
IPropAttributes* ptrListCopy(const IPropAttributes& record);
IDocVerSession* ptrListCopy(const IDocVerSession& session);
ISigPropVerSession* ptrListCopy(const ISigPropVerSession& session);

// State behind CBaseSession. The copy constructor and destructor are declared rather than
// defaulted, because graph is the clone the session owns (see setGraph). Assignment is deleted.
struct CBaseSessionImpl : VQUtil::CBase {
    explicit CBaseSessionImpl(const std::string& type) : type(type) {}
    CBaseSessionImpl(const CBaseSessionImpl& other);
    CBaseSessionImpl& operator=(const CBaseSessionImpl&) = delete;
    ~CBaseSessionImpl();

    std::string type;
    // -1 marks a signature type that has not been set.
    int32_t signatureType = -1;
    VQUtil::CMemBlob signature{uint32_t(0), uint32_t(64)};
    VQCrypt::CAlgorithmID digestAlgorithm;
    VQUtil::CMemBlob documentDigest;
    // Borrowed, never deleted by the session; it must outlive every use through the session.
    VQUtil::IDataSource* dataSource = nullptr;
    VQUtil::CMemBlob signerCertificate;
    // Owned clone, or null before setGraph is called.
    ICertGraph* graph = nullptr;
    // A value handle that holds its own clone of the context it is built from.
    CPrefContext preferences;
};

// State behind CDocVerSession. The defaulted copy constructor copies each member, so the owning
// lists determine how records and sub-sessions are duplicated.
struct CDocVerSessionImpl : VQUtil::CBase {
    CDocVerSessionImpl() = default;
    CDocVerSessionImpl(const CDocVerSessionImpl& other) = default;
    CDocVerSessionImpl& operator=(const CDocVerSessionImpl&) = delete;

    VQUtil::CTime time;
    // Records the flag passed to setTime together with the time.
    bool timeFromTimestamp = false;
    int32_t signatureResult = 2;
    int32_t chainStatus = 2;
    int32_t result = 2;
    // Constructed with true: these lists own their elements, whereas the registry lists built with
    // false own nothing.
    VQUtil::CPtrList<IPropAttributes> authenticatedRecords{true};
    VQUtil::CPtrList<IPropAttributes> unauthenticatedRecords{true};
    VQUtil::CPtrList<IDocVerSession> subSessions{true};
};

// Holds no state; CRevocationVerSession adds only its class, which lets a revocation checker
// recognise its own sessions.
struct CRevocationVerSessionImpl : VQUtil::CBase {};

// Keeps its fields in a CBaseSessionImpl behind PImpl. Derived classes add further PImpl bases, so
// every accessor goes through base(), which names the PImpl<CBaseSessionImpl> base explicitly to
// avoid ambiguity.
class CBaseSession : public VQUtil::CBase,
                     public virtual IBaseSession,
                     public VQUtil::PImpl<CBaseSessionImpl> {
public:
    explicit CBaseSession(const std::string& type);
    CBaseSession(const CBaseSession& other);
    CBaseSession& operator=(const CBaseSession&) = delete;

    IBaseSession* clone() const override;
    const std::string& getType() const override { return base().type; }
    int32_t getSignatureType() const override { return base().signatureType; }
    void setSignatureType(int32_t type) override { base().signatureType = type; }
    VQUtil::IDataSource* getDataSource() const override { return base().dataSource; }
    void setDataSource(VQUtil::IDataSource* source) override { base().dataSource = source; }
    const VQUtil::CMemBlob& getDocumentDigest() override;
    void setDocumentDigest(const VQUtil::CMemBlob& digest) override { base().documentDigest = digest; }
    VQCrypt::CAlgorithmID getDigestAlgorithm() const override { return base().digestAlgorithm; }
    void setDigestAlgorithm(const VQCrypt::CAlgorithmID& algorithm) override { base().digestAlgorithm = algorithm; }
    const VQUtil::CMemBlob& getSignerCertificate() const override { return base().signerCertificate; }
    void setSignerCertificate(const VQUtil::CMemBlob& cert) override { base().signerCertificate = cert; }
    ICertGraph* getGraph() const override { return base().graph; }
    void setGraph(const ICertGraph& graph) override;
    const VQUtil::CMemBlob& getSignature() const override { return base().signature; }
    void setSignature(const VQUtil::CMemBlob& signature) override { base().signature = signature; }
    const CPrefContext& getPreferences() const override { return base().preferences; }
    void setPreferences(const IPrefContext& prefs) override;

    // Exchanges only the CBaseSessionImpl state. Derived swap functions take their own class as
    // the parameter, so they overload this one rather than override it.
    virtual void swap(CBaseSession& other) noexcept { PImpl<CBaseSessionImpl>::swapImpl(other); }

private:
    // Qualified with PImpl<CBaseSessionImpl> because a derived class such as CDocVerSession
    // inherits another PImpl whose impl() would otherwise be ambiguous.
    const CBaseSessionImpl& base() const { return PImpl<CBaseSessionImpl>::impl(); }
    CBaseSessionImpl& base() { return PImpl<CBaseSessionImpl>::impl(); }
};

// Combines CBaseSession's state with a second impl holding the time, outcome numbers, records and
// sub-sessions; doc() reaches that second impl the same way base() reaches the first.
class CDocVerSession : public virtual IDocVerSession,
                       public CBaseSession,
                       public VQUtil::PImpl<CDocVerSessionImpl> {
public:
    explicit CDocVerSession(const std::string& type);
    CDocVerSession(const CDocVerSession& other);

    // Overrides CBaseSession::clone so that cloning through IBaseSession yields a CDocVerSession
    // with both impls copied.
    IBaseSession* clone() const override;
    VQUtil::CTime* getTime() const override;
    void setTime(const VQUtil::CTime& time, bool fromTimestamp) override;
    bool isTimeFromTimestamp() const override { return doc().timeFromTimestamp; }
    int32_t getSignatureResult() const override { return doc().signatureResult; }
    void setSignatureResult(int32_t result) override { doc().signatureResult = result; }
    int32_t getChainStatus() const override { return doc().chainStatus; }
    void setChainStatus(int32_t status) override { doc().chainStatus = status; }
    int32_t getResult() const override { return doc().result; }
    void setResult(int32_t result) override { doc().result = result; }
    VQUtil::CIterator<IPropAttributes> authenticatedRecordsBegin() override;
    VQUtil::CIterator<IPropAttributes> authenticatedRecordsEnd() override;
    // Stores a clone of the record in the owning authenticated list, so later changes to the
    // caller's record are not seen here.
    void addAuthenticatedRecord(const IPropAttributes& record) override;
    VQUtil::CIterator<IPropAttributes> unauthenticatedRecordsBegin() override;
    VQUtil::CIterator<IPropAttributes> unauthenticatedRecordsEnd() override;
    void addUnauthenticatedRecord(const IPropAttributes& record) override;
    VQUtil::CIterator<IDocVerSession> subSessionsBegin() override;
    VQUtil::CIterator<IDocVerSession> subSessionsEnd() override;
    // The pointer passes into the owning list; the caller must not delete it afterwards.
    void addSubSession(IDocVerSession* session) override;

    // Exchanges the document state; the base state is exchanged through CBaseSession::swap.
    virtual void swap(CDocVerSession& other) noexcept;

private:
    const CDocVerSessionImpl& doc() const { return PImpl<CDocVerSessionImpl>::impl(); }
    CDocVerSessionImpl& doc() { return PImpl<CDocVerSessionImpl>::impl(); }
};

// A CDocVerSession whose concrete class marks it as opened by a revocation checker; its impl is
// empty.
class CRevocationVerSession : public virtual IRevocationVerSession,
                              public CDocVerSession,
                              public VQUtil::PImpl<CRevocationVerSessionImpl> {
public:
    explicit CRevocationVerSession(const std::string& type);
    CRevocationVerSession(const CRevocationVerSession& other);

    // Overridden so that a clone stays a CRevocationVerSession.
    IBaseSession* clone() const override;
    virtual void swap(CRevocationVerSession& other) noexcept;
};

// State behind CPropAttributes: the findings cabinet and the owned provider sessions.
struct CPropAttributesImpl : VQUtil::CBase {
    VQUtil::CCab properties;
    // Owning list, so the provider sessions added to a record are destroyed with it.
    VQUtil::CPtrList<ISigPropVerSession> sessions{true};
};

// Concrete property record. verifySignatureAttribute fills its cabinet, and a provider adds its
// sessions; copies are made only through the copy constructor, since assignment is deleted.
class CPropAttributes : public VQUtil::CBase,
                        public IPropAttributes,
                        public VQUtil::PImpl<CPropAttributesImpl> {
public:
    CPropAttributes();
    CPropAttributes(const CPropAttributes& other);
    CPropAttributes& operator=(const CPropAttributes&) = delete;

    // Copies through the copy constructor, so the new record has its own cabinet and its own
    // sessions.
    IPropAttributes* clone() const override { return new CPropAttributes(*this); }
    VQUtil::CCab& properties() override { return impl().properties; }
    VQUtil::CIterator<ISigPropVerSession> beginSessions() override;
    VQUtil::CIterator<ISigPropVerSession> endSessions() override;
    // Takes ownership of the session; it is released with the record.
    void addSession(ISigPropVerSession* session) override;
    // Exchanges the whole record state with another record, findings and sessions included.
    virtual void swap(CPropAttributes& other) noexcept { swapImpl(other); }
};

}  // namespace VQPKI
