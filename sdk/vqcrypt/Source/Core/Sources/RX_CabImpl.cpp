/*
 * Implements CCab, a keyed store of typed values (integers, booleans, text, blobs, nested cabinets
 * and custom entries) held in a std::map of CabEntry. A key with a colon after its first character
 * is a path: getters, setters, has and kind split off the head, descend into the nested cabinet of
 * that name and repeat on the tail. Stored entries are deep copies, nested cabinets and custom
 * entries included, while getCab returns a view sharing the nested map. EntryIterator walks the
 * map in key order and reports each key with its kind.
 */
#include <map>
#include <memory>

#include "vqutil/Cab.h"

namespace VQUtil {

namespace {
const char kFile[] = "RX_CabImpl";
}  // namespace

struct CabEntry;
using CabMap = std::map<CCabKey, CabEntry>;

struct CabEntry {
    // Holds the encoded value for the plain kinds; Cabinet and Custom entries keep their value in
    // the owned pointers below.
    CMemBlob bytes{};
    CCab* cab = nullptr;
    ICustomCabEntry* custom = nullptr;
    CCab::Type kind = CCab::Binary;

    CabEntry() = default;
    CabEntry(const CabEntry& o) : bytes(o.bytes), kind(o.kind) {
        // The nested copy is held by unique_ptr while the custom entry is cloned, so a throwing
        // clone does not leak it.
        std::unique_ptr<CCab> c(o.cab ? new CCab(*o.cab) : nullptr);
        custom = o.custom ? o.custom->clone() : nullptr;
        cab = c.release();
    }
    // With no assignment available, store replaces an entry by erasing it and emplacing a copy.
    CabEntry& operator=(const CabEntry&) = delete;
    ~CabEntry() {
        delete custom;
        delete cab;
    }
};

namespace {
// A key is a path when its first colon lies after its first character.
bool splitPath(const std::string& key, std::string& head, std::string& tail) {
    std::size_t colon = key.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // "a:b:c" splits into "a" and "b:c", and the recursion resolves the rest; ":x" stays an
    // ordinary key.
    head = key.substr(0, colon);
    tail = key.substr(colon + 1);
    return true;
}
}  // namespace

class CCabImpl : public CBase {
public:
    CCabImpl(CabMap* map, bool owns) : map(map), owns(owns) {}
    ~CCabImpl() {
        // A view made with ViewTag shares another cabinet's map and leaves it alone on
        // destruction.
        if (owns) delete map;
    }
    CabMap* map;
    bool owns;

    static void store(CCab& cab, const CCabKey& key, const CabEntry& entry);

