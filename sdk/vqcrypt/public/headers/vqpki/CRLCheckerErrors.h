// The errors that the CRL revocation checker records: a CRL that could not be
// used (CRLException) and a CRL that could not be fetched
// (CRLDownloadException). Both are SDK exceptions with a cause chain; making
// one writes one line at level 2 to the process-wide SDK logger.
#pragma once
#include <cstdint>

#include "vqutil/Errors.h"
#include "vqutil/Logger.h"
#include "vqutil/Text.h"
#include "x509/CRL.h"

namespace VQPKI {
// The process-wide SDK logger, created with the default preferences on first
// use. Defined by path validation.
VQUtil::Logger& defaultLogger();
}  // namespace VQPKI

namespace VQCrypt {

class CRLException : public VQUtil::CErr {
public:
    enum Code : int32_t {
        kOutsideValidity = 0,    // thisUpdate after the session time or nextUpdate before the check time
        kIssuerMismatch = 1,     // issuer does not fit the distribution point or the certificate
        kScopeMismatch = 2,      // issuing distribution point does not cover the certificate
        kNoValidIssuer = 3,      // no CRL issuer could be verified
        kUnsupportedCritical = 4,  // unsupported critical extension in the CRL or the entry
        kDeltaCRL = 5,
        kOther = 6,              // any other error, also one while making the exception
    };

    using VQUtil::CErr::CErr;

    virtual int32_t getCode() const = 0;
    // Text form of the CRL's issuer name.
    virtual VQUtil::CText getIssuer() const = 0;
    // GeneralizedTime text, or an empty text when the CRL lacks the time.
    virtual VQUtil::CText getThisUpdate() const = 0;
    virtual VQUtil::CText getNextUpdate() const = 0;
};

class CRLExceptionImpl : public CRLException {
public:
    // Never raises because of the CRL: one that cannot be read gives code 6
    // and no CRL, and then nothing is logged.
    CRLExceptionImpl(const CRL& crl, int32_t code, const char* file, int line);
    CRLExceptionImpl(const CRLExceptionImpl& other);
    CRLExceptionImpl& operator=(const CRLExceptionImpl&) = delete;
    ~CRLExceptionImpl() override;

    void accept(VQUtil::BaseVisitor& v) override;
    VQUtil::ChainedException* clone() const override;
    void accept(VQUtil::BaseVisitor& v) const override;
    // Same class, same code and a byte-equal CRL; false when either has no CRL.
    bool sameAs(const VQUtil::ChainedException& other) const override;

    int32_t getCode() const override { return code_; }
    VQUtil::CText getIssuer() const override;
    VQUtil::CText getThisUpdate() const override;
    VQUtil::CText getNextUpdate() const override;

    // The kept copy of the CRL, or null.
    const CRL* crl() const { return crl_; }

private:
    CRL* crl_ = nullptr;
    int32_t code_;
};

class CRLDownloadException : public VQUtil::CErr {
public:
    enum Code : int32_t {
        kNoTransport = 0,   // no transport for the scheme (or for LDAP)
        kNoLdapServer = 1,  // a directory name to fetch but no LDAP server configured
        kFetchFailed = 2,   // the retrieval failed or returned nothing
    };

    using VQUtil::CErr::CErr;

    virtual int32_t getCode() const = 0;
    // The location that was asked for.
    virtual VQUtil::CText getLocation() const = 0;
};

class CRLDownloadExceptionImpl : public CRLDownloadException {
public:
    CRLDownloadExceptionImpl(const VQUtil::CText& location, int32_t code, const char* file, int line);
    // The location is the name's text form.
    CRLDownloadExceptionImpl(const CCertName& directoryName, int32_t code, const char* file, int line);
    CRLDownloadExceptionImpl(const CRLDownloadExceptionImpl& other) = default;
    CRLDownloadExceptionImpl& operator=(const CRLDownloadExceptionImpl&) = delete;

    void accept(VQUtil::BaseVisitor& v) override;
    VQUtil::ChainedException* clone() const override;
    void accept(VQUtil::BaseVisitor& v) const override;
    // Same class, same code and an equal location.
    bool sameAs(const VQUtil::ChainedException& other) const override;

    int32_t getCode() const override { return code_; }
    VQUtil::CText getLocation() const override { return location_; }

private:
    void logMade() const noexcept;

    VQUtil::CText location_;
    int32_t code_;
};

}  // namespace VQCrypt
