// AlgorithmIdentifier: SEQUENCE { algorithm OBJECT IDENTIFIER, parameters ANY
// DEFINED BY algorithm OPTIONAL }, with the digest parameter codecs.
#pragma once
#include "vqcrypt/Codec.h"

namespace VQCrypt {

// Parameters written as an ASN.1 NULL, for algorithms whose parameters field holds NULL.
class NullParams : public VQUtil::CBase, public ICodec {
public:
    BER::CEncoding encode() const override { return BER::encodeNull(); }
    void decode(const VQUtil::CMemBlob& encoding) override;
};

// Each generated class adds only a clone that returns its own type, so a copied parameter object
// keeps its dynamic type.
#define VQCRYPT_NULL_PARAMS(Name)                                    \
    class Name : public NullParams {                                 \
    public:                                                          \
        ICodec* clone() const override { return new Name(*this); }   \
    };
// These types select the CAlgorithmID constructors below, so the parameter class alone chooses
// which constructor builds the identifier.
VQCRYPT_NULL_PARAMS(SHA1Params)
VQCRYPT_NULL_PARAMS(SHA256Params)
VQCRYPT_NULL_PARAMS(SHA384Params)
VQCRYPT_NULL_PARAMS(SHA512Params)
VQCRYPT_NULL_PARAMS(MD2Params)
VQCRYPT_NULL_PARAMS(MD4Params)
VQCRYPT_NULL_PARAMS(MD5Params)
VQCRYPT_NULL_PARAMS(RIPEMD160Params)
VQCRYPT_NULL_PARAMS(CNullParams)
#undef VQCRYPT_NULL_PARAMS

class CAlgorithmID : public VQUtil::CBase, public ICodec {
public:
    CAlgorithmID() = default;
    // Copies only the pair; the bases are built fresh.
    CAlgorithmID(const CAlgorithmID& o) : VQUtil::CBase(), ICodec(), pair_(o.pair_) {}
    CAlgorithmID(const COID& algorithm, const ICodec* params);
    explicit CAlgorithmID(const MD2Params& p);
    explicit CAlgorithmID(const MD4Params& p);
    explicit CAlgorithmID(const MD5Params& p);
    explicit CAlgorithmID(const SHA1Params& p);
    explicit CAlgorithmID(const SHA256Params& p);
    explicit CAlgorithmID(const SHA384Params& p);
    explicit CAlgorithmID(const SHA512Params& p);
    explicit CAlgorithmID(const RIPEMD160Params& p);
    CAlgorithmID& operator=(const CAlgorithmID& o);

    // Encoding and decoding both pass straight to the pair, which holds the OID and the parameters
    // codec.
    BER::CEncoding encode() const override { return pair_.encode(); }
    void decode(const VQUtil::CMemBlob& encoding) override { pair_.decode(encoding); }
    ICodec* clone() const override { return new CAlgorithmID(*this); }

    COID getOID() const { return pair_.getType(); }
    const CTVPair& pair() const { return pair_; }
    CTVPair& pair() { return pair_; }
    const ICodec* parameters() const { return pair_.getValue(); }
    bool equals(const CAlgorithmID& other) const;

private:
    CTVPair pair_;
};

CAlgorithmID digestAlgorithmOf(const CAlgorithmID& signatureAlgorithm);

}  // namespace VQCrypt
