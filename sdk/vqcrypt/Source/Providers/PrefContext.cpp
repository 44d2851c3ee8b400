// Preference contexts and their composition.
#include "vqpki/PrefContext.h"

#include <cstring>
#include <string>

#include "vqcrypt/Cert.h"
#include "vqutil/BaseEncoding.h"
#include "x509/Extensions.h"

namespace VQCrypt {

// RFC 3739 QCStatements: statement identifiers with optional information.
class CQCStatements : public CCodecSequenceOf<CTVPair> {
public:
    static constexpr int kExtension = 155;
    // Returns a heap copy of the whole sequence, owned by the caller.
    ICodec* clone() const override { return new CQCStatements(*this); }
};

}  // namespace VQCrypt

namespace VQPKI {

using VQUtil::CCab;
using VQUtil::CCabKey;

namespace {

// The process default cabinet: created empty at first use, destroyed at exit.
CCab& defaultCab() {
    static CCab cab;
    return cab;
}

// A missing section and a section without the key both give false. The getters below test this
// first, so a missing setting yields the caller's default and an absent entry is never read.
bool cabHas(const CCab& cab, const char* section, const char* key) {
    return cab.has(section) && cab.getCab(section).has(key);
}

bool cabGetBool(const CCab& cab, const char* section, const char* key, bool def) {
    return cabHas(cab, section, key) ? cab.getCab(section).getBool(key) : def;
}

int32_t cabGetInt(const CCab& cab, const char* section, const char* key, int32_t def) {
    return cabHas(cab, section, key) ? cab.getCab(section).getInt(key) : def;
}

std::string cabGetString(const CCab& cab, const char* section, const char* key) {
    // An absent setting gives an empty string, so here an empty stored text cannot be told apart
    // from a missing one.
    return cabHas(cab, section, key) ? std::string(cab.getCab(section).getText(key)) : std::string();
}

// Always an independent copy, never a view into `cab`.
CCab cabGetCab(const CCab& cab, const char* section, const char* key) {
    if (!cabHas(cab, section, key)) return CCab();
    CCab sectionView = cab.getCab(section);
    CCab out(sectionView.getCab(key));
    return out;
}

// If either pointer is null the result is false, so a null section or key never matches the fixed
// names it is compared with.
bool same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

// Each default-cabinet helper reads the shared process cabinet at the moment of the call, so every
// context built on them sees whatever it holds then.
bool defaultCabHas(const char* section, const char* key) { return cabHas(defaultCab(), section, key); }
bool defaultCabGetBool(const char* section, const char* key, bool def) {
    return cabGetBool(defaultCab(), section, key, def);
}
int32_t defaultCabGetInt(const char* section, const char* key, int32_t def) {
    return cabGetInt(defaultCab(), section, key, def);
}
std::string defaultCabGetString(const char* section, const char* key) {
    return cabGetString(defaultCab(), section, key);
}
CCab defaultCabGetCab(const char* section, const char* key) { return cabGetCab(defaultCab(), section, key); }

// ---- DefaultPrefContext ----

bool DefaultPrefContext::has(const char* s, const char* k) const { return defaultCabHas(s, k); }
bool DefaultPrefContext::getBool(const char* s, const char* k, bool def) const { return defaultCabGetBool(s, k, def); }
int32_t DefaultPrefContext::getInt(const char* s, const char* k, int32_t def) const {
    return defaultCabGetInt(s, k, def);
}
std::string DefaultPrefContext::getString(const char* s, const char* k) const { return defaultCabGetString(s, k); }
CCab DefaultPrefContext::getCab(const char* s, const char* k) const { return defaultCabGetCab(s, k); }
// Holds no state of its own, so a clone is just a new instance reading the same shared cabinet.
IPrefContext* DefaultPrefContext::clone() const { return new DefaultPrefContext(); }

// ---- ValidityModelCertificatePrefContext ----

bool ValidityModelCertificatePrefContext::has(const char* section, const char* key) const {
    // Answers only for the single pair Vorlane_Validation / ValidityModel, and only once a value
    // has been recorded. In a composition, every other lookup falls through to later contexts.
    return hasValue && same(section, "Vorlane_Validation") && same(key, "ValidityModel");
}

int32_t ValidityModelCertificatePrefContext::getInt(const char* section, const char* key, int32_t def) const {
    return has(section, key) ? value_ : def;
}

// Clears the recorded model, so has() reports nothing until a value is set again.
void ValidityModelCertificatePrefContext::reset() {
    hasValue = 0;
    value_ = 999;
}

void ValidityModelCertificatePrefContext::enterCertificate(const VQCrypt::IBaseCert& cert) {
    // A certificate without the validity-model extension leaves the model of
    // an earlier certificate in place.
    VQCrypt::IExtensions& extensions = cert.extensions();
    VQUtil::CIterator<VQCrypt::IExtension> ext = extensions.find(VQCrypt::COID(VQCrypt::CValidityModel::kExtension));
    if (ext == extensions.end()) return;
    VQCrypt::CValidityModel* model = VQCrypt::extensionValueAs<VQCrypt::CValidityModel>(*ext);
    // Passes 1 when the extension value reads as a validity model naming the chain model. It
    // passes 0 when it names another model or cannot be read as one.
    setValue(model && model->model().isKnown(VQCrypt::CValidityModel::kChainModel) ? 1 : 0);
}

// Copies both the flag and the value, so the clone answers exactly as this context does when it is
// cloned.
IPrefContext* ValidityModelCertificatePrefContext::clone() const {
    auto* c = new ValidityModelCertificatePrefContext();
    c->hasValue = hasValue;
    c->value_ = value_;
    return c;
}

// ---- CPrefContext ----

class CPrefContextImpl : public VQUtil::CBase {
public:
    // Owns its context pointer, which may be null; the destructor deletes it.
    explicit CPrefContextImpl(IPrefContext* c) : context(c) {}
    ~CPrefContextImpl() { delete context; }
    IPrefContext* context;
};

// With no context, every getter returns its default and has() is false.
CPrefContext::CPrefContext() : impl_(new CPrefContextImpl(nullptr)) {}

CPrefContext::CPrefContext(const IPrefContext& context) : impl_(nullptr) {
    // The clone is made before the impl is allocated. If that allocation throws, the catch frees
    // the clone, since no destructor runs for a half-built object.
    IPrefContext* c = context.clone();
    try {
        impl_ = new CPrefContextImpl(c);
    } catch (...) {
        delete c;
        throw;
    }
}

CPrefContext::CPrefContext(const CPrefContext& other)
    : VQUtil::CBase(), IPrefContext(), impl_(nullptr) {
    // A null context in the source stays null in the copy instead of being cloned.
    IPrefContext* c = other.impl_->context ? other.impl_->context->clone() : nullptr;
    try {
        impl_ = new CPrefContextImpl(c);
    } catch (...) {
        delete c;
        throw;
    }
}

// Takes its argument by value, so the copy, and any exception from it, happens before this object
// changes. The swap hands the old impl to other, whose destructor frees it.
CPrefContext& CPrefContext::operator=(CPrefContext other) noexcept {
    std::swap(impl_, other.impl_);
    return *this;
}

CPrefContext::~CPrefContext() { delete impl_; }

bool CPrefContext::has(const char* s, const char* k) const {
    return impl_->context && impl_->context->has(s, k);
}
bool CPrefContext::getBool(const char* s, const char* k, bool def) const {
    return impl_->context ? impl_->context->getBool(s, k, def) : def;
}
int32_t CPrefContext::getInt(const char* s, const char* k, int32_t def) const {
    return impl_->context ? impl_->context->getInt(s, k, def) : def;
}
std::string CPrefContext::getString(const char* s, const char* k) const {
    return impl_->context ? impl_->context->getString(s, k) : std::string();
}
CCab CPrefContext::getCab(const char* s, const char* k) const {
    return impl_->context ? impl_->context->getCab(s, k) : CCab();
}
void CPrefContext::reset() {
    if (impl_->context) impl_->context->reset();
}
void CPrefContext::enterCertificate(const VQCrypt::IBaseCert& cert) {
    if (impl_->context) impl_->context->enterCertificate(cert);
}
// Cloning the wrapper also clones the held context, giving a fully independent copy.
IPrefContext* CPrefContext::clone() const { return new CPrefContext(*this); }

// ---- CabPrefContext ----

bool CabPrefContext::has(const char* s, const char* k) const { return cabHas(cab_, s, k); }
bool CabPrefContext::getBool(const char* s, const char* k, bool def) const { return cabGetBool(cab_, s, k, def); }
int32_t CabPrefContext::getInt(const char* s, const char* k, int32_t def) const {
    return cabGetInt(cab_, s, k, def);
}
std::string CabPrefContext::getString(const char* s, const char* k) const { return cabGetString(cab_, s, k); }
CCab CabPrefContext::getCab(const char* s, const char* k) const { return cabGetCab(cab_, s, k); }
IPrefContext* CabPrefContext::clone() const { return new CabPrefContext(*this); }

// ---- CertStackPrefContext ----

void CertStackPrefContext::ageEntries() {
    // Each call adds one to the age of every stored entry and drops those past their End. Without
    // End the limit is the largest uint32, so the entry stays. Example: End 2 keeps an entry at
    // ages 1 and 2 and erases it when its age reaches 3.
    for (auto& [name, entries] : map_) {
        for (auto it = entries.begin(); it != entries.end();) {
            ++it->age;
            // End is compared as unsigned, so a negative stored End turns into a large number and
            // keeps the entry.
            uint32_t end = it->cab.has("End") ? uint32_t(it->cab.getInt("End")) : 0xFFFFFFFFu;
            if (end < uint32_t(it->age))
                it = entries.erase(it);
            else
                ++it;
        }
    }
}

// Walks each section, then each key, then the entries numbered 0, 1, 2 and so on, stopping at the
// first missing number. A numbered value that is not a cabinet is skipped without ending the scan.
void CertStackPrefContext::pushPreferences(const CCab& certPrefs) {
    for (auto s = certPrefs.begin(), se = certPrefs.end(); s != se; ++s) {
        const std::string& section = s->first.str();
        CCab sectionCab = certPrefs.getCab(s->first);
        for (auto k = sectionCab.begin(), ke = sectionCab.end(); k != ke; ++k) {
            const std::string& key = k->first.str();
            CCab keyCab = sectionCab.getCab(k->first);
            auto& entries = map_[{section, key}];
            for (uint32_t n = 0;; ++n) {
                CCabKey number(n);
                if (!keyCab.has(number)) break;
                if (keyCab.kind(number) != CCab::Cabinet) continue;
                CustomPrefEntry entry;
                entry.cab = CCab(keyCab.getCab(number));
                // push_front puts later numbers and later certificates ahead of earlier ones, and
                // lookup returns the first match, so the most recently pushed entry wins. Example:
                // entries 0 and 1 pushed onto an empty list leave the order 1, 0.
                entries.push_front(std::move(entry));
            }
        }
    }
}

namespace {

// Hex text of the given bytes, used as the names looked up in the custom cabinet.
std::string hexName(const VQUtil::IConstMem& bytes) {
    VQUtil::CMemBlob hex = VQUtil::hexEncode(bytes);
    return std::string(reinterpret_cast<const char*>(hex.data()));
}

// The name of an identifier in the custom preferences: its dotted text as
// IA5String bytes with two zero bytes, in hex.
std::string oidName(const VQCrypt::COID& oid) { return hexName(oid.toText().toBlobTerminated(VQUtil::kIA5String)); }

// The first identifier of the pairs whose name the custom cabinet holds.
template <class List>
bool findPairName(const List* pairs, const CCab& custom, std::string& name) {
    // A certificate without the extension gives null here, which counts as no match.
    if (!pairs) return false;
    // Pairs are tried in their stored order, and the first whose identifier name is a key of the
    // custom cabinet wins; later matching pairs are ignored.
    for (const VQCrypt::CTVPair* pair : *pairs) {
        std::string candidate = oidName(pair->getType());
        if (custom.has(candidate.c_str())) {
            name = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

void CertStackPrefContext::enterCertificate(const VQCrypt::IBaseCert& cert) {
    // Ageing runs first, even when no custom preferences exist, so every entered certificate
    // counts toward the Start and End of earlier entries. Entries pushed below are not aged by
    // this same call.
    ageEntries();
    CCab custom = defaultCabGetCab("VQPKI", "CustomCertPrefs");
    if (custom.size() == 0) return;
    // The certificate is named by its key identifier, else by one of its
    // policies, else by one of its statement identifiers.
    std::string name;
    bool found = false;
    // The SHA-1 key identifier is tried only for certificates of kind 0 that carry a public key.
    // If its hex name is not in the custom cabinet, the policy and statement searches below may
    // overwrite name.
    if (cert.kind() == 0 && cert.hasPublicKey()) {
        name = hexName(cert.publicKey()->keyIdentifier(VQCrypt::CAlgorithmID(VQCrypt::SHA1Params())));
        found = custom.has(name.c_str());
    }
    if (!found)
        found = findPairName(VQCrypt::findExtensionValue<VQCrypt::CCertificatePolicies>(cert.extensions()), custom, name);
    if (!found)
        found = findPairName(VQCrypt::findExtensionValue<VQCrypt::CQCStatements>(cert.extensions()), custom, name);
    // An unmatched certificate adds nothing, but entering it has still aged the existing entries.
    if (!found) return;
    pushPreferences(custom.getCab(name.c_str()));
}

const CCab* CertStackPrefContext::lookup(const char* section, const char* key) const {
    // A null key or section is read as an empty string.
    std::string k = key ? key : "";
    std::string condition;
    bool conditional = false;
    // A key of the form name:cond is split at the first colon. The name selects the entry list,
    // and cond must be present in an entry's cabinet. Example: "Mode:Strict" looks up key "Mode"
    // and accepts only entries holding "Strict".
    if (auto colon = k.find(':'); colon != std::string::npos) {
        condition = k.substr(colon + 1);
        k.resize(colon);
        conditional = true;
    }
    auto found = map_.find({section ? section : "", k});
    if (found == map_.end()) return nullptr;
    for (const CustomPrefEntry& e : found->second) {
        // An entry is visible only once its age reaches Start, which defaults to 0. Example: with
        // Start 2, the entry is skipped at ages 0 and 1.
        uint32_t start = e.cab.has("Start") ? uint32_t(e.cab.getInt("Start")) : 0;
        if (uint32_t(e.age) < start) continue;
        if (conditional && !e.cab.has(condition.c_str())) continue;
        return &e.cab;
    }
    return nullptr;
}

bool CertStackPrefContext::has(const char* s, const char* k) const { return lookup(s, k) != nullptr; }
bool CertStackPrefContext::getBool(const char* s, const char* k, bool def) const {
    const CCab* e = lookup(s, k);
    // The setting is stored under Value in the entry's cabinet; def is used only when no entry is
    // visible.
    return e ? e->getBool("Value") : def;
}
int32_t CertStackPrefContext::getInt(const char* s, const char* k, int32_t def) const {
    const CCab* e = lookup(s, k);
    return e ? e->getInt("Value") : def;
}
std::string CertStackPrefContext::getString(const char* s, const char* k) const {
    const CCab* e = lookup(s, k);
    return e ? std::string(e->getText("Value")) : std::string();
}
CCab CertStackPrefContext::getCab(const char* s, const char* k) const {
    const CCab* e = lookup(s, k);
    if (!e) return CCab();
    CCab out(e->getCab("Value"));
    return out;
}
IPrefContext* CertStackPrefContext::clone() const { return new CertStackPrefContext(*this); }

// ---- PrefContextComposition ----

class PrefContextCompositionImpl : public VQUtil::CBase {
public:
    PrefContextCompositionImpl() = default;
    // Deep-copies every member and the two fixed contexts. Each slot is added as null before
    // cloning, so a clone is never left without an owner. The catch frees whatever was already
    // cloned, because the destructor does not run when a constructor throws.
    PrefContextCompositionImpl(const PrefContextCompositionImpl& other) {
        try {
            for (IPrefContext* m : other.members) {
                members.push_back(nullptr);
                members.back() = m->clone();
            }
            if (other.certStack)
                certStack = static_cast<CertStackPrefContext*>(other.certStack->clone());
            if (other.defaults) defaults = static_cast<DefaultPrefContext*>(other.defaults->clone());
        } catch (...) {
            clear();
            throw;
        }
    }
    ~PrefContextCompositionImpl() { clear(); }

    // Deleting a null slot left by a failed copy does nothing. The pointers are reset so a later
    // clear or the destructor does not free them twice.
    void clear() noexcept {
        for (IPrefContext* m : members) delete m;
        members.clear();
        delete certStack;
        certStack = nullptr;
        delete defaults;
        defaults = nullptr;
    }

    // Owned clones, searched front to back ahead of certStack and defaults.
    std::list<IPrefContext*> members;
    CertStackPrefContext* certStack = nullptr;
    DefaultPrefContext* defaults = nullptr;
};

PrefContextComposition::PrefContextComposition() : impl_(new PrefContextCompositionImpl()) {}
PrefContextComposition::PrefContextComposition(const PrefContextComposition& other)
    : VQUtil::CBase(), IPrefContext(), impl_(new PrefContextCompositionImpl(*other.impl_)) {}
PrefContextComposition::~PrefContextComposition() { delete impl_; }

// The list slot is made before cloning. If the clone throws, only the placeholder has to be
// removed; if the slot cannot be made, no clone exists yet to leak.
void PrefContextComposition::append(const IPrefContext& context) {
    impl_->members.push_back(nullptr);
    try {
        impl_->members.back() = context.clone();
    } catch (...) {
        impl_->members.pop_back();
        throw;
    }
}

void PrefContextComposition::prepend(const IPrefContext& context) {
    impl_->members.push_front(nullptr);
    try {
        impl_->members.front() = context.clone();
    } catch (...) {
        impl_->members.pop_front();
        throw;
    }
}

void PrefContextComposition::addDefaultContext() {
    // A second call keeps the existing context instead of adding another.
    if (!impl_->defaults) impl_->defaults = new DefaultPrefContext();
}

void PrefContextComposition::addCertStackContext() {
    if (!impl_->certStack) impl_->certStack = new CertStackPrefContext();
}

// Priority runs through the members in list order, then the certificate stack, then the default
// cabinet. The first context that has the key answers every getter for it, and lower contexts are
// not consulted.
const IPrefContext* PrefContextComposition::findContext(const char* s, const char* k) const {
    for (IPrefContext* m : impl_->members)
        if (m->has(s, k)) return m;
    if (impl_->certStack && impl_->certStack->has(s, k)) return impl_->certStack;
    if (impl_->defaults && impl_->defaults->has(s, k)) return impl_->defaults;
    return nullptr;
}

bool PrefContextComposition::has(const char* s, const char* k) const { return findContext(s, k) != nullptr; }
bool PrefContextComposition::getBool(const char* s, const char* k, bool def) const {
    const IPrefContext* c = findContext(s, k);
    return c ? c->getBool(s, k, def) : def;
}
int32_t PrefContextComposition::getInt(const char* s, const char* k, int32_t def) const {
    const IPrefContext* c = findContext(s, k);
    return c ? c->getInt(s, k, def) : def;
}
std::string PrefContextComposition::getString(const char* s, const char* k) const {
    const IPrefContext* c = findContext(s, k);
    return c ? c->getString(s, k) : std::string();
}
CCab PrefContextComposition::getCab(const char* s, const char* k) const {
    const IPrefContext* c = findContext(s, k);
    return c ? c->getCab(s, k) : CCab();
}

// Only the members and the certificate stack are reset or told about certificates; the
// default-cabinet context is left out of both.
void PrefContextComposition::reset() {
    for (IPrefContext* m : impl_->members) m->reset();
    if (impl_->certStack) impl_->certStack->reset();
}

void PrefContextComposition::enterCertificate(const VQCrypt::IBaseCert& cert) {
    for (IPrefContext* m : impl_->members) m->enterCertificate(cert);
    if (impl_->certStack) impl_->certStack->enterCertificate(cert);
}

IPrefContext* PrefContextComposition::clone() const { return new PrefContextComposition(*this); }

}  // namespace VQPKI
