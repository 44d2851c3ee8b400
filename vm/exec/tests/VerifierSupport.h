// Blocks for the verifier tests: assembled from text after a prelude that
// defines the core types, read into a fresh core, and a method verified by
// the execution engine, reporting the error id of a failure.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "CoreClassesSource.h"
#include "ovmexec/ExecutionEngine.h"
#include "ovmexec/Verifier.h"
#include "ovmplus/CoreTypes.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/VMString.h"
#include "scriptc/Assembler.h"
#include "scriptc/Writer.h"

class VerifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new ovmplus::OvmCore(gc);
        engine = new ovmplus::ExecutionEngine(core);
        root = new KVgc::GCRoot(gc, &domain, sizeof(domain) + sizeof(pool));
        domain = ovmplus::Domain::create(core, nullptr);
    }
    void TearDown() override
    {
        delete root;
        delete engine;
        delete core;
        delete gc;
    }

    // The core types every block of these tests starts with; their
    // initialisers have trivial bodies.
    static std::string prelude()
    {
        std::string text;
        const char* classes[] = {"Object", "Class",  "Function", "Namespace", "Boolean",
                                 "Number", "int",    "uint",     "String",    "Array"};
        for (const char* c : classes) {
            std::string n = c;
            text += ".method " + n + "_i\n.end\n.method " + n + "_c\n.end\n";
            text += ".class " + n + "\n  .name qname(package \"\", \"" + n + "\")\n";
            if (n != "Object")
                text += "  .super qname(package \"\", \"Object\")\n";
            if (n != "Object" && n != "Class" && n != "Function" && n != "Array")
                text += "  .flags final sealed\n";
            text += "  .iinit " + n + "_i\n  .cinit " + n + "_c\n.end\n";
            text += ".body " + n + "_i\n  returnvoid\n.end\n.body " + n + "_c\n  returnvoid\n.end\n";
        }
        return text;
    }

    // Assembles prelude + text and reads it; false (with the message) when
    // the text does not assemble or the block is refused.
    bool load(const std::string& text)
    {
        scriptc::Block block;
        std::vector<scriptc::AsmError> errors;
        if (!scriptc::assemble(prelude() + text, block, &errors)) {
            for (auto& e : errors)
                ADD_FAILURE() << "line " << e.line << ": " << e.message;
            return false;
        }
        return loadBlock(block);
    }

    // Writes the block and reads it; false (with the error) when refused.
    bool loadBlock(const scriptc::Block& block)
    {
        model = block;
        bytes = scriptc::writeBlock(block);
        volatile int id = 0;
        TRY(core) { pool = ovmplus::parseObcBlock(core, bytes.data(), uint32_t(bytes.size()), nullptr, domain); }
        CATCH(ovmplus::Exception * e) { id = errorId(e->atom); }
        END_CATCH
        if (id) {
            ADD_FAILURE() << "block refused with " << id;
            return false;
        }
        return pool != nullptr;
    }

    // The method whose method info is named `name` in the text (the
    // reader renames initialisers, so the name is looked up in the model).
    ovmplus::MethodInfo* method(const char* name)
    {
        for (uint32_t i = 0; i < model.methods.size(); ++i) {
            uint32_t s = model.methods[i].name;
            if (s && s <= model.strings.size() && model.strings[s - 1] == name)
                return pool->getMethodInfo(i);
        }
        ADD_FAILURE() << "no method " << name;
        return nullptr;
    }

    // Verifies through the engine: 0 on success, else the error id.
    int verify(ovmplus::MethodInfo* m)
    {
        volatile int id = 0;
        TRY(core) { engine->verify(m, nullptr); }
        CATCH(ovmplus::Exception * e) { id = errorId(e->atom); }
        END_CATCH
        return id;
    }

    // Runs a verifier on m without the engine: 0 when the body verifies,
    // else the error id.
    int verifyOnce(ovmplus::MethodInfo* m)
    {
        volatile int id = 0;
        TRY(core) {
            ovmplus::Verifier v(m, nullptr);
            v.verify();
            v.freeStates();
        }
        CATCH(ovmplus::Exception * e) { id = errorId(e->atom); }
        END_CATCH
        return id;
    }

    // Loads the text and verifies its method "test".
    int verifyText(const std::string& text)
    {
        if (!load(text))
            return -100;
        ovmplus::MethodInfo* m = method("test");
        return m ? verify(m) : -101;
    }

    int errorId(ovmplus::Atom a)
    {
        if (!ovmplus::isStringAtom(a))
            return -1;
        std::string t = text(ovmplus::atomString(a));
        if (t.rfind("Error #", 0) != 0)
            return -2;
        return std::atoi(t.c_str() + 7);
    }
    static std::string text(ovmplus::String* s)
    {
        if (!s)
            return "<null>";
        ovmplus::UTF8String* u = s->toUTF8();
        return u ? std::string(u->c_str(), u->length()) : "<oom>";
    }

    KVgc::GC* gc = nullptr;
    ovmplus::OvmCore* core = nullptr;
    ovmplus::ExecutionEngine* engine = nullptr;
    KVgc::GCRoot* root = nullptr;
    ovmplus::Domain* domain = nullptr;
    ovmplus::ObcPool* pool = nullptr;
    std::vector<uint8_t> bytes;
    scriptc::Block model;
};

// A script whose initialiser is the method "test" with the given body lines
// (and method directives). The body's limits are given, so that malformed
// code assembles; body lines may give them again.
inline std::string scriptTest(const std::string& body, const std::string& methodLines = "",
                              const std::string& scriptTraits = "")
{
    return ".method test\n  .name \"test\"\n" + methodLines + ".end\n.script\n  .init test\n" + scriptTraits +
           ".end\n.body test\n  .maxstack 4\n  .localcount 2\n  .maxscope 2\n" + body + ".end\n";
}