    // The nested cabinet under a path head (which must exist and be one).
    CCab& nested(const std::string& head) const {
        auto it = map->find(CCabKey(head));
        // A missing head raises CabNoKey, and a head that is not a cabinet raises WrongKind.
        throwUnless(it != map->end(), Err::CabNoKey, kFile, 247);
        throwUnless(it->second.kind == CCab::Cabinet, Err::WrongKind, kFile, 148);
        return *it->second.cab;
    }
};

namespace {
class EntryIterator : public CBase, public IIterator<const CCab::Entry> {
public:
    EntryIterator(const CabMap* map, CabMap::const_iterator pos) : map_(map), pos_(pos) { load(); }
    IIterator* clone() const override { return new EntryIterator(map_, pos_); }
    const CCab::Entry& get() const override {
        // At the end position, both get and increment raise WrongKind.
        throwUnless(pos_ != map_->end(), Err::WrongKind, kFile, 472);
        return current_;
    }
    bool equals(const IIterator& other) const override {
        auto* o = dynamic_cast<const EntryIterator*>(&other);
        // Iterators are equal only when they walk the same map at the same position.
        return o && o->map_ == map_ && o->pos_ == pos_;
    }
    IIterator& increment() override {
        throwUnless(pos_ != map_->end(), Err::WrongKind, kFile, 482);
        ++pos_;
        load();
        return *this;
    }

private:
    void load() {
        // The cached entry is refreshed after each move; at the end it holds an empty key of kind
        // Binary.
        current_ = pos_ == map_->end() ? CCab::Entry(CCabKey(""), CCab::Binary)
                                       : CCab::Entry(pos_->first, pos_->second.kind);
    }
    const CabMap* map_;
    CabMap::const_iterator pos_;
    CCab::Entry current_{CCabKey(""), CCab::Binary};
};

}  // namespace

CCab::CCab() : impl_(nullptr) {
    // The map stays under unique_ptr until CCabImpl has taken it, so a failed allocation of the
    // impl does not leak it.
    std::unique_ptr<CabMap> map(new CabMap());
    impl_ = new CCabImpl(map.get(), true);
    map.release();
}

CCab::CCab(const CCab& other) : impl_(nullptr) {
    // Copying the map copies each CabEntry, which deep-copies nested cabinets and custom entries.
    std::unique_ptr<CabMap> map(new CabMap(*other.impl_->map));
    impl_ = new CCabImpl(map.get(), true);
    map.release();
}

// The view works directly on other's map, so changes made through it show in other.
CCab::CCab(CCab& other, ViewTag) : impl_(new CCabImpl(other.impl_->map, false)) {}

CCab& CCab::operator=(CCab&& other) noexcept {
    if (this != &other) {
        delete impl_;
        impl_ = other.impl_;
        // The moved-from cabinet keeps a null impl_; its destructor accepts that, but its other
        // members would dereference it.
        other.impl_ = nullptr;
    }
    return *this;
}

CCab::~CCab() { delete impl_; }

uint32_t CCab::size() const { return uint32_t(impl_->map->size()); }

bool CCab::has(const CCabKey& key) const {
    std::string head, tail;
    if (splitPath(key.str(), head, tail)) {
        // A path whose head is absent gives false, but a head that is not a cabinet still raises
        // WrongKind from nested.
        if (impl_->map->find(CCabKey(head)) == impl_->map->end()) return false;
        return impl_->nested(head).has(CCabKey(tail));
    }
    return impl_->map->count(key) != 0;
}

CCab::Type CCab::kind(const CCabKey& key) const {
    std::string head, tail;
    if (splitPath(key.str(), head, tail)) return impl_->nested(head).kind(CCabKey(tail));
    auto it = impl_->map->find(key);
    throwUnless(it != impl_->map->end(), Err::CabNoKey, kFile, 247);
    return it->second.kind;
}

// Declares head, tail, it and e inside the calling getter, forwards path keys to the same getter
// on the nested cabinet, and raises CabNoKey for a missing key.
#define CAB_FIND(getter)                                                   \
    std::string head, tail;                                                \
    if (splitPath(key.str(), head, tail)) return impl_->nested(head).getter(CCabKey(tail)); \
    auto it = impl_->map->find(key);                                       \
    throwUnless(it != impl_->map->end(), Err::CabNoKey, kFile, 247);       \
    const CabEntry& e = it->second

int32_t CCab::getInt(const CCabKey& key) const {
    CAB_FIND(getInt);
    throwUnless(e.kind == Integer, Err::WrongKind, kFile, 156);
    const uint8_t* b = e.bytes.data();
    // Four little-endian bytes, as setInt writes them: -2 is stored as FE FF FF FF, which
    // reassembles to 0xFFFFFFFE and reads back as -2.
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

bool CCab::getBool(const CCabKey& key) const {
    CAB_FIND(getBool);
    throwUnless(e.kind == Boolean, Err::WrongKind, kFile, 185);
    return e.bytes[0] != 0;
}

const char* CCab::getText(const CCabKey& key) const {
    CAB_FIND(getText);
    throwUnless(e.kind == Text, Err::WrongKind, kFile, 171);
    // Points into the entry's stored bytes, which setText always ends with a zero byte.
    return reinterpret_cast<const char*>(e.bytes.data());
}

CMemBlob CCab::getBlob(const CCabKey& key) const {
    CAB_FIND(getBlob);
    throwUnless(e.kind == Binary, Err::WrongKind, kFile, 164);
    return CMemBlob(e.bytes, 64);
}

CCab CCab::getCab(const CCabKey& key) const {
    CAB_FIND(getCab);
    throwUnless(e.kind == Cabinet, Err::WrongKind, kFile, 148);
    // The result is a view on the stored nested cabinet, so changes made through it alter this
    // cabinet's content.
    return CCab(*e.cab, ViewTag());
}
#undef CAB_FIND

void CCabImpl::store(CCab& cab, const CCabKey& key, const CabEntry& entry) {
    CCabImpl& impl = *cab.impl_;
    std::string head, tail;
    if (splitPath(key.str(), head, tail)) {
        store(impl.nested(head), CCabKey(tail), entry);
        return;
    }
    CabEntry copy(entry);
    // The copy is made before the old entry is erased, so a failing copy leaves the cabinet
    // unchanged; emplace alone would not replace an existing key.
    impl.map->erase(key);
    impl.map->emplace(key, copy);
}

void CCab::setInt(const CCabKey& key, int32_t value) {
    CabEntry e;
    e.kind = Integer;
    // The top byte is shifted as unsigned so the shift stays well defined for negative values.
    uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(uint32_t(value) >> 24)};
    e.bytes.assign(b, 4);
    CCabImpl::store(*this, key, e);
}

void CCab::setBool(const CCabKey& key, bool value) {
    CabEntry e;
    e.kind = Boolean;
    uint8_t b = value ? 1 : 0;
    e.bytes.assign(&b, 1);
    CCabImpl::store(*this, key, e);
}

void CCab::setText(const CCabKey& key, const char* value) {
    CabEntry e;
    e.kind = Text;
    if (!value) value = "";
    // Null is stored as empty text; the terminator is included so getText can hand out the bytes
    // directly.
    e.bytes.assign(value, kitStrLen(value) + 1);
    CCabImpl::store(*this, key, e);
}

void CCab::setBlob(const CCabKey& key, const IConstMem& value) {
    CabEntry e;
    e.kind = Binary;
    e.bytes = value;
    CCabImpl::store(*this, key, e);
}

void CCab::setCab(const CCabKey& key, const CCab& value) {
    CabEntry e;
    e.kind = Cabinet;
    // The given cabinet is copied here and again by store, so later changes to `value` do not
    // reach the stored one.
    e.cab = new CCab(value);
    CCabImpl::store(*this, key, e);
}

void CCab::setCustom(const CCabKey& key, ICustomCabEntry* adopted) {
    std::unique_ptr<ICustomCabEntry> given(adopted);
    CabEntry e;
    e.kind = Custom;
    // Only a clone is stored; the adopted object is deleted right after, and also when clone
    // throws.
    e.custom = adopted->clone();
    given.reset();
    CCabImpl::store(*this, key, e);
}

CIterator<const CCab::Entry> CCab::begin() const {
    // Iteration follows the map's key order.
    return CIterator<const Entry>(new EntryIterator(impl_->map, impl_->map->begin()));
}

CIterator<const CCab::Entry> CCab::end() const {
    return CIterator<const Entry>(new EntryIterator(impl_->map, impl_->map->end()));
}

}  // namespace VQUtil
