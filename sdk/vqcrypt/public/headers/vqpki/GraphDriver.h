// The graph driver: builds the certificate graph of a public-key or attribute
// certificate through the context's first graph builder, path-validates every
// chain of a graph, runs the context's revocation checkers over the
// path-valid and trusted chains, and checks signature attributes through the
// property providers.
#pragma once
#include <cstdint>

#include "vqcrypt/COID.h"
#include "vqpki/CertGraph.h"
#include "vqpki/CertSource.h"
#include "vqpki/Context.h"
#include "vqpki/PrefContext.h"
#include "vqpki/Sessions.h"
#include "vqutil/Errors.h"

namespace VQCrypt {
class CCert;
class CAttrCert;
}  // namespace VQCrypt

namespace VQPKI {

namespace Err {
constexpr uint32_t VerificationFailed = 0x30000401;
}

// Raised (or chained beneath another error) when a caller cancels a
// verification; a cancellation ends a revocation check or an attribute check
// instead of being recorded.
class CancelException : public VQUtil::CErr {
public:
    using VQUtil::CErr::CErr;
    void accept(VQUtil::BaseVisitor& v) override;
    void accept(VQUtil::BaseVisitor& v) const override;
    VQUtil::ChainedException* clone() const override;
};

// Sets the flag it points at when it visits a cancellation.
class FindCancelExceptionVisitor : public VQUtil::CBase,
                                   public VQUtil::BaseVisitor,
                                   public VQUtil::Visitor<const VQUtil::ChainedException>,
                                   public VQUtil::Visitor<const CancelException> {
public:
    explicit FindCancelExceptionVisitor(bool* found) : found_(found) {}
    void visit(const VQUtil::ChainedException&) override {}
    void visit(const CancelException&) override { *found_ = true; }

private:
    bool* found_;
};

// Whether the error or one of its causes is a cancellation.
bool containsCancel(const VQUtil::ChainedException& error);

// A new graph (owned by the caller) of exactly one of the two certificates,
// its chains sorted (trusted chains first, then by the number of links from
// the last trusted link to the end) and numbered by "ID". Neither given:
// 0x30000005.
ICertGraph* buildCertGraph(Context& context, const VQCrypt::CCert* cert, const VQCrypt::CAttrCert* attrCert,
                           ICertSource& source);
inline ICertGraph* buildCertGraph(Context& context, const VQCrypt::CCert& cert, ICertSource& source) {
    return buildCertGraph(context, &cert, nullptr, source);
}
inline ICertGraph* buildCertGraph(Context& context, const VQCrypt::CAttrCert& attrCert, ICertSource& source) {
    return buildCertGraph(context, nullptr, &attrCert, source);
}

// Validates every chain of the graph and of its direct subgraphs at `time`
// with the context's first graph builder; without one every chain gets
// trouble flag 1.
void validateGraph(Context& context, const IPrefContext& prefs, ICertGraph& graph, ICertSource& source,
                   const VQUtil::CTime* time);

// Asks the context's revocation checkers (one per priority, ascending) about
// the path-valid and trusted chains of the graph and of its direct
// subgraphs. Returns the graph's own result: 0 as soon as one chain is not
// revoked, else the status of the last chain checked, 2 when none was.
// A checker's error is recorded on the chain; one that holds a cancellation
// ends the check with 0x30000401.
int32_t checkGraphRevocation(Context& context, const IPrefContext& prefs, ICertSource& source, ICertGraph& graph,
                             const VQUtil::CTime* time, VQUtil::CCab& evidence);

// Fills the record of one signature attribute ("ID", "Value", "Status" 2,
// "VerifierPresent") and lets the first property provider of that attribute
// type verify it. Returns the record's status.
int32_t verifySignatureAttribute(Context& context, const IPrefContext& prefs, ICertGraph& graph,
                                 ICertSource& source, bool authenticated, const VQCrypt::COID& type,
                                 const VQUtil::CMemBlob& value, CPropAttributes& record);

// The time of the session's first time-stamp token record, when that record
// verified (status 0) and carries a "Time".
bool findTimestampTime(IDocVerSession& session, VQUtil::CTime& time);

}  // namespace VQPKI
