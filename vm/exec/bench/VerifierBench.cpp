// Verification time of long bodies: straight-line arithmetic on typed
// locals, and the same with a counted loop and a handler every few
// hundred instructions (block states at every branch target).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmexec/Verifier.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "scriptc/Assembler.h"
#include "scriptc/Writer.h"

namespace {

using namespace ovmplus;

// Local 1 starts at 0, then each group adds 50 copies of a four-instruction `add_i` sequence. For
// example, 10 groups without branches give 2+2000+1 instructions. With branches, each group begins
// at a label and ends with an iflt back to it, so every group start is a backward-branch target.
std::string body(int groups, bool branches)
{
    std::string code = "  pushbyte 0\n  setlocal1\n";
    for (int g = 0; g < groups; ++g) {
        std::string n = std::to_string(g);
        if (branches)
            code += "top" + n + ":\n  label\n";
        for (int k = 0; k < 50; ++k)
            code += "  getlocal1\n  pushbyte 3\n  add_i\n  setlocal1\n";
        if (branches)
            code += "  getlocal1\n  pushbyte 100\n  iflt top" + n + "\n";
    }
    code += "  returnvoid\n";
    return code;
}

// Declares Object through Array with empty init methods, each with Object as its super except
// Object itself. The generated body then becomes the script initializer `test`.
std::string block(int groups, bool branches)
{
    std::string text;
    for (const char* c : {"Object", "Class", "Function", "Namespace", "Boolean", "Number", "int", "uint", "String",
                          "Array"}) {
        std::string n = c;
        text += ".method " + n + "_i\n.end\n.method " + n + "_c\n.end\n.class " + n + "\n  .name qname(package \"\", \"" +
                n + "\")\n";
        if (n != "Object")
            text += "  .super qname(package \"\", \"Object\")\n";
        text += "  .iinit " + n + "_i\n  .cinit " + n + "_c\n.end\n";
    }
    // A maxstack of 2 covers the deepest point (getlocal1 plus a pushed byte), and localcount 2
    // covers locals 0 and 1.
    text += ".method test\n.end\n.script\n  .init test\n.end\n.body test\n  .maxstack 2\n  .localcount 2\n" +
            body(groups, branches) + ".end\n";
    return text;
}

// Assembly, writing and parsing happen once, outside the timed loop. Each iteration verifies the
// script's init method with a new Verifier.
void verifyBody(benchmark::State& state, bool branches)
{
    KVgc::SizeClassMalloc::createInstance();
    auto* gc = new KVgc::GC(KVgc::PageHeap::instance());
    auto* core = new OvmCore(gc);
    scriptc::Block model;
    if (!scriptc::assemble(block(int(state.range(0)), branches), model)) {
        state.SkipWithError("assembly failed");
        return;
    }
    std::vector<uint8_t> bytes = scriptc::writeBlock(model);
    Domain* domain = Domain::create(core, nullptr);
    ObcPool* pool = nullptr;
    TRY(core) { pool = parseObcBlock(core, bytes.data(), uint32_t(bytes.size()), nullptr, domain); }
    CATCH(Exception * e) { (void)e; }
    END_CATCH
    if (!pool) {
        state.SkipWithError("block refused");
        return;
    }
    // Script 0 is `test`, the only script in the block.
    MethodInfo* m = pool->getScript(0);
    for (auto _ : state) {
        volatile bool ok = true;
        TRY(core) {
            Verifier v(m, nullptr);
            v.verify();
            // This releases any block states still held, so they do not pile up across iterations.
            v.freeStates();
        }
        CATCH(Exception * e) { (void)e; ok = false; }
        END_CATCH
        if (!ok)
            state.SkipWithError("verification failed");
    }
    // Reports code bytes verified per second: iterations × the method's code length.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m->codeLength));
    delete core;
    delete gc;
}

void BM_VerifyStraightLine(benchmark::State& state) { verifyBody(state, false); }
void BM_VerifyLoops(benchmark::State& state) { verifyBody(state, true); }

// Arguments 10 and 100 select the group count, giving 500 or 5000 add sequences.
BENCHMARK(BM_VerifyStraightLine)->Arg(10)->Arg(100);
BENCHMARK(BM_VerifyLoops)->Arg(10)->Arg(100);

} // namespace

BENCHMARK_MAIN();
