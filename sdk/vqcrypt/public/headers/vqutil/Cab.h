// Cabinets: ordered maps from text keys to typed entries (integers, texts,
// booleans, bytes, nested cabinets, custom objects). A key "head:tail"
// addresses the entry "tail" of the nested cabinet under "head".
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "vqutil/Iterator.h"
#include "vqutil/Mem.h"

namespace VQUtil {

class CCabKey {
public:
    CCabKey(const char* s) : key_(s ? s : "") {}
    CCabKey(const std::string& s) : key_(s) {}
    CCabKey(int32_t v) : key_(std::to_string(v)) {}
    CCabKey(uint32_t v) : key_(std::to_string(v)) {}
    const std::string& str() const { return key_; }
    bool operator<(const CCabKey& o) const { return key_ < o.key_; }  // unsigned bytewise
    bool operator==(const CCabKey& o) const { return key_ == o.key_; }

private:
    std::string key_;
};

class ICustomCabEntry : public VirtualDestructor {
public:
    virtual ICustomCabEntry* clone() const = 0;
    virtual void* get() const = 0;
    virtual void* release() = 0;
};

class CCabImpl;

class CCab {
public:
    enum Type : int32_t { Binary = 0, Integer = 1, Text = 2, Boolean = 4, Cabinet = 5, Custom = 6 };
    using Entry = std::pair<CCabKey, Type>;

    // Holds one object of class T, copied with T's copy constructor.
    template <class T>
    class CustomCabEntry : public CBase, public ICustomCabEntry {
    public:
        explicit CustomCabEntry(const T& value) : value_(new T(value)) {}
        ~CustomCabEntry() override { delete value_; }
        ICustomCabEntry* clone() const override { return new CustomCabEntry(*value_); }
        void* get() const override { return value_; }
        void* release() override {
            T* v = value_;
            value_ = nullptr;
            return v;
        }

    private:
        T* value_;
    };

    CCab();
    CCab(const CCab& other);
    struct ViewTag {};
    CCab(CCab& other, ViewTag);  // a view of the other cabinet's map
    CCab& operator=(CCab&& other) noexcept;
    CCab& operator=(const CCab&) = delete;
    ~CCab();

    uint32_t size() const;
    bool has(const CCabKey& key) const;
    Type kind(const CCabKey& key) const;
    int32_t getInt(const CCabKey& key) const;
    bool getBool(const CCabKey& key) const;
    const char* getText(const CCabKey& key) const;
    CMemBlob getBlob(const CCabKey& key) const;
    CCab getCab(const CCabKey& key) const;
    void setInt(const CCabKey& key, int32_t value);
    void setBool(const CCabKey& key, bool value);
    void setText(const CCabKey& key, const char* value);
    void setBlob(const CCabKey& key, const IConstMem& value);
    void setCab(const CCabKey& key, const CCab& value);
    void setCustom(const CCabKey& key, ICustomCabEntry* adopted);
    CIterator<const Entry> begin() const;
    CIterator<const Entry> end() const;

private:
    friend class CCabImpl;
    CCabImpl* impl_;
};

}  // namespace VQUtil
