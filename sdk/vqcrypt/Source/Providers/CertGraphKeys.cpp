// The certificate of a link, the effective public key of a chain and the
// description of a certificate in log lines.
#include "vqcrypt/AttrCert.h"
#include "vqcrypt/Cert.h"
#include "vqcrypt/PublicKey.h"
#include "vqpki/CertProps.h"
#include "vqutil/BaseEncoding.h"
#include "x509/CertName.h"

namespace VQPKI {

namespace {
const char kFile[] = "CertGraphUtils";
constexpr int kLineEmptyRange = 538;
constexpr int kLineAttributeCert = 544;
}  // namespace

// Any kind other than "PKC" is decoded as an attribute certificate; the returned object is newly
// allocated for the caller.
VQCrypt::IBaseCert* certificateOfLink(IChainLink& link) {
    if (link.getKind() == "PKC") return new VQCrypt::CCert(link.certificate());
    return new VQCrypt::CAttrCert(link.certificate());
}

VQUtil::CMemBlob chainPublicKey(LinkIterator first, const LinkIterator& end) {
    VQUtil::throwUnless(first != end, Err::BadArgument, kFile, kLineEmptyRange);
    LinkIterator last = first;
    // Iterators here only step forward, so the final link is found by walking; after the loop,
    // last is the link just before end.
    for (LinkIterator it = first; ++it != end;) last = it;
    // The last link must not be an attribute certificate, because its public key is the one
    // returned.
    VQUtil::throwUnless(last->getKind() != "AC", Err::BadArgument, kFile, kLineAttributeCert);

    const VQCrypt::CAlgorithmID bareDSA(VQCrypt::COID(VQCrypt::KnownOID::DSA), nullptr);
    VQCrypt::CPublicKey key(*VQCrypt::CCert(first->certificate()).publicKey());
    // Steps from the first link to the last. For example, a DSA root with parameters followed by a
    // DSA key with a bare algorithm ID gives the second key the root's algorithm ID, and this can
    // carry on down the chain.
    while (first != last) {
        ++first;
        VQCrypt::CPublicKey next(*VQCrypt::CCert(first->certificate()).publicKey());
        // A DSA key without domain parameters takes those of its issuer.
        if (next.getAlgorithmID().equals(bareDSA) && key.getAlgorithmOID().isKnown(VQCrypt::KnownOID::DSA))
            next.setAlgorithmID(key.getAlgorithmID());
        key = next;
    }
    return key.getEncodedKeyInfo();
}

VQUtil::CText describeCertificate(const VQCrypt::CCert& cert) {
    VQUtil::CText text("DN: ");
    text.append(cert.subject().toText());
    text.append(VQUtil::CText(" Serial: "));
    VQUtil::CMemBlob hex = VQUtil::hexEncode(cert.serialNumber());
    text.append(VQUtil::CText(std::string(reinterpret_cast<const char*>(hex.data()), hex.size()).c_str()));
    return text;
}

}  // namespace VQPKI
