// Document verification: whether a signature over some bytes is a good
// signature of a signer whose certificate leads to a trust anchor, is not
// revoked, and whose signature attributes check out.
#pragma once
#include <cstdint>

#include "vqpki/CertSource.h"
#include "vqpki/Context.h"
#include "vqpki/PrefContext.h"

namespace VQPKI {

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
// VQUtil::ChainedException objects. The script VM unwinds with longjmp, so a
// C++ exception must never cross into it: the installer's natives that call
// this function catch every exception (catch (...)) and turn it into a result
// of their own before returning to script.
int32_t verifyDocument(Context& context, const IPrefContext& prefs, int32_t signatureType,
                       const VQUtil::CMemBlob& signature, VQUtil::IDataSource& data,
                       const VQUtil::CMemBlob& signerCertificate, ICertSource& source, const VQUtil::CTime* time,
                       VQUtil::CCab* evidence, VerificationCallback onSignatureVerified,
                       VerificationCallback onPropertiesVerified, VerificationCallback onChainsValidated,
                       VerificationCallback onRevocationChecked);

}  // namespace VQPKI
