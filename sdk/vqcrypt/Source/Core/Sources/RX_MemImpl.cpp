/*
 * Wraps the C allocator and byte and string routines so that allocation failure raises
 * Err::NoMemory through throwUnless, and implements CMemBlob, a reference-counted byte buffer.
 * Several blobs can share one CMemBlobValue block, each seeing its own offset_/length_ window into
 * it. Reads go through data(). Writes through writableData, ByteRef, growing resize and append
 * first give a block with refCount above one its own copy, so other sharers never see the change.
 * CDataSource is a read cursor over any IConstMem, and it holds a CMemBlob copy for its lifetime
 * when the source is a blob.
 */
#include <cstdlib>
#include <cstring>
#include <new>

#include "vqutil/Mem.h"

namespace VQUtil {

namespace {
const char kFile[] = "RX_MemImpl";

// a + b, raising the memory error when the sum does not fit 32 bits.
uint32_t checkedAdd(uint32_t a, uint32_t b) {
    // Testing b against max - a avoids forming the wrapped sum: a = 0xFFFFFFF0, b = 0x20 fails
    // because 0x20 > 0xF, instead of returning 0x10.
    throwUnless(b <= 0xFFFFFFFFu - a, Err::NoMemory, kFile, __LINE__);
    return a + b;
}
}  // namespace

void* memAlloc(uint32_t size) {
    // A zero size asks for 1 byte, because malloc(0) may return null and that would trip the
    // NoMemory check.
    void* p = std::malloc(size ? size : 1);
    throwUnless(p != nullptr, Err::NoMemory, kFile, __LINE__);
    return p;
}

void* memRealloc(void* block, uint32_t size) {
    // A null block goes to malloc. Size 0 becomes 1, as in memAlloc, because realloc with size 0
    // may free the block and return null.
    void* p = block ? std::realloc(block, size ? size : 1) : std::malloc(size ? size : 1);
    // If realloc fails, the old block stays allocated, and after the throw the caller still owns
    // it.
    throwUnless(p != nullptr, Err::NoMemory, kFile, __LINE__);
    return p;
}

void memFree(void* block) noexcept { std::free(block); }

// Unlike memAlloc, this reports failure as nullptr instead of throwing; the text and time handle
// factories test for that null.
void* globalAlloc(std::size_t size) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

// A count of zero returns dst without calling the C routine, so empty copies and fills accept null
// pointers.
void* kitMemCopy(void* dst, const void* src, uint32_t count) { return count ? std::memcpy(dst, src, count) : dst; }
void* kitMemSet(void* dst, int byte, uint32_t count) { return count ? std::memset(dst, byte, count) : dst; }

int kitMemCompare(const void* a, const void* b, uint32_t count) {
    if (count == 0) return 0;
    int r = std::memcmp(a, b, count);
    // memcmp's sign is folded to -1, 0 or 1. A count of zero compares equal without touching
    // either pointer.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

uint32_t kitStrLen(const char* s) {
    if (!s) return 0;
    auto* u = reinterpret_cast<const uint8_t*>(s);
    // Text that opens with bytes FE FF is measured in two-byte units up to a two-byte zero, and
    // the marker bytes count. For FE FF 00 41 00 00, n goes 2, 4, then stops at the 00 00 pair,
    // returning 4.
    if (u[0] == 0xFE && u[1] == 0xFF) {
        uint32_t n = 0;
        while (u[n] != 0 || u[n + 1] != 0) n += 2;
        return n;
    }
    return static_cast<uint32_t>(std::strlen(s));
}

char* kitStrCopy(char* dst, const char* src) { return std::strcpy(dst, src); }

// ---------------------------------------------------------------------------

CMemBlob::CMemBlobValue::CMemBlobValue(uint32_t cap, uint32_t step) : growth(step ? step : 64) {
    // A cap of 0 allocates nothing. A growth of 0 was replaced by 64 in the initializer.
    if (cap) {
        bytes = static_cast<uint8_t*>(memAlloc(cap));
        capacity = cap;
    }
}

CMemBlob::CMemBlobValue::~CMemBlobValue() { memFree(bytes); }

// The write goes through writableData, so a shared block is copied before the byte changes.
CMemBlob::ByteRef& CMemBlob::ByteRef::operator=(uint8_t b) {
    blob_.writableData()[index_] = b;
    return *this;
}

void CMemBlob::release() noexcept {
    // value_ is nulled after dropping the reference, so a second release does nothing.
    if (value_ && --value_->refCount <= 0) delete value_;
    value_ = nullptr;
}

// The new value is built before the old one is released, so if allocation throws, the blob keeps
// its old value. offset_ and length_ are left alone, and callers reset them.
void CMemBlob::takeNew(uint32_t capacity, uint32_t growth) {
    CMemBlobValue* v = new CMemBlobValue(capacity, growth);
    release();
    value_ = v;
    ++v->refCount;
}

CMemBlob::CMemBlob(uint32_t capacity, uint32_t growth) { takeNew(capacity, growth); }

CMemBlob::CMemBlob(const void* bytes, uint32_t count, uint32_t growth) {
    takeNew(0, growth);
    assign(bytes, count, 0, count, growth);
}

CMemBlob::CMemBlob(const IConstMem& source, uint32_t growth) {
    // A blob source goes through assignShared and may share its block; any other IConstMem is
    // copied byte by byte.
    if (auto* blob = dynamic_cast<const CMemBlob*>(&source)) {
        takeNew(0, growth);
        assignShared(*blob, 0, blob->size(), growth);
    } else {
        takeNew(0, growth);
        assign(source.data(), source.size(), 0, source.size(), growth);
    }
}

CMemBlob::CMemBlob(const CMemBlob& source, uint32_t growth) : CBase(), IConstMem() {
    takeNew(0, growth);
    assignShared(source, 0, source.size(), growth);
}

CMemBlob::CMemBlob(const CMemBlob& source, uint32_t start, uint32_t count, uint32_t growth) {
    takeNew(0, growth);
    assignShared(source, start, count, growth);
}

CMemBlob::~CMemBlob() { release(); }

CMemBlob& CMemBlob::operator=(const CMemBlob& source) {
    if (&source != this) {
        // Copy-and-swap: tmp takes the new contents, and its destructor releases this blob's old
        // value. Growth 64 applies if tmp needs a fresh block.
        CMemBlob tmp(source, 64);
        swap(tmp);
    }
    return *this;
}

CMemBlob& CMemBlob::operator=(const IConstMem& source) {
    if (&source != this) {
        CMemBlob tmp(source, 64);
        swap(tmp);
    }
    return *this;
}

// Storage that is null yields null rather than an offset from null.
const uint8_t* CMemBlob::data() const { return value_->bytes ? value_->bytes + offset_ : nullptr; }

void CMemBlob::assign(const void* bytes, uint32_t sourceLength, uint32_t start, uint32_t count, uint32_t growth) {
    // start and count are clamped to the source. With sourceLength 10: start 12 gives start 10 and
    // count 0, an empty blob; start 4 with count 100 gives count 6.
    if (start > sourceLength) start = sourceLength;
    if (count > sourceLength - start) count = sourceLength - start;
    if (count == 0) {
        takeNew(0, growth);
        offset_ = length_ = 0;
        return;
    }
    const uint8_t* src = static_cast<const uint8_t*>(bytes) + start;
    // The own block is reused only when no other blob shares it and it is big enough. memmove is
    // used because src may lie inside that same block.
    if (value_ && value_->refCount <= 1 && value_->capacity >= count) {
        std::memmove(value_->bytes, src, count);
    } else {
        CMemBlobValue* v = new CMemBlobValue(count, growth);
        std::memcpy(v->bytes, src, count);
        // The copy into v happens before release, because src may point into the value being
        // released.
        release();
        value_ = v;
        ++v->refCount;
    }
    offset_ = 0;
    length_ = count;
}

// Keeps the blob's current growth step.
void CMemBlob::assign(const void* bytes, uint32_t count) { assign(bytes, count, 0, count, value_->growth); }

void CMemBlob::assignShared(const CMemBlob& source, uint32_t start, uint32_t count, uint32_t growth) {
    if (start > source.length_) start = source.length_;
    if (count > source.length_ - start) count = source.length_ - start;
    if (count == 0) {
        takeNew(0, growth);
        offset_ = length_ = 0;
        return;
    }
    // Both blobs already share this block, so only the window moves and refCount stays as it is.
    if (source.value_ == value_) {
        offset_ = source.offset_ + start;
        length_ = count;
    } else if (source.value_->shareable) {
        CMemBlobValue* v = source.value_;
        uint32_t off = source.offset_ + start;
        // A shareable block gains a reference, and this blob views it at the source's offset plus
        // start.
        ++v->refCount;
        release();
        value_ = v;
        offset_ = off;
        length_ = count;
    } else {
        // A block that is not shareable is copied, taking the source's growth step; source.data()
        // already includes source.offset_.
        CMemBlobValue* v = new CMemBlobValue(count, source.value_->growth);
        std::memcpy(v->bytes, source.data() + start, count);
        release();
        value_ = v;
        ++v->refCount;
        offset_ = 0;
        length_ = count;
    }
}

void CMemBlob::swap(CMemBlob& other) noexcept {
    std::swap(offset_, other.offset_);
    std::swap(length_, other.length_);
    std::swap(value_, other.value_);
}

void CMemBlob::clear() {
    // Only this blob gets a new empty value; other sharers of the old block keep their contents.
    takeNew(0, value_->growth);
    offset_ = length_ = 0;
}

void CMemBlob::unshare(uint32_t minCapacity) {
    // The private block holds at least length_ bytes, or minCapacity if that is larger. The window
    // is copied to offset 0, and length_ is unchanged.
    uint32_t cap = minCapacity > length_ ? minCapacity : length_;
    CMemBlobValue* v = new CMemBlobValue(cap, value_->growth);
    if (length_) std::memcpy(v->bytes, data(), length_);
    release();
    value_ = v;
    ++v->refCount;
    offset_ = 0;
}

void CMemBlob::resize(uint32_t newLength) {
    // Growing leaves the new bytes uninitialized; the resize overload with a fill byte sets them.
    // Shrinking only lowers length_ and keeps capacity and contents.
    if (newLength == length_) return;
    if (newLength == 0) {
        clear();
        return;
    }
    if (newLength < length_) {
        length_ = newLength;
        return;
    }
    // A shared block is never grown in place: unshare allocates newLength bytes for this blob
    // alone.
    if (value_->refCount >= 2) {
        unshare(newLength);
        length_ = newLength;
        return;
    }
    CMemBlobValue* v = value_;
    // If the window would run past capacity, the data slides to offset 0 first. With capacity 100,
    // offset 40 and newLength 80: 120 > 100, so the data moves, and then 100 >= 80 needs no
    // realloc.
    if (checkedAdd(offset_, newLength) > v->capacity && offset_ != 0) {
        if (length_) std::memmove(v->bytes, v->bytes + offset_, length_);
        offset_ = 0;
    }
    if (v->capacity < newLength) {
        // Growth is in whole steps past the shortfall. With capacity 100, growth 64 and newLength
        // 200: steps = 100/64 + 1 = 2, and cap = 228. The next check keeps capacity + steps*growth
        // within 32 bits.
        uint32_t steps = (newLength - v->capacity) / v->growth + 1;
        throwUnless(steps <= (0xFFFFFFFFu - v->capacity) / v->growth, Err::NoMemory, kFile, __LINE__);
        uint32_t cap = v->capacity + steps * v->growth;
        v->bytes = static_cast<uint8_t*>(memRealloc(v->bytes, cap));
        v->capacity = cap;
    }
    length_ = newLength;
}

void CMemBlob::resize(uint32_t newLength, uint8_t fill) {
    uint32_t old = length_;
    resize(newLength);
    // Only the added bytes are filled. resize has already made the block private, so writableData
    // does not copy again here.
    if (newLength > old) std::memset(writableData() + old, fill, newLength - old);
}

uint8_t* CMemBlob::writableData() {
    if (value_->refCount > 1) unshare(0);
    return value_->bytes ? value_->bytes + offset_ : nullptr;
}

void CMemBlob::append(const void* bytes, uint32_t count) {
    if (count == 0) return;
    uint32_t old = length_;
    // The source may lie inside this blob's own storage, which resizing can
    // move: remember where it sits relative to the block.
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    const uint8_t* base = value_->bytes;
    // The range test uses capacity, not length, so a source anywhere in the allocated block
    // counts.
    bool inside = base && src >= base && src < base + value_->capacity;
    uint32_t srcOff = inside ? static_cast<uint32_t>(src - base) : 0;
    uint32_t oldOffset = offset_;
    CMemBlobValue* oldValue = value_;
    if (inside) ++oldValue->refCount;  // keep the source alive across un-sharing
    try {
        resize(checkedAdd(old, count));
    } catch (...) {
        if (inside && --oldValue->refCount <= 0) delete oldValue;
        throw;
    }
    if (inside) {
        if (oldValue == value_) {
            // Same block, possibly moved to offset 0 or reallocated.
            src = value_->bytes + srcOff - (oldOffset - offset_);
        } else {
            // resize moved this blob to a new block, so the source is read from the old block,
            // which the extra reference kept alive.
            src = oldValue->bytes + srcOff;
        }
    }
    // memmove, because source and destination can overlap in the same block.
    std::memmove(value_->bytes + offset_ + old, src, count);
    if (inside && --oldValue->refCount <= 0) delete oldValue;
}

bool CMemBlob::equals(const void* bytes, uint32_t count) const {
    // A blob of length 0 equals any pointer given with count 0, because kitMemCompare skips
    // memcmp.
    return count == length_ && kitMemCompare(data(), bytes, count) == 0;
}

// Unsigned bytewise order over the common length; of two memories where one
// is a prefix of the other, the shorter orders first.
bool CMemBlob::lessThan(const void* bytes, uint32_t count) const {
    int c = kitMemCompare(data(), bytes, length_ < count ? length_ : count);
    // Example: "ab" against "abc" compares 2 equal bytes, then 2 < 3 gives true.
    return c ? c < 0 : length_ < count;
}

// ---------------------------------------------------------------------------

CDataSource::CDataSource(const IConstMem& source)
    : pos_(source.data()), start_(source.data()), remaining_(source.size()), total_(source.size()) {
    // For a blob source, holder_ is a CMemBlob copy made through the sharing constructor; other
    // sources are read in place.
    if (auto* blob = dynamic_cast<const CMemBlob*>(&source)) holder_ = new CMemBlob(*blob, 64);
}

CDataSource::~CDataSource() { delete holder_; }

void CDataSource::rewind() {
    // Returns the cursor to the first byte and restores the full count.
    pos_ = start_;
    remaining_ = total_;
}

CConstMem CDataSource::read(uint32_t count) {
    // Reads are clamped: with 3 bytes left, read(10) returns 3 and a later read returns 0 bytes at
    // the end position.
    uint32_t n = count < remaining_ ? count : remaining_;
    CConstMem m(pos_, n);
    if (n) pos_ += n;
    remaining_ -= n;
    return m;
}

}  // namespace VQUtil
