#include "vqcrypt/Cert.h"
#include "vqcrypt/PublicKey.h"
#include "x509/Extensions.h"

namespace VQCrypt {

// A candidate's own subject key identifier decides alone; without one, a 20-
// or 8-octet identifier is compared with the long or short form computed
// from the candidate's public key.
bool CKeyIdentifier::matches(const IBaseCert& candidate) const {
    if (const CKeyIdentifier* subjectKeyId = subjectKeyIdentifierOf(candidate.extensions()))
        return subjectKeyId->octets().equals(octets_);
    if (octets_.size() == 0 || !candidate.hasPublicKey()) return false;
    const CPublicKey* key = candidate.publicKey();
    if (!key) return false;
    if (octets_.size() == 20) return octets_.equals(longKeyIdentifier(key->getEncodedKeyInfo()));
    if (octets_.size() == 8) return octets_.equals(shortKeyIdentifier(key->getEncodedKeyInfo()));
    return false;
}

}  // namespace VQCrypt
