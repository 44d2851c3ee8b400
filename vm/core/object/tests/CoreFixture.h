// A collector and a VM core for one object-model test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/OvmCore.h"

class ObjectCoreTest : public ::testing::Test {
protected:
    // A size-class allocator instance is created first, then a collector on the shared page heap,
    // then a core on that collector.
    void SetUp() override
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new ovmplus::OvmCore(gc);
    }
    void TearDown() override
    {
        // The core is deleted before the collector it was created on.
        delete core;
        delete gc;
    }

    ovmplus::Atom istr(const char* utf8)
    {
        return ovmplus::makeAtom(core->internCString(utf8), ovmplus::kStringType);
    }
    // Returns "<null>" for a null string and "<oom>" when the UTF-8 conversion gives null.
    static std::string utf8(ovmplus::String* s)
    {
        if (!s)
            return "<null>";
        ovmplus::UTF8String* u = s->toUTF8();
        return u ? std::string(u->c_str(), u->length()) : "<oom>";
    }

    KVgc::GC* gc = nullptr;
    ovmplus::OvmCore* core = nullptr;
};
