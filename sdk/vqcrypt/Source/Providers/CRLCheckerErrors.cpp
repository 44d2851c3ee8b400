// The revocation checker's error objects.
#include "vqpki/CRLCheckerErrors.h"

namespace VQCrypt {

namespace {

constexpr uint32_t kLogLevel = 2;

// Calls the given CRL getter through the member pointer; when the getter reports no time, the
// result is an empty text.
VQUtil::CText timeText(const CRL& crl, bool (CRL::*read)(VQUtil::CTime&) const) {
    VQUtil::CTime t;
    if (!(crl.*read)(t)) return VQUtil::CText();
    return t.toText(VQUtil::kGeneralizedTime);
}

}  // namespace

CRLExceptionImpl::CRLExceptionImpl(const CRL& crl, int32_t code, const char* file, int line)
    : CRLException(file, line), code_(code) {
    CRL* copy = nullptr;
    try {
        copy = new CRL(crl);
        // Reading these decodes the copy as far as the getters need, so a
        // CRL that cannot be read is caught here and not by a getter.
        copy->issuer().toText();
        timeText(*copy, &CRL::nextUpdate);
        timeText(*copy, &CRL::thisUpdate);
        VQPKI::defaultLogger().log(kLogLevel, "CRL revocation checker exception: %d: ", int(code));
        // crl_ is set only after every read and the log call succeeded.
        crl_ = copy;
    } catch (...) {
        delete copy;
        // Any failure, including one in the logger, deletes the copy and records the code as
        // kOther.
        code_ = kOther;
    }
}

// Each exception copy holds its own CRL, which its destructor deletes.
CRLExceptionImpl::CRLExceptionImpl(const CRLExceptionImpl& other)
    : CRLException(other), crl_(other.crl_ ? new CRL(*other.crl_) : nullptr), code_(other.code_) {}

CRLExceptionImpl::~CRLExceptionImpl() { delete crl_; }

void CRLExceptionImpl::accept(VQUtil::BaseVisitor& v) { VQUtil::acceptAs<CRLException>(v, *this); }
void CRLExceptionImpl::accept(VQUtil::BaseVisitor& v) const { VQUtil::acceptAs<const CRLException>(v, *this); }
VQUtil::ChainedException* CRLExceptionImpl::clone() const { return new CRLExceptionImpl(*this); }

bool CRLExceptionImpl::sameAs(const VQUtil::ChainedException& other) const {
    auto* o = dynamic_cast<const CRLExceptionImpl*>(&other);
    // Two exceptions are the same only with the same type and code, both holding a CRL, and equal
    // CRL encodings; two without a CRL never match.
    if (!o || o->code_ != code_ || !crl_ || !o->crl_) return false;
    return crl_->encode().toMemBlob().equals(o->crl_->encode().toMemBlob());
}

// Without a CRL (code 6) the getters give empty texts.
VQUtil::CText CRLExceptionImpl::getIssuer() const { return crl_ ? crl_->issuer().toText() : VQUtil::CText(); }
VQUtil::CText CRLExceptionImpl::getThisUpdate() const {
    return crl_ ? timeText(*crl_, &CRL::thisUpdate) : VQUtil::CText();
}
VQUtil::CText CRLExceptionImpl::getNextUpdate() const {
    return crl_ ? timeText(*crl_, &CRL::nextUpdate) : VQUtil::CText();
}

CRLDownloadExceptionImpl::CRLDownloadExceptionImpl(const VQUtil::CText& location, int32_t code, const char* file,
                                                   int line)
    : CRLDownloadException(file, line), location_(location), code_(code) {
    logMade();
}

CRLDownloadExceptionImpl::CRLDownloadExceptionImpl(const CCertName& directoryName, int32_t code, const char* file,
                                                   int line)
    : CRLDownloadException(file, line), location_(directoryName.toText()), code_(code) {
    logMade();
}

void CRLDownloadExceptionImpl::logMade() const noexcept {
    // The error is being recorded; a logger that cannot be had must not
    // replace it with another.
    try {
        VQUtil::CText line("CRL download error: ");
        // The code is written in decimal through CText's int32_t constructor.
        line.append(VQUtil::CText(code_));
        line.append(VQUtil::CText(" from location: "));
        line.append(location_);
        VQPKI::defaultLogger().write(kLogLevel, line);
    } catch (...) {
    }
}

void CRLDownloadExceptionImpl::accept(VQUtil::BaseVisitor& v) { VQUtil::acceptAs<CRLDownloadException>(v, *this); }
void CRLDownloadExceptionImpl::accept(VQUtil::BaseVisitor& v) const {
    VQUtil::acceptAs<const CRLDownloadException>(v, *this);
}
VQUtil::ChainedException* CRLDownloadExceptionImpl::clone() const { return new CRLDownloadExceptionImpl(*this); }

bool CRLDownloadExceptionImpl::sameAs(const VQUtil::ChainedException& other) const {
    auto* o = dynamic_cast<const CRLDownloadExceptionImpl*>(&other);
    // Same type, same code and an equal location text.
    return o && o->code_ == code_ && o->location_.equals(location_);
}

}  // namespace VQCrypt
