/*
 * Holds player strings as garbage-collected UTF-16 nodes and works on them. PlayerStringPool keeps
 * the collector handle, a rooted empty string that the factories fall back to, and an optional
 * intern callback. PlayerStringData stores a length, a legacy flag and units. append builds a node
 * whose prefix_ points at the left operand and whose characters_ hold only the right part. chars()
 * flattens such chains on first read and caches the result. PlayerString wraps a data pointer with
 * conversion, comparison, slicing and case mapping, and WideBuffer is a separately allocated
 * growable unit array.
 */
#include "playercore/player_string.h"

#include <cmath>
#include <cstring>
#include <new>

#include "playercore/strutil.h"

using KVgc::GC;

namespace {

char16_t* allocUnits(GC* gc, uint32_t length) {
  // Lengths at or above 0x3ffffff8 units are refused before the byte count (length + 1) * 2 is
  // formed; the extra unit holds the terminating zero.
  if (length >= 0x7ffffff0u / 2) return nullptr;
  // Pointer-free data: the collector does not scan the units.
  return static_cast<char16_t*>(gc->alloc((static_cast<size_t>(length) + 1) * 2, 0));
}

// True when each of the n units is below 128; n of zero gives true.
bool isAsciiUnits(const char16_t* u, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (u[i] >= 128) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- pool

PlayerStringPool::PlayerStringPool(GC* gc) : gc_(gc) {
  // The empty string is built once per pool, before the root that covers it is created.
  empty_ = PlayerStringData::make(this, u"", 0, false);
  // Wraps the address of empty_ in a GCRoot for the pool's lifetime; the destructor deletes it.
  root_ = new KVgc::GCRoot(gc, &empty_, sizeof empty_);
}

PlayerStringPool::~PlayerStringPool() { delete root_; }

// Without an intern callback the string comes back unchanged; with one, the callback may return
// another node or null, and computeFoldedTwin treats null as failure.
PlayerStringData* PlayerStringPool::internLegacy(PlayerStringData* s) {
  return intern_ ? intern_(internContext_, s) : s;
}

// ---------------------------------------------------------------- data

PlayerStringData::PlayerStringData(PlayerStringPool* pool, uint32_t length, bool legacy)
    : length_(length), legacy_(legacy ? 1 : 0), pool_(pool) {}

PlayerStringData::~PlayerStringData() {
  StrUtil::release(codePageCopy_);
  StrUtil::release(utf8Cache_);
}

// Copies length units into a fresh zero-terminated buffer and wraps it in a new node; any
// allocation failure gives null, which the PlayerString factories replace with the pool's empty
// string.
PlayerStringData* PlayerStringData::make(PlayerStringPool* pool, const char16_t* units, uint32_t length,
                                         bool legacy) {
  GC* gc = pool->gc();
  char16_t* buf = allocUnits(gc, length);
  if (!buf) return nullptr;
  std::memcpy(buf, units, static_cast<size_t>(length) * 2);
  buf[length] = 0;
  auto* d = new (gc) PlayerStringData(pool, length, legacy);
  if (!d) return nullptr;
  d->characters_ = buf;
  KVgc::keepAlive(buf);
  return d;
}

// A node with no prefix already holds all its units. Otherwise each node in the chain holds only
// the units past its prefix's length, so the walk copies every segment to the offset given by that
// prefix length. For "ab" + "cd" the node (length 4) copies "cd" to buf+2, then its prefix copies
// "ab" to buf+0. The flat buffer then replaces the chain, so later calls return at once; null
// means the allocation failed and the chain is left as it was.
const char16_t* PlayerStringData::chars() {
  if (!prefix_.get()) return characters_.get();
  char16_t* buf = allocUnits(GC::getGC(this), length_);
  if (!buf) return nullptr;
  buf[length_] = 0;
  for (PlayerStringData* n = this; n;) {
    PlayerStringData* p = n->prefix_.get();
    uint32_t start = p ? p->length_ : 0;
    std::memcpy(buf + start, n->characters_.get(), static_cast<size_t>(n->length_ - start) * 2);
    n = p;
  }
  characters_ = buf;
  prefix_ = nullptr;
  return buf;
}

// Converts once and caches in utf8Cache_, which the destructor releases; when chars() or the
// conversion fails the cache stays empty, null is returned and the next call tries again.
const char* PlayerStringData::utf8Form() {
  if (!utf8Cache_) {
    const char16_t* u = chars();
    if (u) utf8Cache_ = StrUtil::wideToUtf8(u, false);
  }
  return utf8Cache_;
}

// The empty string gives null, not an empty text; otherwise the caller owns a fresh copy of the
// cached form.
char* PlayerStringData::toUtf8() {
  if (length_ == 0) return nullptr;
  return StrUtil::duplicate(utf8Form());
}

// Legacy strings turn back into their bytes: a unit below 256 gives one byte and a larger one
// gives its high byte then its low byte, the reverse of the pairing in fromNarrow, so 0x8140
// becomes 0x81 0x40. Twice the length plus one covers every unit taking two bytes.
char* PlayerStringData::toNarrow() {
  if (length_ == 0) return nullptr;
  if (!legacy_) return toUtf8();
  const char16_t* u = chars();
  if (!u) return nullptr;
  char* out = StrUtil::allocText(static_cast<size_t>(length_) * 2 + 1);
  if (!out) return nullptr;
  size_t n = 0;
  for (uint32_t i = 0; i < length_; ++i) {
    if (u[i] >= 256) out[n++] = static_cast<char>(u[i] >> 8);
    out[n++] = static_cast<char>(u[i]);
  }
  out[n] = 0;
  return out;
}

// Returns a cached lower-case twin for case-insensitive use. A string with only ASCII units and no
// 'A'..'Z' is its own twin; any other is lower-cased and passed through the pool's intern hook,
// and the result is stored in foldedTwin_ so the work is done once.
PlayerStringData* PlayerStringData::computeFoldedTwin() {
  if (PlayerStringData* t = foldedTwin_.get()) return t;
  const char16_t* u = chars();
  if (!u) return nullptr;
  bool folded = true;
  for (uint32_t i = 0; i < length_ && folded; ++i) folded = u[i] < 128 && !(u[i] >= 'A' && u[i] <= 'Z');
  PlayerStringData* twin = this;
  if (!folded) {
    PlayerString lower = PlayerString(this).toLowerCase();
    twin = pool_->internLegacy(lower.data());
    if (!twin) return nullptr;
  }
  foldedTwin_ = twin;
  return twin;
}

// ---------------------------------------------------------------- strings

PlayerString PlayerString::fromNarrow(PlayerStringPool* pool, const char* text, int contentVersion) {
  // Null or empty text, over-long text, a failed allocation and text that yields no units all give
  // the pool's empty string.
  if (!text || !*text) return PlayerString(pool->empty());
  size_t len = std::strlen(text);
  if (len >= 0x7ffffff0u / 2) return PlayerString(pool->empty());
  char16_t scratch[256];
  // Texts under 256 bytes are decoded into the stack buffer; each byte yields at most one unit, so
  // len + 1 units suffice.
  char16_t* buf = len < 256 ? scratch : StrUtil::allocWide(len + 1);
  if (!buf) return PlayerString(pool->empty());
  uint32_t n = 0;
  // Content versions below 6 read the bytes as a double-byte code page: a lead byte and its
  // follower pack into one unit, high byte first, and other bytes stand alone.
  bool legacy = contentVersion < 6;
  if (legacy) {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    for (size_t i = 0; i < len; ++i) {
      if (StrUtil::isLeadByte(s[i])) {
        if (i + 1 >= len) break;  // a lead byte at the very end is dropped
        buf[n++] = static_cast<char16_t>((s[i] << 8) | s[i + 1]);
        ++i;
      } else {
        buf[n++] = s[i];
      }
    }
  } else {
    // Newer content is decoded as UTF-8; a zero or negative count leaves n at zero and so gives
    // the empty string.
    int32_t k = StrUtil::utf8ToWideCount(text, static_cast<int32_t>(len), buf, static_cast<int32_t>(len + 1));
    n = k > 0 ? static_cast<uint32_t>(k) : 0;
    if (n > 0 && buf[n - 1] == 0) --n;  // a truncated last sequence
  }
  PlayerStringData* d = n ? PlayerStringData::make(pool, buf, n, legacy) : pool->empty();
  // The heap buffer is only scratch; make has already copied the units.
  if (buf != scratch) StrUtil::release(buf);
  return PlayerString(d ? d : pool->empty());
}

// Takes text up to its first zero unit; null text has length zero and gives the empty string.
PlayerString PlayerString::fromWide(PlayerStringPool* pool, const char16_t* text, int contentVersion) {
  return fromWideN(pool, text, static_cast<int32_t>(StrUtil::wideLength(text)), contentVersion);
}

PlayerString PlayerString::fromWideN(PlayerStringPool* pool, const char16_t* units, int32_t count,
                                     int contentVersion) {
  // Versions below 6 mark the result legacy, which changes comparison, narrowing and charCodeAt.
  if (!units || count <= 0) return PlayerString(pool->empty());
  PlayerStringData* d = PlayerStringData::make(pool, units, static_cast<uint32_t>(count), contentVersion < 6);
  return PlayerString(d ? d : pool->empty());
}

// Returns 1 whenever the legacy flags differ and either side holds a non-ASCII unit, so such
// strings never compare equal. Otherwise units are compared in order; when one string is a prefix
// of the other the result is the next unit of the longer one, negated when the left side is
// shorter, so "ab" against "abc" gives -99.
static int compareUnits(const char16_t* a, uint32_t la, bool legacyA, const char16_t* b, uint32_t lb, bool legacyB) {
  if (legacyA != legacyB && !(isAsciiUnits(a, la) && isAsciiUnits(b, lb))) return 1;
  uint32_t n = la < lb ? la : lb;
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  if (la == lb) return 0;
  return la < lb ? -static_cast<int>(b[n]) : static_cast<int>(a[n]);
}

int PlayerString::compare(const PlayerString& other) const {
  // The same node equals itself without reading units; an empty string sorts before a non-empty
  // one.
  if (data_ == other.data_) return 0;
  uint32_t la = data_->length(), lb = other.data_->length();
  if (la == 0 || lb == 0) return la == lb ? 0 : (la == 0 ? -1 : 1);
  const char16_t* a = data_->chars();
  const char16_t* b = other.data_->chars();
  // A failed flatten counts as unequal.
  if (!a || !b) return 1;
  return compareUnits(a, la, data_->isLegacy(), b, lb, other.data_->isLegacy());
}

// Compares with a zero-terminated UTF-16 text whose legacy flag the caller supplies; empty sides
// are handled as in compare.
int PlayerString::compareWide(const char16_t* units, bool legacy) const {
  uint32_t lb = static_cast<uint32_t>(StrUtil::wideLength(units));
  uint32_t la = data_->length();
  if (la == 0 || lb == 0) return la == lb ? 0 : (la == 0 ? -1 : 1);
  const char16_t* a = data_->chars();
  if (!a) return 1;
  return compareUnits(a, la, data_->isLegacy(), units, lb, legacy);
}

// Builds a lazy concatenation: the left node becomes the prefix untouched, and only the right side
// is flattened so its units can be shared instead of copied. An empty operand returns the other
// operand, and overflow or a failed allocation returns the left string unchanged. The result takes
// the left side's legacy flag.
PlayerString PlayerString::append(const PlayerString& other) const {
  if (other.isEmpty()) return *this;
  if (isEmpty()) return other;
  PlayerStringData* right = other.data_;
  const char16_t* rightUnits = right->chars();
  uint64_t total = static_cast<uint64_t>(data_->length()) + right->length();
  if (!rightUnits || total >= 0x7ffffff0u / 2) return *this;
  PlayerStringPool* pool = data_->pool();
  auto* node = new (pool->gc()) PlayerStringData(pool, static_cast<uint32_t>(total), data_->isLegacy());
  if (!node) return *this;
  node->prefix_ = data_;
  node->characters_ = const_cast<char16_t*>(rightUnits);  // shared with the right part
  KVgc::keepAlive(right);
  KVgc::keepAlive(rightUnits);
  return PlayerString(node);
}

PlayerString PlayerString::substring(int32_t start, int32_t end) const {
  PlayerStringPool* pool = data_->pool();
  int32_t len = static_cast<int32_t>(data_->length());
  // An end of -1 or past the length means the end of the string, so "hello".substring(1, -1) is
  // "ello".
  if (end == -1 || end > len) end = len;
  // A negative start reads nothing outside the string: it gives the empty string.
  if (len == 0 || start < 0 || start == end || start >= len || end - start <= 0) return PlayerString(pool->empty());
  const char16_t* u = data_->chars();
  if (!u) return PlayerString(pool->empty());
  // The slice is copied into its own node rather than sharing the source units.
  PlayerStringData* d = PlayerStringData::make(pool, u + start, static_cast<uint32_t>(end - start), data_->isLegacy());
  KVgc::keepAlive(data_);
  return PlayerString(d ? d : pool->empty());
}

// Range rules match substring; an empty range equals only an empty string.
bool PlayerString::substringEquals(int32_t start, int32_t end, const PlayerString& other) const {
  int32_t len = static_cast<int32_t>(data_->length());
  if (end == -1 || end > len) end = len;
  if (len == 0 || start < 0 || start == end || start >= len || end - start <= 0) return other.isEmpty();
  if (static_cast<uint32_t>(end - start) != other.length()) return false;
  // When neither side is legacy the units are compared in place without building the slice;
  // otherwise the general equality path with its legacy handling is taken.
  if (!isLegacy() && !other.isLegacy()) {
    const char16_t* a = data_->chars();
    const char16_t* b = other.data_->chars();
    return a && b && std::memcmp(a + start, b, static_cast<size_t>(end - start) * 2) == 0;
  }
  return substring(start, end).equals(other);
}

// Works on a fresh copy so the source stays unchanged. The leading ASCII run goes through the byte
// folding tables; from the first unit at or above 128, the rest of the text up to its terminating
// zero goes through the installable wide mapping. On empty input or any failure the string comes
// back as it was.
PlayerString PlayerString::mapCase(bool lower) const {
  if (isEmpty()) return *this;
  const char16_t* u = data_->chars();
  PlayerStringPool* pool = data_->pool();
  PlayerStringData* d = u ? PlayerStringData::make(pool, u, data_->length(), isLegacy()) : nullptr;
  if (!d) return *this;
  char16_t* c = d->characters_.get();
  uint32_t i = 0, n = d->length();
  for (; i < n && c[i] < 128; ++i)
    c[i] = lower ? StrUtil::foldLower(static_cast<uint8_t>(c[i])) : StrUtil::foldUpper(static_cast<uint8_t>(c[i]));
  if (i < n) {
    if (lower) StrUtil::toLowerWide(c + i);
    else StrUtil::toUpperWide(c + i);
  }
  return PlayerString(d);
}

PlayerString PlayerString::toLowerCase() const { return mapCase(true); }
PlayerString PlayerString::toUpperCase() const { return mapCase(false); }

// A negative index gives NaN; an index past the end gives 0 for legacy strings and NaN otherwise.
double PlayerString::charCodeAt(int32_t index) const {
  if (index < 0) return std::nan("");
  if (static_cast<uint32_t>(index) >= length()) return isLegacy() ? 0.0 : std::nan("");
  const char16_t* u = data_->chars();
  return u ? u[index] : std::nan("");
}

int32_t PlayerString::indexOfFrom(char16_t unit, int32_t start) const {
  int32_t len = static_cast<int32_t>(length());
  // A start outside the string gives -1.
  if (start < 0 || start >= len) return -1;
  const char16_t* u = data_->chars();
  if (!u) return -1;
  for (int32_t i = start; i < len; ++i) {
    if (u[i] == unit) return i == len - 1 ? -1 : i - start;
  }
  return -1;
}

// Checks that units and bytes agree over the shorter of the two, so "abc" agrees with "ab" and
// "ab" agrees with "abc"; null text gives true.
bool PlayerString::agreesWithPrefix(const char* text) const {
  if (!text) return true;
  const char16_t* u = data_->chars();
  if (!u) return false;
  for (uint32_t i = 0; i < length() && text[i]; ++i)
    if (u[i] != static_cast<uint8_t>(text[i])) return false;
  return true;
}

// ---------------------------------------------------------------- wide buffer

WideBuffer::~WideBuffer() { StrUtil::release(units_); }

// Only grows; new space is zeroed and the count_ units in use are carried over.
bool WideBuffer::reserve(int32_t n) {
  if (n <= capacity_) return true;
  char16_t* u = StrUtil::allocWide(static_cast<size_t>(n));
  if (!u) return false;
  std::memset(u, 0, static_cast<size_t>(n) * 2);
  if (units_) std::memcpy(u, units_, static_cast<size_t>(count_) * 2);
  StrUtil::release(units_);
  units_ = u;
  capacity_ = n;
  return true;
}

bool WideBuffer::push(char16_t unit) {
  // Growth starts when fewer than two slots are free, first to 16 units and then by doubling, so a
  // unit past count_ stays free.
  if (count_ + 1 >= capacity_ && !reserve(capacity_ ? capacity_ * 2 : 16)) return false;
  units_[count_++] = unit;
  return true;
}

bool WideBuffer::append(const char16_t* units, int32_t n) {
  if (n <= 0) return true;
  // The new capacity is n plus twice the old one, capped below 2^30 units: capacity 16, count 10
  // and n 10 give 42.
  if (count_ + n >= capacity_) {
    int64_t cap = static_cast<int64_t>(n) + 2 * static_cast<int64_t>(capacity_);
    if (cap > 0x3fffffff || !reserve(static_cast<int32_t>(cap))) return false;
  }
  std::memcpy(units_ + count_, units, static_cast<size_t>(n) * 2);
  count_ += n;
  return true;
}

bool WideBuffer::appendString(const PlayerString& s) {
  // chars() may flatten a concatenated string first; a failed flatten appends nothing and returns
  // false.
  const char16_t* u = s.chars();
  return u && append(u, static_cast<int32_t>(s.length()));
}
