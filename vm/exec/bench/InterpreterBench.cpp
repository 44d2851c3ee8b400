// Interpreter speed on small compiled programs: recursive calls, int,
// untyped and Number loops, string building, field access and calls on a
// class instance, plain calls. Each program is compiled and read once;
// every iteration runs its function `run` again.
// Times under the i386 emulator are several times those of a native run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/CoreClassesSource.h"
#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmexec/ExecutionEngine.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "scriptc/Writer.h"
#include "scriptc/compiler/CodeGen.h"

namespace {

using namespace ovmplus;

// Each benchmark builds its own collector, core and engine, compiles the core class source with
// the program appended, and runs the script initializer once. Only the calls to `run` inside the
// state loop are timed. Any exception leaves `ok` false and the benchmark is reported as skipped.
void runProgram(benchmark::State& state, const char* source)
{
    KVgc::SizeClassMalloc::createInstance();
    auto* gc = new KVgc::GC(KVgc::PageHeap::instance());
    auto* core = new OvmCore(gc);
    // Creating the engine installs it as the core's executor, so methods are verified on their
    // first call and then run through the interpreter entry.
    auto* engine = new ExecutionEngine(core);
    Domain* domain = Domain::create(core, nullptr);
    std::vector<uint8_t> bytes =
        scriptc::writeBlock(scriptc::compiler::compileSource(std::string(kCoreClassesSource) + source));
    bool ok = false;
    TRY(core) {
        ObcPool* pool = parseObcBlock(core, bytes.data(), uint32_t(bytes.size()), nullptr, domain);
        Toplevel* top = nullptr;
        // `top` starts null and is dereferenced in the loop, so the loop relies on this call
        // having set it.
        MethodEnv* env = core->initScripts(pool, nullptr, top, 0);
        ScriptObject* global = env->globalObject();
        Atom receiver = global->toAtom();
        // The script initializer runs once, outside the timed loop, with the global object as its
        // receiver.
        env->invokeChecked(0, &receiver);
        // The name is built once so the timed loop covers only the call itself.
        Multiname name(core->publicNamespace, core->internCString("run"), true);
        for (auto _ : state) {
            // `args[0]` is the receiver; the argument count 0 passed below counts only the
            // arguments after it.
            Atom args[1] = {global->toAtom()};
            // DoNotOptimize keeps the call's result from being discarded by the compiler.
            benchmark::DoNotOptimize(top->callproperty(global->toAtom(), &name, 0, args, global->vtable()));
        }
        ok = true;
    }
    CATCH(Exception * e) { (void)e; }
    END_CATCH
    if (!ok)
        state.SkipWithError("the program threw");
    // The objects are deleted in reverse order of creation; the engine's destructor removes it
    // from the core, so it goes first.
    delete engine;
    delete core;
    delete gc;
}

// fib(20) makes 2*fib(21)-1 = 21891 calls per iteration.
BENCHMARK_CAPTURE(runProgram, fib,
                  "package { public function fib(n:int):int { return n < 2 ? n : fib(n - 1) + fib(n - 2); }"
                  "  public function run():int { return fib(20); } }")
    ->Unit(benchmark::kMillisecond);
// Masking with 0xFFFF keeps s small: s+i*3 stays at most 65535+299997.
BENCHMARK_CAPTURE(runProgram, intLoop,
                  "package { public function run():int {"
                  "  var s:int = 0; for (var i:int = 0; i < 100000; i++) { s = (s + i * 3) & 0xFFFF; } return s; } }")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runProgram, untypedLoop,
                  "package { public function run():* {"
                  "  var s = 0; for (var i = 0; i < 100000; i++) { s = s + i; } return s; } }")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runProgram, numberLoop,
                  "package { public function run():Number {"
                  "  var s:Number = 0; for (var i:int = 0; i < 100000; i++) { s += i * 0.5; } return s; } }")
    ->Unit(benchmark::kMillisecond);
// Each `s += i` appends the decimal text of i, so the string grows over 2000 appends.
BENCHMARK_CAPTURE(runProgram, strings,
                  "package { public function run():String {"
                  "  var s:String = \"\"; for (var i:int = 0; i < 2000; i++) { s += i; } return s; } }")
    ->Unit(benchmark::kMillisecond);
// Each iteration reads and writes p.x and calls p.step, which updates both fields.
BENCHMARK_CAPTURE(runProgram, fields,
                  "package { public class P { public var x:int = 0; public var y:int = 0;"
                  "  public function step(d:int):int { x += d; y -= d; return x - y; } }"
                  "  public function run():int { var p:P = new P(); var s:int = 0;"
                  "  for (var i:int = 0; i < 20000; i++) { p.x = p.x + 1; s = s + p.step(1); } return s & 0xFFFF; } }")
    ->Unit(benchmark::kMillisecond);
// The loop measures call overhead; `run` returns the last id result, 19999.
BENCHMARK_CAPTURE(runProgram, calls,
                  "package { public function id(v:int):int { return v; }"
                  "  public function run():int { var s:int = 0;"
                  "  for (var i:int = 0; i < 20000; i++) { s = id(i); } return s; } }")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
