// Document verification: whether a signature over some bytes is a good
// signature of a signer whose certificate leads to a trust anchor, is not
// revoked, and whose signature attributes check out.
#pragma once
#include <cstdint>

#include "vqcrypt/Cert.h"
#include "vqcrypt/COID.h"
#include "vqpki/CertSource.h"
#include "vqpki/Context.h"
#include "vqpki/PrefContext.h"

namespace VQPKI {

// Operation codes of the operation requirements (section "VQPKI").
namespace Operation {
constexpr int32_t Sign = 0, Verify = 1, Encrypt = 2, Decrypt = 3;
}

// Called with the context and the session of the verification at the steps
// named by verifyDocument's arguments.
using VerificationCallback = void (*)(Context& context, IDocVerSession& session);

// Verifies `signature` (for type 0 a DER OCTET STRING holding the raw value)
// over `data` with the signer's certificate (or the one the signature
// carries when `signerCertificate` is empty), building and validating the
// signer's certificate graph from `source`. `time` null means now (or a
// verified time-stamp); `evidence` null means the graph's own cabinet.
// Returns 0 good, 1 bad signature or invalid chain, 2 undetermined, 3 as the
// graph verdict gives it under revocation requirement 2.
//
// Errors: SDK failures (malformed certificates, no parser for the type, too
// many active sessions, a cancelled revocation check) are raised as
// VQUtil::ChainedException objects with code 0x30000401 and the failure
// chained beneath; a not-found failure (0x10000014) leaves as the plain
// integer 1. The script VM unwinds with longjmp, so a C++ exception must
// never cross into it: the installer's natives that call this function catch
// every exception (catch (...)) and turn it into a result of their own before
// returning to script.
int32_t verifyDocument(Context& context, const IPrefContext& prefs, int32_t signatureType,
                       const VQUtil::CMemBlob& signature, VQUtil::IDataSource& data,
                       const VQUtil::CMemBlob& signerCertificate, ICertSource& source, const VQUtil::CTime* time,
                       VQUtil::CCab* evidence, VerificationCallback onSignatureVerified,
                       VerificationCallback onPropertiesVerified, VerificationCallback onChainsValidated,
                       VerificationCallback onRevocationChecked);

// The revocation requirement of the operation: the integer
// "<Operation>:ReqRevCheck" of section "VQPKI", by default 2 for Verify and 0
// for the others. 0 skips revocation checking.
int32_t getRevCheckRequirement(int32_t operation, const IPrefContext& prefs);
// Whether signature attributes must verify (Verify: "Verify:ReqSigPropVerification")
// or be retrieved (Sign: "Sign:ReqSigPropRetrieval"); false by default.
bool getSigPropRequirement(int32_t operation, const IPrefContext& prefs);
// Writes the requirement into a preference cabinet as "VQPKI" / operation /
// "ReqRevCheck", creating the nested cabinets when missing.
void setRevCheckRequirement(VQUtil::CCab& cab, int32_t operation, int32_t level);

// Whether a policy of the certificate's certificatePolicies extension has a
// dotted text that contains the policy's.
bool certHasPolicy(const VQCrypt::CCert& cert, const VQCrypt::COID& policy);
// A certificate under the restricted policy 1.2.840.114021.1 must be signed
// with a SHA-1 digest and carry a key of at least 1024 bits; others pass.
bool certMeetsPolicyAlgorithms(const VQCrypt::CCert& cert);

}  // namespace VQPKI
