/*
 * Reads BER from a blob using a stack of header records. The top record is the current element,
 * and the records beneath it are the containers entered so far. Each read or leave pops the
 * current record and calls next, which pushes the following sibling's header, or an end record
 * once the container's content or an end-of-contents pair is reached. Containers must be walked
 * with matching enter and leave calls. Bounds are checked against childLimit, the end of the
 * nearest definite-length container, and every failure throws the BER decode error.
 */
#include "ber/Decoder.h"

namespace BER {

namespace {
const char kFile[] = "BER_Decoder";
const char kCommon[] = "BER_Common";

[[noreturn]] void fail(const char* file, int line) {
    throw VQUtil::SimpleException(VQUtil::Err::BerDecode, file, line);
}
inline void check(bool ok, int line) {
    if (!ok) fail(kFile, line);
}
}  // namespace

// Empty data fails. The first header is read at once against the whole blob, so current() is valid
// right after construction.
CDecoder::CDecoder(const VQUtil::CMemBlob& data) : data_(data, 64) {
    if (data_.size() == 0) fail(kFile, 60);
    stack_.reserve(8);
    pushHeader(data_.size());
}

CDecoder::~CDecoder() = default;

// Reads the identifier and length octets at the position; they must end at or
// before `limit` (the end of the enclosing definite-length container or of
// the data).
void CDecoder::pushHeader(uint32_t limit) {
    const uint8_t* p = data_.data() + position_;
    uint32_t remaining = limit - position_;
    Record r;
    r.offset = position_;
    if (remaining < 1) fail(kCommon, 83);
    r.cls = p[0] & 0xC0;
    r.constructed = p[0] & 0x20;
    r.tag = p[0] & 0x1F;
    uint32_t idLen = 1;
    // High tag numbers are built from base-128 digits; their octets are bounded by the remaining
    // data and a count of five.
    if (r.tag == 31) {
        r.tag = 0;
        uint8_t octet;
        do {
            if (idLen >= remaining || idLen > 5) fail(kCommon, 96);
            octet = p[idLen++];
            r.tag = r.tag * 128 + (octet & 0x7F);
        } while (octet & 0x80);
    }
    if (remaining - idLen < 1) fail(kCommon, 156);
    uint8_t first = p[idLen];
    uint32_t lenLen = 1;
    // Below 0x80 the octet is the length itself. 0x80 alone means indefinite, and 0x81–0x84 are
    // followed by one to four length octets (82 01 2C is 300); 0x85 and above fail.
    if (first < 0x80) {
        r.length = first;
    } else {
        lenLen = (first & 0x7F) + 1u;
        if (lenLen > 5 || lenLen > remaining - idLen) fail(kCommon, 161);
        if (lenLen == 1) {
            r.length = kIndefinite;
        } else {
            uint32_t n = 0;
            for (uint32_t i = 1; i < lenLen; ++i) n = (n << 8) | p[idLen + i];
            // The largest long-form value is no length at all: it would read
            // as the indefinite form.
            if (n == kIndefinite) fail(kCommon, 161);
            r.length = n;
        }
    }
    r.headerLength = idLen + lenLen;
    position_ += r.headerLength;
    // The content end becomes the child limit only when a definite length fits. Indefinite and
    // overlong lengths inherit the outer limit; an overlong length is refused later by requireFits
    // when the element is entered or read.
    r.childLimit = r.length != kIndefinite && r.length <= limit - position_ ? position_ + r.length : limit;
    stack_.push_back(r);
}

uint32_t CDecoder::limitOfContainers() const { return stack_.empty() ? data_.size() : stack_.back().childLimit; }

// The limit of the container that holds the current element, found one record below the top.
uint32_t CDecoder::limitBelowCurrent() const {
    return stack_.size() < 2 ? data_.size() : stack_[stack_.size() - 2].childLimit;
}

void CDecoder::requireFits(const Record& r, uint32_t limit, int line) const {
    // The content starts at the position; it must end at or before the limit.
    check(r.length != kIndefinite && position_ <= limit && r.length <= limit - position_, line);
}

// Here the top of the stack is the container. In an indefinite container, two zero octets end it
// and are consumed. In a definite one, reaching its content end pushes an end record; otherwise
// the next header is read, limited to that end.
void CDecoder::next() {
    if (stack_.empty()) {
        stack_.push_back(Record());
        return;
    }
    const Record& c = stack_.back();
    if (c.length == kIndefinite) {
        uint32_t limit = limitOfContainers();
        const uint8_t* p = data_.data();
        if (limit - position_ >= 2 && p[position_] == 0 && p[position_ + 1] == 0) {
            position_ += 2;
            stack_.push_back(Record());
        } else {
            pushHeader(limit);
        }
    } else {
        uint32_t end = contentStart(c) + c.length;
        check(position_ <= end, 70);
        if (position_ == end)
            stack_.push_back(Record());
        else
            pushHeader(end);
    }
}

void CDecoder::requireEndAndPop(int line) {
    check(current().isEnd(), line);
    stack_.pop_back();
}

// Checks class, tag and the constructed flag, checks that a definite length fits its container,
// then pushes the first child's record.
void CDecoder::enter(uint32_t cls, uint32_t tag) {
    const Record& r = current();
    check(!r.isEnd() && r.cls == cls && r.constructed && r.tag == tag, 400);
    if (r.length != kIndefinite) requireFits(r, limitBelowCurrent(), 401);
    next();
}

// The child level must be at its end record. Its container must match the expected class and tag
// before it is popped and its sibling read. Indefinite end octets were already consumed by next.
void CDecoder::leave(uint32_t cls, uint32_t tag) {
    requireEndAndPop(415);
    check(!stack_.empty(), 416);
    const Record& r = stack_.back();
    check(r.cls == cls && r.constructed && r.tag == tag, 417);
    stack_.pop_back();
    next();
}

// Changes the current record in place; the retagged flag makes readElement rebuild the header
// instead of copying it.
void CDecoder::retag(uint32_t cls, uint32_t tag, uint32_t newCls, uint32_t newTag) {
    Record& r = stack_.back();
    check(!r.isEnd() && r.cls == cls && r.tag == tag, 435);
    r.cls = newCls;
    r.tag = newTag;
    r.retagged = true;
}

// Copies the content, skips past it, then pops the record and reads the sibling. The constructed
// flag is not checked here.
VQUtil::CMemBlob CDecoder::takePrimitive(int line) {
    const Record& r = current();
    requireFits(r, limitBelowCurrent(), line);
    VQUtil::CMemBlob content(data_, position_, r.length, 64);
    position_ += r.length;
    stack_.pop_back();
    next();
    return content;
}

void CDecoder::readNull() {
    const Record& r = current();
    check(!r.isEnd() && r.cls == 0 && !r.constructed && r.tag == 5 && r.length == 0, 90);
    takePrimitive(90);
}

bool CDecoder::readBoolean() {
    const Record& r = current();
    check(r.cls == 0 && !r.constructed && r.tag == 1 && r.length == 1, 101);
    return takePrimitive(101)[0] != 0;
}

VQCrypt::COID CDecoder::readOID() {
    const Record& r = current();
    check(r.cls == 0 && !r.constructed && r.tag == 6, 203);
    return VQCrypt::COID(takePrimitive(203));
}

VQUtil::CMemBlob CDecoder::readIntegerBytes() {
    const Record& r = current();
    check(r.cls == 0 && !r.constructed && r.tag == 2, 278);
    return takePrimitive(278);
}

// Content octets are packed big-endian with no sign extension, so content FF returns 255. The
// overflow flag is set when a byte is shifted in while the top byte is nonzero: 01 00 00 00 00
// sets it, 00 00 00 00 05 does not.
int32_t CDecoder::readNumber(uint32_t tag, int line, bool* overflow) {
    const Record& r = current();
    check(r.cls == 0 && !r.constructed && r.tag == tag, line);
    VQUtil::CMemBlob c = takePrimitive(line);
    if (overflow) *overflow = false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < c.size(); ++i) {
        if ((v & 0xFF000000u) && overflow) *overflow = true;
        v = (v << 8) | c[i];
    }
    return static_cast<int32_t>(v);
}

