// Byte memories of the SDK: the read-only view interface, the copy-on-write
// reference-counted blob, the sequential data source and the memory routines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "vqutil/Errors.h"

namespace VQUtil {

// SDK memory routines; exhaustion raises SimpleException 0x10000002.
void* memAlloc(uint32_t size);
void* memRealloc(void* block, uint32_t size);
// memFree is noexcept, so destructors and release paths can call it without raising.
void memFree(void* block) noexcept;

// A block from the process's global allocation operator, or null when it has
// none (whether the operator reports that by a null result or by raising).
void* globalAlloc(std::size_t size) noexcept;

// Routines handed to the algorithm kit.
void* kitMemCopy(void* dst, const void* src, uint32_t count);
void* kitMemSet(void* dst, int byte, uint32_t count);
int kitMemCompare(const void* a, const void* b, uint32_t count);
uint32_t kitStrLen(const char* s);
char* kitStrCopy(char* dst, const char* src);

// Polymorphic base of shared records; only the destructor is virtual.
class CRefCount {
public:
    virtual ~CRefCount() = default;
};

// A read-only byte range: data() gives the first byte and size() the count, so a range holds at
// most what fits in 32 bits.
class IConstMem : public VirtualDestructor {
public:
    virtual const uint8_t* data() const = 0;
    virtual uint32_t size() const = 0;
};

// Holds only the pointer and count it is given, so the caller keeps the bytes alive for as long as
// the view is read; the defaults make an empty view.
class CConstMem : public CBase, public IConstMem {
public:
    CConstMem(const void* data = nullptr, uint32_t size = 0)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    const uint8_t* data() const override { return data_; }
    uint32_t size() const override { return size_; }

private:
    const uint8_t* data_;
    uint32_t size_;
};

// Copies may share one CMemBlobValue; offset_ and length_ pick this blob's bytes within it, which
// lets a blob stand for a slice of shared storage.
class CMemBlob : public CBase, public IConstMem {
public:
    class CMemBlobValue : public CBase, public CRefCount {
    public:
        CMemBlobValue(uint32_t capacity, uint32_t growth);
        ~CMemBlobValue() override;
        int32_t refCount = 0;
        bool shareable = true;
        uint8_t* bytes = nullptr;
        uint32_t capacity = 0;
        uint32_t growth = 64;
    };

    class ByteRef {
    public:
        ByteRef(CMemBlob& blob, uint32_t index) : blob_(blob), index_(index) {}
        // Reads through data() with no bounds check, so index_ must be below the blob's size.
        operator uint8_t() const { return blob_.data()[index_]; }
        ByteRef& operator=(uint8_t b);
        // Copies the byte value, not the binding, so blob[0] = blob[1] writes the byte at index 1
        // into index 0.
        ByteRef& operator=(const ByteRef& o) { return *this = static_cast<uint8_t>(o); }

    private:
        CMemBlob& blob_;
        uint32_t index_;
    };

    explicit CMemBlob(uint32_t capacity = 0, uint32_t growth = 64);
    CMemBlob(const void* bytes, uint32_t count, uint32_t growth = 64);
    CMemBlob(const IConstMem& source, uint32_t growth = 64);
    CMemBlob(const CMemBlob& source, uint32_t growth = 64);
    CMemBlob(const CMemBlob& source, uint32_t start, uint32_t count, uint32_t growth = 64);
    ~CMemBlob() override;

    CMemBlob& operator=(const CMemBlob& source);
    CMemBlob& operator=(const IConstMem& source);

    const uint8_t* data() const override;
    // The length of this blob's own bytes, which can be smaller than capacity() of the shared
    // storage.
    uint32_t size() const override { return length_; }

    void assign(const void* bytes, uint32_t sourceLength, uint32_t start, uint32_t count, uint32_t growth);
    void assign(const void* bytes, uint32_t count);
    void assignShared(const CMemBlob& source, uint32_t start, uint32_t count, uint32_t growth);
    void swap(CMemBlob& other) noexcept;
    void clear();
    void unshare(uint32_t minCapacity);
    void resize(uint32_t newLength);
    void resize(uint32_t newLength, uint8_t fill);
    uint8_t* writableData();
    // The proxy keeps a plain read on the read path, while an assignment goes through
    // ByteRef::operator=, the writing path.
    ByteRef operator[](uint32_t index) { return ByteRef(*this, index); }
    uint8_t operator[](uint32_t index) const { return data()[index]; }
    void append(const void* bytes, uint32_t count);
    void append(uint8_t byte) { append(&byte, 1); }
    void append(const IConstMem& mem) { append(mem.data(), mem.size()); }
    bool equals(const IConstMem& other) const { return equals(other.data(), other.size()); }
    bool equals(const void* bytes, uint32_t count) const;
    bool lessThan(const IConstMem& other) const { return lessThan(other.data(), other.size()); }
    bool lessThan(const void* bytes, uint32_t count) const;

    // Inspection of the shared storage (capacity and sharing), for callers
    // that size buffers and for tests.
    uint32_t capacity() const { return value_->capacity; }
    uint32_t offset() const { return offset_; }
    // Compares the shared value only, so two blobs over different slices of one storage count as
    // sharing.
    bool sharesWith(const CMemBlob& other) const { return value_ == other.value_; }
    int32_t useCount() const { return value_->refCount; }

private:
    // Being noexcept, it lets destructors and assignments drop the old value without raising.
    void release() noexcept;
    void takeNew(uint32_t capacity, uint32_t growth);

    uint32_t offset_ = 0;
    uint32_t length_ = 0;
    CMemBlobValue* value_ = nullptr;
};

class IDataSource : public VirtualDestructor {
public:
    virtual void rewind() = 0;
    virtual bool hasMore() const = 0;
    // Returns a view, not a copy: the bytes belong to the source, so they must be used before the
    // source is destroyed.
    virtual CConstMem read(uint32_t count) = 0;
};

class CDataSource : public CBase, public IDataSource {
public:
    explicit CDataSource(const IConstMem& source);
    ~CDataSource() override;
    // Copying is disabled because a copy would hold the same holder_ pointer and read positions as
    // the original.
    CDataSource(const CDataSource&) = delete;
    CDataSource& operator=(const CDataSource&) = delete;

    void rewind() override;
    // True while remaining_ is nonzero; the source is exhausted exactly when remaining_ reaches 0.
    bool hasMore() const override { return remaining_ != 0; }
    CConstMem read(uint32_t count) override;

private:
    CMemBlob* holder_ = nullptr;
    const uint8_t* pos_;
    const uint8_t* start_;
    uint32_t remaining_;
    uint32_t total_;
};

}  // namespace VQUtil
