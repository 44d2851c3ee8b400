// Verification sessions and signature-attribute records.
#include <memory>

#include "vqcrypt/Digest.h"
#include "vqpki/CertGraph.h"
#include "vqpki/Sessions.h"

namespace VQPKI {

using VQUtil::CIterator;
using VQUtil::CMemBlob;
using VQUtil::makeIterator;

namespace {
// A clone made through the session's IBaseSession part, as the wanted
// interface (null when the clone is not one).
template <class T>
T* cloneAs(const T& session) {
    // The unique_ptr frees the clone when it is not a T, so a failed cast leaks nothing. release
    // hands ownership to the caller only on success.
    std::unique_ptr<IBaseSession> copy(session.clone());
    T* result = dynamic_cast<T*>(copy.get());
    if (result) copy.release();
    return result;
}
}  // namespace

// Copy hooks for pointer lists: records are cloned directly, while sessions go through cloneAs and
// may yield null.
IPropAttributes* ptrListCopy(const IPropAttributes& record) { return record.clone(); }
IDocVerSession* ptrListCopy(const IDocVerSession& session) { return cloneAs(session); }
ISigPropVerSession* ptrListCopy(const ISigPropVerSession& session) { return cloneAs(session); }

// ---- CBaseSession ----

CBaseSessionImpl::CBaseSessionImpl(const CBaseSessionImpl& other)
    : VQUtil::CBase(),
      type(other.type),
      signatureType(other.signatureType),
      signature(other.signature),
      digestAlgorithm(other.digestAlgorithm),
      documentDigest(other.documentDigest),
      dataSource(other.dataSource),
      signerCertificate(other.signerCertificate),
      graph(other.graph ? other.graph->clone() : nullptr),
      preferences(other.preferences) {}

// The impl owns graph, which its copy constructor deep-clones; the other members are copied
// through their own copy constructors.
CBaseSessionImpl::~CBaseSessionImpl() { delete graph; }

CBaseSession::CBaseSession(const std::string& type) : PImpl<CBaseSessionImpl>(new CBaseSessionImpl(type)) {}

// Copies only the base state; each derived layer copies its own impl.
CBaseSession::CBaseSession(const CBaseSession& other)
    : IBaseSession(), VQUtil::CBase(), PImpl<CBaseSessionImpl>(new CBaseSessionImpl(other.base())) {}

IBaseSession* CBaseSession::clone() const { return new CBaseSession(*this); }

const CMemBlob& CBaseSession::getDocumentDigest() {
    CBaseSessionImpl& b = base();
    // The digest is computed from the data source on first request and cached. With no data
    // source, or once a digest is stored, the stored blob is returned as it is.
    if (b.documentDigest.size() == 0 && b.dataSource) {
        b.documentDigest = VQCrypt::digestSource(b.digestAlgorithm, *b.dataSource);
    }
    return b.documentDigest;
}

// Clones before deleting the old graph. A throwing clone leaves the session unchanged, and passing
// the session's own graph still reads it before it is freed.
void CBaseSession::setGraph(const ICertGraph& graph) {
    ICertGraph* copy = graph.clone();
    delete base().graph;
    base().graph = copy;
}

// CPrefContext clones prefs, so the session's copy is independent of the caller's object.
void CBaseSession::setPreferences(const IPrefContext& prefs) { base().preferences = CPrefContext(prefs); }

// ---- CDocVerSession ----

CDocVerSession::CDocVerSession(const std::string& type)
    : CBaseSession(type), PImpl<CDocVerSessionImpl>(new CDocVerSessionImpl()) {}

CDocVerSession::CDocVerSession(const CDocVerSession& other)
    : IBaseSession(),
      IDocVerSession(),
      CBaseSession(other),
      PImpl<CDocVerSessionImpl>(new CDocVerSessionImpl(other.doc())) {}

IBaseSession* CDocVerSession::clone() const { return new CDocVerSession(*this); }

// Returns a new CTime that the caller must delete.
VQUtil::CTime* CDocVerSession::getTime() const { return new VQUtil::CTime(doc().time); }

void CDocVerSession::setTime(const VQUtil::CTime& time, bool fromTimestamp) {
    doc().time = time;
    doc().timeFromTimestamp = fromTimestamp;
}

CIterator<IPropAttributes> CDocVerSession::authenticatedRecordsBegin() {
    return makeIterator<IPropAttributes>(doc().authenticatedRecords.begin());
}
CIterator<IPropAttributes> CDocVerSession::authenticatedRecordsEnd() {
    return makeIterator<IPropAttributes>(doc().authenticatedRecords.end());
}
// Records are stored as clones, so the caller keeps its own record.
void CDocVerSession::addAuthenticatedRecord(const IPropAttributes& record) {
    doc().authenticatedRecords.push_back(record.clone());
}
CIterator<IPropAttributes> CDocVerSession::unauthenticatedRecordsBegin() {
    return makeIterator<IPropAttributes>(doc().unauthenticatedRecords.begin());
}
CIterator<IPropAttributes> CDocVerSession::unauthenticatedRecordsEnd() {
    return makeIterator<IPropAttributes>(doc().unauthenticatedRecords.end());
}
void CDocVerSession::addUnauthenticatedRecord(const IPropAttributes& record) {
    doc().unauthenticatedRecords.push_back(record.clone());
}
CIterator<IDocVerSession> CDocVerSession::subSessionsBegin() {
    return makeIterator<IDocVerSession>(doc().subSessions.begin());
}
CIterator<IDocVerSession> CDocVerSession::subSessionsEnd() {
    return makeIterator<IDocVerSession>(doc().subSessions.end());
}
// The session pointer is stored as given, not cloned.
void CDocVerSession::addSubSession(IDocVerSession* session) { doc().subSessions.push_back(session); }

// Swaps both the base layer and the document layer, so the two sessions exchange all their state.
void CDocVerSession::swap(CDocVerSession& other) noexcept {
    CBaseSession::swap(other);
    PImpl<CDocVerSessionImpl>::swapImpl(other);
}

// ---- CRevocationVerSession ----

CRevocationVerSession::CRevocationVerSession(const std::string& type)
    : CDocVerSession(type), PImpl<CRevocationVerSessionImpl>(new CRevocationVerSessionImpl()) {}

CRevocationVerSession::CRevocationVerSession(const CRevocationVerSession& other)
    : IBaseSession(),
      IDocVerSession(),
      IRevocationVerSession(),
      CDocVerSession(other),
      PImpl<CRevocationVerSessionImpl>(new CRevocationVerSessionImpl()) {}

IBaseSession* CRevocationVerSession::clone() const { return new CRevocationVerSession(*this); }

void CRevocationVerSession::swap(CRevocationVerSession& other) noexcept {
    CDocVerSession::swap(other);
    PImpl<CRevocationVerSessionImpl>::swapImpl(other);
}

// ---- CPropAttributes ----

CPropAttributes::CPropAttributes() : PImpl<CPropAttributesImpl>(new CPropAttributesImpl()) {}

CPropAttributes::CPropAttributes(const CPropAttributes& other)
    : VQUtil::CBase(), IPropAttributes(), PImpl<CPropAttributesImpl>(new CPropAttributesImpl(other.impl())) {}

CIterator<ISigPropVerSession> CPropAttributes::beginSessions() {
    return makeIterator<ISigPropVerSession>(impl().sessions.begin());
}
CIterator<ISigPropVerSession> CPropAttributes::endSessions() {
    return makeIterator<ISigPropVerSession>(impl().sessions.end());
}
// Stored as given, like addSubSession.
void CPropAttributes::addSession(ISigPropVerSession* session) { impl().sessions.push_back(session); }

}  // namespace VQPKI