int32_t CDecoder::readInteger(bool* overflow) { return readNumber(2, 278, overflow); }
int32_t CDecoder::readEnumerated(bool* overflow) { return readNumber(10, 312, overflow); }

// Walks a constructed (segmented) string value without recursion, handing the
// content of every primitive segment to `leaf` in document order.
template <class Leaf>
void CDecoder::walkSegments(uint32_t tag, int lineFits, int lineEnd, Leaf leaf) {
    // base is the stack depth of the outer string's record; getting back to it means the whole
    // value has been consumed.
    const std::size_t base = stack_.size();
    {
        const Record& r = current();
        if (r.length != kIndefinite) requireFits(r, limitBelowCurrent(), lineFits);
    }
    next();
    for (;;) {
        const Record& r = current();
        // An end record closes one nesting level: the end record and its container are popped,
        // then the sibling is read.
        if (r.isEnd()) {
            stack_.pop_back();
            check(stack_.size() >= base, lineEnd);
            stack_.pop_back();
            next();
            if (stack_.size() == base) return;  // the outer value is done: its sibling is current
            continue;
        }
        // Every nested segment must carry the outer string's tag; constructed or indefinite
        // segments are entered rather than read.
        check(r.tag == tag, lineEnd);
        if (r.constructed || r.length == kIndefinite) {
            if (r.length != kIndefinite) requireFits(r, limitBelowCurrent(), lineFits);
            next();
            continue;
        }
        leaf(takePrimitive(lineFits));
    }
}

