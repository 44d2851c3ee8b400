/*
 * Implements exception chaining: each ChainedException owns a heap copy of its cause, made with
 * the virtual clone and released in dropCause. When cloning fails, cloneOrFailure substitutes the
 * process-wide ChainingFailure singleton, which every deletion path skips. The throw helpers build
 * SimpleException values that carry a code, file and line. rethrowWrapped, called from inside a
 * catch handler, wraps the active exception's root cause under a new code.
 */
#include "vqutil/Errors.h"
#include "vqutil/Mem.h"

namespace VQUtil {

// Objects derived from CBase are allocated with memAlloc and released with memFree rather than the
// global heap.
void* CBase::operator new(std::size_t size) { return memAlloc(static_cast<uint32_t>(size)); }
void CBase::operator delete(void* p) noexcept { memFree(p); }

ChainedException::ChainedException(const ChainedException& other)
    : BaseVisitable(other), cause_(other.cause_ ? cloneOrFailure(*other.cause_) : nullptr) {}

ChainedException& ChainedException::operator=(const ChainedException& other) {
    if (this != &other) {
        // Cloning before dropping keeps `other` valid when it is itself part of this exception's
        // cause chain.
        ChainedException* copy = other.cause_ ? cloneOrFailure(*other.cause_) : nullptr;
        dropCause();
        cause_ = copy;
    }
    return *this;
}

ChainedException::~ChainedException() { dropCause(); }

void ChainedException::dropCause() noexcept {
    // cause_ is cleared before the delete, and the deleted link's own destructor then frees the
    // rest of the chain; exceptions thrown from destructors are swallowed so dropCause stays
    // noexcept.
    ChainedException* c = cause_;
    cause_ = nullptr;
    if (c && c != &ChainingFailure::instance()) {
        try {
            delete c;
        } catch (...) {
        }
    }
}

void ChainedException::accept(BaseVisitor& v) { acceptAs<ChainedException>(v, *this); }
void ChainedException::accept(BaseVisitor& v) const { acceptAs<const ChainedException>(v, *this); }
bool ChainedException::sameAs(const ChainedException&) const { return false; }

void ChainedException::setCause(const ChainedException& cause) {
    ChainedException* copy = cloneOrFailure(cause);
    dropCause();
    cause_ = copy;
    // Unlink every link equivalent to this exception.
    ChainedException* prev = this;
    while (ChainedException* link = prev->cause_) {
        // A link is removed only when the equivalence holds both ways; for SimpleException it
        // means an equal code, so giving a code-5 exception the cause 5→7→5 leaves just 7. prev
        // stays put after a removal, so adjacent duplicates are caught too.
        if (link != &ChainingFailure::instance() && link->sameAs(*this) && sameAs(*link)) {
            prev->cause_ = link->cause_;
            link->cause_ = nullptr;
            try {
                delete link;
            } catch (...) {
            }
        } else {
            prev = link;
        }
    }
}

const ChainedException* ChainedException::rootCause() const {
    const ChainedException* e = this;
    while (e->cause_) e = e->cause_;
    return e;
}

void CErr::accept(BaseVisitor& v) { acceptAs<CErr>(v, *this); }
void CErr::accept(BaseVisitor& v) const { acceptAs<const CErr>(v, *this); }
ChainedException* CErr::clone() const { return new CErr(*this); }
// CErr links never compare equal, so setCause never removes them from a chain.
bool CErr::sameAs(const ChainedException&) const { return false; }

void SimpleException::accept(BaseVisitor& v) { acceptAs<SimpleException>(v, *this); }
void SimpleException::accept(BaseVisitor& v) const { acceptAs<const SimpleException>(v, *this); }
ChainedException* SimpleException::clone() const { return new SimpleException(*this); }
bool SimpleException::sameAs(const ChainedException& other) const {
    auto* s = dynamic_cast<const SimpleException*>(&other);
    return s && s->code_ == code_;
}

ChainingFailure& ChainingFailure::instance() {
    static ChainingFailure* failure = new ChainingFailure();  // lives for the whole process
    return *failure;
}
void ChainingFailure::accept(BaseVisitor& v) { acceptAs<ChainingFailure>(v, *this); }
void ChainingFailure::accept(BaseVisitor& v) const { acceptAs<const ChainingFailure>(v, *this); }
// Cloning the singleton returns the singleton itself, so it is never duplicated and never freed.
ChainedException* ChainingFailure::clone() const { return &instance(); }
bool ChainingFailure::sameAs(const ChainedException& other) const { return &other == &instance(); }

ChainedException* cloneOrFailure(const ChainedException& e) noexcept {
    try {
        if (ChainedException* c = e.clone()) return c;
    } catch (...) {
    }
    return &ChainingFailure::instance();
}

void throwUnless(bool condition, uint32_t code, const char* file, int line) {
    if (!condition) throw SimpleException(code, file, line);
}

void throwChained(uint32_t code, const char* file, int line, const ChainedException& cause) {
    SimpleException e(code, file, line);
    e.setCause(cause);
    throw e;
}

void throwChainedUnless(bool condition, uint32_t innerCode, uint32_t outerCode, const char* file, int line) {
    // The inner code becomes the cause, and the outer code is what the caller catches.
    if (!condition) throwChained(outerCode, file, line, SimpleException(innerCode, file, line));
}

// Must run inside a catch handler, because the bare throw re-raises the exception being handled;
// the SimpleException clause has to come before the ChainedException one to receive
// SimpleExceptions.
void rethrowWrapped(uint32_t code, const char* file, int line) {
    try {
        throw;
    } catch (const SimpleException& e) {
        // NotFound is passed through unwrapped: returning lets the caller's catch block go on,
        // which in BaseEncoding means returning an empty result.
        if (e.code() == Err::NotFound) return;
        // Only the innermost cause is kept under the new code; the intermediate links are dropped.
        throwChained(code, file, line, *e.rootCause());
    } catch (const ChainedException& e) {
        throwChained(code, file, line, e);
    } catch (...) {
        throw SimpleException(code, file, line);
    }
}

}  // namespace VQUtil
