// The SDK's exception family: a 32-bit error code, the source position of the
// raising statement and an optional owned chain of causes, with an acyclic
// visitor for searching a chain by exception class.
#pragma once
#include <cstddef>
#include <cstdint>

namespace VQUtil {

// Root of the SDK's polymorphic interfaces.
class VirtualDestructor {
public:
    virtual ~VirtualDestructor() = default;
};

// Objects derived from CBase are allocated through the SDK's memory routines.
class CBase {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

class BaseVisitor {
public:
    // Called for an exception whose class the visitor does not name.
    virtual void fallback() {}
    virtual ~BaseVisitor() = default;
};

template <class T>
class Visitor {
public:
    virtual void visit(T& e) = 0;
protected:
    ~Visitor() = default;
};

// Offers `e` to the visitor as a Visitor<T> when it is one, else calls the
// visitor's fallback: the dispatch of every exception class's accept.
template <class T, class E>
void acceptAs(BaseVisitor& v, E& e) {
    if (auto* t = dynamic_cast<Visitor<T>*>(&v))
        t->visit(e);
    else
        v.fallback();
}

class BaseVisitable {
public:
    virtual ~BaseVisitable() = default;
    virtual void accept(BaseVisitor& v) = 0;
};

class ChainedException : public BaseVisitable {
public:
    ChainedException() = default;
    ChainedException(const ChainedException& other);
    ChainedException& operator=(const ChainedException& other);
    ~ChainedException() override;

    void accept(BaseVisitor& v) override;
    virtual ChainedException* clone() const = 0;
    virtual void accept(BaseVisitor& v) const;
    virtual bool sameAs(const ChainedException& other) const;

    // Replaces the cause by a copy of `cause` and removes every link below
    // this exception that is equivalent to it.
    void setCause(const ChainedException& cause);
    const ChainedException* cause() const { return cause_; }
    const ChainedException* rootCause() const;

protected:
    ChainedException* cause_ = nullptr;

private:
    void dropCause() noexcept;
};

class CErr : public ChainedException {
public:
    CErr(const char* file, int line) : file_(file), line_(line) {}
    void accept(BaseVisitor& v) override;
    ChainedException* clone() const override;
    void accept(BaseVisitor& v) const override;
    bool sameAs(const ChainedException& other) const override;
    const char* file() const { return file_; }
    int line() const { return line_; }

protected:
    const char* file_;
    int line_;
};

class SimpleException : public CErr {
public:
    SimpleException(uint32_t code, const char* file, int line) : CErr(file, line), code_(code) {}
    void accept(BaseVisitor& v) override;
    ChainedException* clone() const override;
    void accept(BaseVisitor& v) const override;
    bool sameAs(const ChainedException& other) const override;
    uint32_t code() const { return code_; }

private:
    uint32_t code_;
};

// The one process-wide stand-in for a cause that could not be copied.
class ChainingFailure : public ChainedException {
public:
    static ChainingFailure& instance();
    void accept(BaseVisitor& v) override;
    ChainedException* clone() const override;
    void accept(BaseVisitor& v) const override;
    bool sameAs(const ChainedException& other) const override;

private:
    ChainingFailure() = default;
};

// A copy of `e`, or the ChainingFailure object when copying fails.
ChainedException* cloneOrFailure(const ChainedException& e) noexcept;

void throwUnless(bool condition, uint32_t code, const char* file, int line);
[[noreturn]] void throwChained(uint32_t code, const char* file, int line, const ChainedException& cause);
void throwChainedUnless(bool condition, uint32_t innerCode, uint32_t outerCode, const char* file, int line);

// To be called from inside a catch handler: re-raises the pending exception
// wrapped under `code` (a SimpleException is chained to its root cause, any
// other ChainedException to itself, anything else becomes a bare error).
// Returns normally only when the pending exception is the not-found error
// 0x10000014, which callers treat as absence.
void rethrowWrapped(uint32_t code, const char* file, int line);

// Walks an exception and its causes; a null position reads as ChainingFailure.
class ChainIterator {
public:
    explicit ChainIterator(const ChainedException* e = nullptr) : e_(e) {}
    const ChainedException& operator*() const { return e_ ? *e_ : ChainingFailure::instance(); }
    const ChainedException* operator->() const { return &**this; }
    ChainIterator& operator++() { e_ = e_ ? e_->cause() : nullptr; return *this; }
    bool operator==(const ChainIterator& o) const { return e_ == o.e_; }
    bool operator!=(const ChainIterator& o) const { return e_ != o.e_; }

private:
    const ChainedException* e_;
};

namespace Err {
constexpr uint32_t InvalidData = 0x10000001;
constexpr uint32_t NoMemory = 0x10000002;
constexpr uint32_t CabNoKey = 0x10000005;
constexpr uint32_t OIDArc = 0x10000008;
constexpr uint32_t InvalidArg = 0x10000009;
constexpr uint32_t WrongKind = 0x1000000b;
constexpr uint32_t TimeType = 0x1000000d;
constexpr uint32_t HexEncode = 0x1000000e;
constexpr uint32_t Base64Decode = 0x1000000f;
constexpr uint32_t NotFound = 0x10000014;
constexpr uint32_t Ambiguous = 0x10000015;
constexpr uint32_t BerEncode = 0x21000002;
constexpr uint32_t BerDecode = 0x21000003;
constexpr uint32_t X509Encode = 0x21000004;
constexpr uint32_t X509Decode = 0x21000005;
constexpr uint32_t DigestFailed = 0x21000015;
constexpr uint32_t TVEncode = 0x2100001c;
constexpr uint32_t TVDecode = 0x2100001d;
constexpr uint32_t TextType = 0x22000001;
constexpr uint32_t TextConvert = 0x22000002;
constexpr uint32_t WrongAlgorithm = 0x22000005;
constexpr uint32_t BadVersion = 0x22000013;
constexpr uint32_t TVWrongType = 0x22000014;
}  // namespace Err

}  // namespace VQUtil