// A primitive definite value is returned directly; constructed or indefinite values have their
// segments concatenated.
VQUtil::CMemBlob CDecoder::readOctetString() {
    const Record& r = current();
    check(!r.isEnd() && r.tag == 4, 158);
    if (!r.constructed && r.length != kIndefinite) return takePrimitive(171);
    VQUtil::CMemBlob out;
    walkSegments(4, 171, 186, [&](const VQUtil::CMemBlob& seg) { out.append(seg); });
    return out;
}

namespace {
// The first content octet is the unused-bit count; empty content gives an empty string.
CBitString bitsFromContent(const VQUtil::CMemBlob& c) {
    if (c.size() == 0) return CBitString();
    return CBitString(c.data() + 1, c.size() - 1, c[0]);
}
}  // namespace

CBitString CDecoder::readBitString() {
    const Record& r = current();
    check(!r.isEnd() && r.tag == 3, 115);
    if (!r.constructed && r.length != kIndefinite) return bitsFromContent(takePrimitive(128));
    CBitString out;
    // Segments are joined with CBitString::append, which throws unless every segment but the last
    // has zero unused bits.
    walkSegments(3, 128, 144, [&](const VQUtil::CMemBlob& seg) { out.append(bitsFromContent(seg)); });
    return out;
}

VQUtil::CTime CDecoder::readTime() {
    const Record& r = current();
    check(!r.isEnd() && (r.tag == 23 || r.tag == 24), 221);
    uint32_t tag = r.tag;
    // Retagging as OCTET STRING reuses the segment handling; the saved original tag still selects
    // the text format when parsing.
    retag(0, tag, 0, 4);
    VQUtil::CMemBlob text = readOctetString();
    VQUtil::CTime t;
    // Malformed time text is refused rather than read as some other instant.
    check(t.fromBytes(text, int(tag)), 230);
    return t;
}

VQUtil::CText CDecoder::readText() {
    const Record& r = current();
    uint32_t tag = r.tag;
    check(!r.isEnd() && (tag == 12 || tag == 19 || tag == 20 || tag == 22 || tag == 26 || tag == 28 || tag == 30),
          237);
    // Same retag as for times; the original tag selects the character set.
    retag(0, tag, 0, 4);
    VQUtil::CMemBlob bytes = readOctetString();
    return VQUtil::CText(bytes, int(tag));
}

// Consumes the current element and returns its octets as they stand in the
// data (the header as read, even when the element was retagged).
VQUtil::CMemBlob CDecoder::rawElement(Record& e) {
    // Indefinite elements are walked level by level, and definite children are skipped by their
    // lengths. The result spans from the stored header offset to the end position.
    check(!current().isEnd(), 329);
    e = current();
    if (e.length == kIndefinite) {
        check(e.constructed, 356);
        const std::size_t base = stack_.size();
        next();
        for (;;) {
            const Record& r = current();
            if (r.isEnd()) {
                stack_.pop_back();
                if (stack_.size() == base) break;
                stack_.pop_back();
                next();
                continue;
            }
            if (r.length == kIndefinite) {
                check(r.constructed, 356);
                next();
                continue;
            }
            requireFits(r, limitBelowCurrent(), 345);
            position_ += r.length;
            stack_.pop_back();
            next();
        }
    } else {
        requireFits(e, limitBelowCurrent(), 345);
        position_ += e.length;
    }
    VQUtil::CMemBlob raw(data_, e.offset, position_ - e.offset, 64);
    stack_.pop_back();
    next();
    return raw;
}

// For a retagged element, a header built from the record's current class and tag and its length as
// read replaces the original header in front of the untouched content.
VQUtil::CMemBlob CDecoder::readElement() {
    Record e;
    VQUtil::CMemBlob raw = rawElement(e);
    if (!e.retagged) return raw;
    VQUtil::CMemBlob out;
    e.writeTag(out);
    e.writeLength(out);
    out.append(raw.data() + e.headerLength, raw.size() - e.headerLength);
    return out;
}

// The element's octets without its header.
VQUtil::CMemBlob CDecoder::readContents() {
    Record e;
    VQUtil::CMemBlob raw = rawElement(e);
    return VQUtil::CMemBlob(raw, e.headerLength, raw.size() - e.headerLength, 64);
}

}  // namespace BER
