// A collector and a VM core for one test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/OvmCore.h"

// Each test gets a fresh allocator instance, collector and core; TearDown deletes the core before
// the collector it was built on.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new ovmplus::OvmCore(gc);
    }
    void TearDown() override
    {
        delete core;
        delete gc;
    }

    // Builds a string from UTF-8 text through the core.
    ovmplus::String* str(const char* utf8) { return core->newString(utf8); }
    ovmplus::Atom satom(const char* utf8) { return ovmplus::makeAtom(str(utf8), ovmplus::kStringType); }
    // Returns "<null>" for a null string and "<oom>" when the UTF-8 conversion fails to allocate.
    static std::string utf8(ovmplus::String* s)
    {
        if (!s)
            return "<null>";
        ovmplus::UTF8String* u = s->toUTF8();
        return u ? std::string(u->c_str(), u->length()) : "<oom>";
    }
    static std::u16string units(ovmplus::String* s)
    {
        // c_str flattens the string, so the units are read from one buffer.
        const ovmplus::wchar* u = s->c_str();
        return std::u16string(reinterpret_cast<const char16_t*>(u), s->length());
    }

    KVgc::GC* gc = nullptr;
    ovmplus::OvmCore* core = nullptr;
};
