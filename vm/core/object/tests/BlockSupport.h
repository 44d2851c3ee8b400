// Blocks for the reader tests, built with the toolchain's builder, and a
// parse that reports the error id of a failure.
#pragma once
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFixture.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "scriptc/Builder.h"
#include "scriptc/Writer.h"

namespace blocks {

// Adds a method with a one-instruction body unless `bodyless`.
inline uint32_t method(scriptc::BlockBuilder& b, bool bodyless = false, scriptc::MethodInfo info = {})
{
    uint32_t params = uint32_t(info.paramTypes.size());
    uint32_t m = b.addMethod(std::move(info));
    if (!bodyless) {
        scriptc::MethodBody body;
        body.method = m;
        body.maxStack = 1;
        body.localCount = params + 1;
        body.code = {0x47};
        b.addBody(body);
    }
    return m;
}

// A method with parameter and return types by public name (null: any
// type); native methods (kNative in `flags`) get no body.
inline uint32_t typed(scriptc::BlockBuilder& b, std::vector<const char*> params, const char* ret, uint8_t flags = 0)
{
    scriptc::MethodInfo info;
    for (const char* p : params)
        info.paramTypes.push_back(p ? b.publicName(p) : 0);
    info.returnType = ret ? b.publicName(ret) : 0;
    info.flags = flags;
    return method(b, (flags & scriptc::kNative) != 0, info);
}

// A class with fresh initialisers (an interface's instance initialiser has
// no body); returns the class index.
inline uint32_t addClass(scriptc::BlockBuilder& b, std::string_view name, uint32_t base, uint8_t flags = 0)
{
    scriptc::InstanceInfo in;
    in.name = b.publicName(name);
    in.super = base;
    in.flags = flags;
    in.iinit = method(b, (flags & scriptc::kClassInterface) != 0);
    scriptc::ClassInfo c;
    c.cinit = method(b);
    return b.addClass(in, c);
}

inline scriptc::Trait trait(scriptc::BlockBuilder& b, std::string_view name, uint8_t kind, uint32_t index = 0,
                            uint32_t id = 0, uint8_t attrs = 0)
{
    scriptc::Trait t;
    t.name = b.publicName(name);
    t.kind = kind;
    t.index = index;
    t.id = id;
    t.attrs = attrs;
    return t;
}

// One script whose initialiser has a body.
inline scriptc::BlockBuilder minimal()
{
    scriptc::BlockBuilder b;
    scriptc::ScriptInfo s;
    s.init = method(b);
    b.addScript(s);
    return b;
}

} // namespace blocks

class ReaderTest : public ObjectCoreTest {
protected:
    void SetUp() override
    {
        ObjectCoreTest::SetUp();
        domain = ovmplus::Domain::create(core, nullptr);
        root = new KVgc::GCRoot(gc, &domain, sizeof(domain) + sizeof(pool));
    }
    void TearDown() override
    {
        ovmplus::CoreTypes::forget(core);
        delete root;
        ObjectCoreTest::TearDown();
    }

    // Parses the bytes (kept alive by the test as long as the pool); 0 on
    // success, else the id of the error thrown.
    int parse(const std::vector<uint8_t>& bytes, const ovmplus::ObcNatives* natives = nullptr,
              bool allowFunction = false)
    {
        volatile int id = 0;
        const uint8_t* data = bytes.data();
        uint32_t size = uint32_t(bytes.size());
        TRY(core) { pool = ovmplus::parseObcBlock(core, data, size, nullptr, domain, natives, allowFunction); }
        CATCH(ovmplus::Exception * e) { id = errorId(e->atom); }
        END_CATCH
        return id;
    }
    int errorId(ovmplus::Atom a)
    {
        if (!ovmplus::isStringAtom(a))
            return -1;
        std::string text = utf8(ovmplus::atomString(a));
        if (text.rfind("Error #", 0) != 0)
            return -2;
        return std::atoi(text.c_str() + 7);
    }

    ovmplus::Domain* domain = nullptr;
    ovmplus::ObcPool* pool = nullptr;
    KVgc::GCRoot* root = nullptr;
};
