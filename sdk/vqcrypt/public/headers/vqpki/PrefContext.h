// Preference contexts: typed settings addressed by a section (a provider's
// ID) and a key. Contexts can be layered in a composition that answers from
// the first member knowing a setting; the validity-model and certificate-stack
// contexts change their answers as the certificates of a chain are entered.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "vqutil/Cab.h"
#include "vqutil/Errors.h"

namespace VQCrypt {
class IBaseCert;
}

namespace VQPKI {

class IPrefContext : public VQUtil::VirtualDestructor {
public:
    virtual bool has(const char* section, const char* key) const = 0;
    virtual bool getBool(const char* section, const char* key, bool def) const = 0;
    virtual int32_t getInt(const char* section, const char* key, int32_t def) const = 0;
    virtual std::string getString(const char* section, const char* key) const = 0;
    virtual VQUtil::CCab getCab(const char* section, const char* key) const = 0;
    virtual void reset() = 0;
    virtual void enterCertificate(const VQCrypt::IBaseCert& cert) = 0;
    virtual IPrefContext* clone() const = 0;
};

// Readers of the process default cabinet: `section` names an entry holding a
// nested cabinet and `key` an entry of that nested cabinet.
bool defaultCabHas(const char* section, const char* key);
bool defaultCabGetBool(const char* section, const char* key, bool def);
int32_t defaultCabGetInt(const char* section, const char* key, int32_t def);
std::string defaultCabGetString(const char* section, const char* key);
VQUtil::CCab defaultCabGetCab(const char* section, const char* key);

class DefaultPrefContext : public VQUtil::CBase, public IPrefContext {
public:
    bool has(const char* section, const char* key) const override;
    bool getBool(const char* section, const char* key, bool def) const override;
    int32_t getInt(const char* section, const char* key, int32_t def) const override;
    std::string getString(const char* section, const char* key) const override;
    VQUtil::CCab getCab(const char* section, const char* key) const override;
    void reset() override {}
    void enterCertificate(const VQCrypt::IBaseCert&) override {}
    IPrefContext* clone() const override;
};

// Answers "ValidityModel" of section Vorlane_Validation from the validity
// model extension of the certificates entered.
class ValidityModelCertificatePrefContext : public VQUtil::CBase, public IPrefContext {
public:
    bool has(const char* section, const char* key) const override;
    bool getBool(const char*, const char*, bool def) const override { return def; }
    int32_t getInt(const char* section, const char* key, int32_t def) const override;
    std::string getString(const char*, const char*) const override { return std::string(); }
    VQUtil::CCab getCab(const char*, const char*) const override { return VQUtil::CCab(); }
    void reset() override;
    void enterCertificate(const VQCrypt::IBaseCert& cert) override;
    IPrefContext* clone() const override;

    // Records the model of an entered certificate: 1 for the chain model.
    void setValue(int32_t value) {
        hasValue = 1;
        value_ = value;
    }

private:
    uint8_t hasValue = 0;
    int32_t value_ = 0;
};

class CPrefContextImpl;

// A value handle around at most one context (a clone of what it was given).
class CPrefContext : public VQUtil::CBase, public IPrefContext {
public:
    CPrefContext();
    explicit CPrefContext(const IPrefContext& context);
    CPrefContext(const CPrefContext& other);
    CPrefContext& operator=(CPrefContext other) noexcept;
    ~CPrefContext() override;

    bool has(const char* section, const char* key) const override;
    bool getBool(const char* section, const char* key, bool def) const override;
    int32_t getInt(const char* section, const char* key, int32_t def) const override;
    std::string getString(const char* section, const char* key) const override;
    VQUtil::CCab getCab(const char* section, const char* key) const override;
    void reset() override;
    void enterCertificate(const VQCrypt::IBaseCert& cert) override;
    IPrefContext* clone() const override;

private:
    CPrefContextImpl* impl_;
};

// Settings kept in a cabinet of section cabinets.
class CabPrefContext : public VQUtil::CBase, public IPrefContext {
public:
    explicit CabPrefContext(const VQUtil::CCab& cab) : cab_(cab) {}
    CabPrefContext(const CabPrefContext& other) : VQUtil::CBase(), IPrefContext(), cab_(other.cab_) {}

    bool has(const char* section, const char* key) const override;
    bool getBool(const char* section, const char* key, bool def) const override;
    int32_t getInt(const char* section, const char* key, int32_t def) const override;
    std::string getString(const char* section, const char* key) const override;
    VQUtil::CCab getCab(const char* section, const char* key) const override;
    void reset() override {}
    void enterCertificate(const VQCrypt::IBaseCert&) override {}
    IPrefContext* clone() const override;

private:
    VQUtil::CCab cab_;
};

struct CustomPrefEntry {
    int32_t age = 0;
    VQUtil::CCab cab;
};

// Custom preferences attached to the certificates of the chain being
// processed; entries become active and expire by their "Start" and "End" ages.
class CertStackPrefContext : public VQUtil::CBase, public IPrefContext {
public:
    using Map = std::map<std::pair<std::string, std::string>, std::list<CustomPrefEntry>>;


    bool has(const char* section, const char* key) const override;
    bool getBool(const char* section, const char* key, bool def) const override;
    int32_t getInt(const char* section, const char* key, int32_t def) const override;
    std::string getString(const char* section, const char* key) const override;
    VQUtil::CCab getCab(const char* section, const char* key) const override;
    void reset() override { map_.clear(); }
    void enterCertificate(const VQCrypt::IBaseCert& cert) override;
    IPrefContext* clone() const override;

    // The cabinet of the active entry for the setting, or null.
    const VQUtil::CCab* lookup(const char* section, const char* key) const;

    // The steps of entering a certificate around the search for its name:
    // every entry ages by one (expired ones are removed), then the
    // preferences of `certPrefs` (section, key, numbered entries) are pushed.
    void ageEntries();
    void pushPreferences(const VQUtil::CCab& certPrefs);

private:
    Map map_;
};

class PrefContextCompositionImpl;

class PrefContextComposition : public VQUtil::CBase, public IPrefContext {
public:
    PrefContextComposition();
    PrefContextComposition(const PrefContextComposition& other);
    PrefContextComposition& operator=(const PrefContextComposition&) = delete;
    ~PrefContextComposition() override;

    void append(const IPrefContext& context);
    void prepend(const IPrefContext& context);
    void addDefaultContext();
    void addCertStackContext();
    // The context that answers for the setting, or null.
    const IPrefContext* findContext(const char* section, const char* key) const;

    bool has(const char* section, const char* key) const override;
    bool getBool(const char* section, const char* key, bool def) const override;
    int32_t getInt(const char* section, const char* key, int32_t def) const override;
    std::string getString(const char* section, const char* key) const override;
    VQUtil::CCab getCab(const char* section, const char* key) const override;
    void reset() override;
    void enterCertificate(const VQCrypt::IBaseCert& cert) override;
    IPrefContext* clone() const override;

private:
    PrefContextCompositionImpl* impl_;
};

}  // namespace VQPKI
