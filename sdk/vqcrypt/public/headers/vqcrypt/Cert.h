// X.509 public-key certificates: the interfaces through which chain building,
// path validation, revocation checking and the certificate sources see a
// certificate (shared with attribute certificates), and the certificate
// itself, a cheap copyable handle decoded only as far as a caller asks.
#pragma once
#include "vqcrypt/Codec.h"
#include "vqcrypt/PublicKey.h"
#include "vqutil/COWP.h"
#include "vqutil/Iterator.h"
#include "vqutil/Time.h"

namespace VQCrypt {

class CCertName;
class CGeneralName;
class IExtensions;

class IBaseCert : public VQUtil::VirtualDestructor {
public:
    virtual IBaseCert* clone() const = 0;
    // 0 for a public-key certificate, 1 for an attribute certificate.
    virtual int kind() const = 0;
    virtual VQUtil::CMemBlob encoded() const = 0;
    virtual const CCertName& subject() const = 0;
    // The issuer as general names.
    virtual VQUtil::CIterator<CGeneralName> issuerNamesBegin() const = 0;
    virtual VQUtil::CIterator<CGeneralName> issuerNamesEnd() const = 0;
    // Content octets of the issuerUniqueID BIT STRING; empty when absent.
    virtual VQUtil::CMemBlob issuerUniqueID() const = 0;
    virtual VQUtil::CTime notBefore() const = 0;
    virtual VQUtil::CTime notAfter() const = 0;
    virtual bool hasPublicKey() const = 0;
    virtual const CPublicKey* publicKey() const = 0;
    virtual const CAlgorithmID& signatureAlgorithm() const = 0;
    // Content octets of the signature BIT STRING.
    virtual VQUtil::CMemBlob signatureValue() const = 0;
    // The signed part (TBS) as it stood in the input, tag and length included.
    virtual VQUtil::CMemBlob signedBytes() const = 0;
    virtual IExtensions& extensions() const = 0;
};

// The issuer-and-serial identity of a certificate.
class ICertID {
public:
    virtual const CCertName& issuer() const = 0;
    // Content octets of the serial INTEGER, as encoded.
    virtual VQUtil::CMemBlob serialNumber() const = 0;
    virtual ~ICertID() = default;
};

namespace detail {
// A class that is both a certificate and a codec has two clone operations
// with different results; each view forwards its own to a distinct name.
// (Through such a class itself, call clone on one of the two interfaces.)
class CertView : public IBaseCert {
public:
    IBaseCert* clone() const final { return cloneCert(); }

protected:
    virtual IBaseCert* cloneCert() const = 0;
};

class CodecView : public ICodec {
public:
    ICodec* clone() const final { return cloneCodec(); }

protected:
    virtual ICodec* cloneCodec() const = 0;
};
}  // namespace detail

class CCertImpl;

class CCert : public VQUtil::CBase, public detail::CertView, public ICertID, public detail::CodecView {
public:
    // Keeps the bytes (DER, PEM or bare Base64); nothing is parsed until an
    // accessor needs it.
    explicit CCert(const VQUtil::CMemBlob& source = VQUtil::CMemBlob());
    CCert(const CCert& o);
    CCert& operator=(const CCert& o);
    ~CCert() override;

    // IBaseCert (clone shares the implementation). Accessors that parse
    // raise 0x2100000e for a malformed certificate and decode again on the
    // next call.
    int kind() const override { return 0; }
    VQUtil::CMemBlob encoded() const override;
    const CCertName& subject() const override;
    VQUtil::CIterator<CGeneralName> issuerNamesBegin() const override;
    VQUtil::CIterator<CGeneralName> issuerNamesEnd() const override;
    VQUtil::CMemBlob issuerUniqueID() const override;
    VQUtil::CTime notBefore() const override;
    VQUtil::CTime notAfter() const override;
    bool hasPublicKey() const override { return true; }
    const CPublicKey* publicKey() const override;
    const CAlgorithmID& signatureAlgorithm() const override;
    VQUtil::CMemBlob signatureValue() const override;
    VQUtil::CMemBlob signedBytes() const override;
    IExtensions& extensions() const override;

    // ICertID.
    const CCertName& issuer() const override;
    VQUtil::CMemBlob serialNumber() const override;

    // ICodec: the certificate's encoding; decode makes this handle a new,
    // undecoded certificate over the given bytes.
    BER::CEncoding encode() const override;
    void decode(const VQUtil::CMemBlob& encoding) override;

    bool sharesWith(const CCert& o) const { return cell_.sharesWith(o.cell_); }

protected:
    IBaseCert* cloneCert() const override;
    ICodec* cloneCodec() const override;

private:
    mutable VQUtil::COWPImpl<CCertImpl> cell_;
};

// Certificate equality for chain building: the same encoding.
bool encodingEquals(const IBaseCert& a, const IBaseCert& b);
// The same serial number octets and equal issuer names.
bool certIDEquals(const ICertID& a, const ICertID& b);

namespace Err {
constexpr uint32_t CertDecode = 0x2100000e;
}

}  // namespace VQCrypt
