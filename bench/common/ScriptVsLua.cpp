/*
 * Runs the same programs in the VM and in Lua and times them side by side. Vm compiles the script
 * against the VM library, brings up a collector, core and engine, runs the package body and looks
 * up each named public function, while Lua loads the same source into a fresh state.
 * runScriptVsLua creates both as globals, calls every program once on each side and exits if
 * either fails or the results differ. It then registers "ours/NAME" and "lua/NAME" benchmarks over
 * those globals, runs them through a reporter that records per-iteration times, and prints the
 * ratio table.
 */
#include "ScriptVsLua.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "VmBuiltins.h"
#include "kvgc/GC.h"
#include "kvgc/PageHeap.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmexec/ExecutionEngine.h"
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/Exception.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VmLibrary.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"
#include "scriptc/compiler/CodeGen.h"

using namespace ovmplus;

namespace benchsupport {
namespace {

// runScriptVsLua sets this before it builds Vm, so even startup failures carry the benchmark's
// name.
const char* g_tool = "bench";

// Exits with status 1 at once, so the Vm and Lua objects are never destroyed.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", g_tool, what.c_str());
    std::exit(1);
}

// A comparable form of a result: numbers by value, strings by content.
std::string numberText(double d)
{
    char buf[64];
    // 17 significant digits tell any two different doubles apart, so equal text means equal
    // values. Lua's push returns 20000.0 and ours returns Number 20000, and both print as "20000".
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// ---- our side ----

class Vm {
public:
    // compile runs before any collector exists. The GCRoot covers m_roots, so toplevel, domain and
    // env stay reachable once load stores them; load therefore has to come last.
    Vm(const char* script, const ScriptProgram* programs, size_t count)
        : m_programs(programs), m_count(count), m_found(count, undefinedAtom)
    {
        compile(script);
        KVgc::SizeClassMalloc::createInstance();
        m_gc = new KVgc::GC(KVgc::PageHeap::instance());
        m_core = new OvmCore(m_gc);
        m_engine = new ExecutionEngine(m_core);
        m_root = new KVgc::GCRoot(m_gc, &m_roots, sizeof m_roots);
        if (!load())
            fail("the script side does not start");
    }

    // Calls the named function with one int argument; false on a script error.
    bool call(const char* name, int32_t argument, Atom& result)
    {
        volatile bool ok = true;
        Atom volatile out = undefinedAtom;
        OvmCore* core = m_core;
        Atom f = m_functions.at(name);
        TRY(core)
        {
            // op_call's count of 1 counts only the int; slot 0 holds the receiver, here null.
            Atom argv[2] = {nullObjectAtom, core->intToAtom(argument)};
            out = m_roots.toplevel->op_call(f, 1, argv);
        }
        CATCH(Exception * e)
        {
            // The caller gets false, and result stays undefinedAtom.
            report(name, e);
            ok = false;
        }
        END_CATCH
        result = out;
        return ok;
    }

    // Uses the same form as Lua::result: strings as "string:" plus their UTF-8 bytes, and anything
    // else as a number. For example, fib(20) gives "6765" on both sides.
    std::string text(Atom a)
    {
        if (isStringAtom(a)) {
            UTF8String* u = atomString(a)->toUTF8();
            return "string:" + std::string(u->c_str(), size_t(u->length()));
        }
        return numberText(m_core->number(a));
    }

private:
    // The VM library block is passed as an import so the script can name built-in classes such as
    // Array. The output block is kept in m_block for load, and any read or compile error ends the
    // process.
    void compile(const char* script)
    {
        const BuiltinByteCodeDescriptor& vm = VmBuiltins::kDescriptor;
        scriptc::Block library;
        scriptc::ReadError error;
        if (!scriptc::readBlock(vm.block, vm.blockLength, library, &error))
            fail("the VM library does not read: " + error.message);
        scriptc::compiler::CompileOptions options;
        options.imports.push_back(&library);
        try {
            m_block = scriptc::writeBlock(scriptc::compiler::compileSource(script, options));
        } catch (const std::exception& e) {
            fail(std::string("the script side does not compile: ") + e.what());
        }
    }

    // Executing the pool runs the package body, so the public functions exist before lookup.
    // m_found is filled inside TRY and copied into m_functions only on success, which leaves the
    // map empty after a failed start.
    bool load()
    {
        volatile bool ok = true;
        OvmCore* core = m_core;
        TRY(core)
        {
            DomainContext* vmEnv = nullptr;
            Toplevel* toplevel = newVmEnvironment(core, vmEnv);
            m_roots.toplevel = toplevel;
            m_roots.domain = Domain::create(core, core->builtinDomain);
            m_roots.env = DomainContext::create(core, m_roots.domain, vmEnv);
            ObcPool* pool = core->parseObcBlock(m_block.data(), uint32_t(m_block.size()), toplevel, m_roots.domain);
            core->executeObcPool(pool, m_roots.env, toplevel, 0);
            for (size_t i = 0; i < m_count; ++i)
                m_found[i] = lookup(m_programs[i].name);
        }
        CATCH(Exception * e)
        {
            report("start", e);
            ok = false;
        }
        END_CATCH
        if (ok)
            for (size_t i = 0; i < m_count; ++i)
                m_functions[m_programs[i].name] = m_found[i];
        return ok;
    }

    // The function object a package function's name holds (the script's
    // global object keeps it alive).
    Atom lookup(const char* name)
    {
        // If no script defines the name publicly, or more than one does (kAmbiguousEnv), the name
        // is thrown as a script exception, and load reports it under "start".
        String* s = m_core->internCString(name);
        MethodEnv* scriptEnv = m_roots.env->findScriptEnv(s, m_core->publicNamespace);
        if (!scriptEnv || scriptEnv == kAmbiguousEnv)
            m_core->throwAtom(makeAtom(s, kStringType));
        ScriptObject* global = scriptEnv->initScriptGlobal();
        Multiname mn(m_core->publicNamespace, s);
        return m_roots.toplevel->getproperty(global->toAtom(), &mn, global->vtable());
    }

    void report(const char* what, Exception* e)
    {
        // Turning the exception into text can throw as well; that second error is swallowed and
        // the message falls back to "script error".
        String* volatile text = nullptr;
        TRY(m_core) { text = m_core->string(e->atom); }
        CATCH(Exception * ignored) { (void)ignored; }
        END_CATCH
        UTF8String* u = text ? text->toUTF8() : nullptr;
        std::fprintf(stderr, "%s: %s: %s\n", g_tool, what, u ? u->c_str() : "script error");
    }

    // Points into the caller's array, which must outlive the Vm.
    const ScriptProgram* m_programs;
    size_t m_count;
    std::vector<uint8_t> m_block;
    KVgc::GC* m_gc = nullptr;
    OvmCore* m_core = nullptr;
    ExecutionEngine* m_engine = nullptr;
    struct Roots {
        Toplevel* toplevel = nullptr;
        Domain* domain = nullptr;
        DomainContext* env = nullptr;
    } m_roots;
    // Function atoms by name; the objects stay reachable from their script.
    std::vector<Atom> m_found;
    // call looks names up with at(), so a name that is not a program throws std::out_of_range.
    std::map<std::string, Atom> m_functions;
    KVgc::GCRoot* m_root = nullptr;
};

// ---- Lua's side ----

class Lua {
public:
    explicit Lua(const char* source)
    {
        // A new state with the standard libraries. Running the source defines the program
        // functions as globals, and on failure the error message is left on top of the stack.
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        if (luaL_dostring(m_state, source) != LUA_OK)
            fail(std::string("the Lua side does not load: ") + lua_tostring(m_state, -1));
    }
    ~Lua() { lua_close(m_state); }

    // On success, exactly one result is left on the stack, and the caller must remove it with
    // result() or drop(). On failure, the message is popped here so the stack stays balanced. A
    // missing global pushes nil, and calling it fails.
    bool call(const char* name, int argument)
    {
        lua_getglobal(m_state, name);
        lua_pushinteger(m_state, argument);
        if (lua_pcall(m_state, 1, 1, 0) != LUA_OK) {
            std::fprintf(stderr, "%s: lua %s: %s\n", g_tool, name, lua_tostring(m_state, -1));
            lua_pop(m_state, 1);
            return false;
        }
        return true;
    }
    // The result on top of the stack, popped.
    std::string result()
    {
        std::string out;
        if (lua_type(m_state, -1) == LUA_TSTRING) {
            size_t n = 0;
            const char* s = lua_tolstring(m_state, -1, &n);
            out = "string:" + std::string(s, n);
        } else {
            // Lua integers and floats give the same text, and anything that is neither a number
            // nor a string converts to 0.
            out = numberText(lua_tonumber(m_state, -1));
        }
        lua_pop(m_state, 1);
        return out;
    }
    // Used while timing, so the loop does not pay for converting the result.
    void drop() { lua_pop(m_state, 1); }

private:
    lua_State* m_state;
};

// Both are set by runScriptVsLua before any checks or benchmarks run.
Vm* vm = nullptr;
Lua* lua = nullptr;

void runOurs(benchmark::State& state, const ScriptProgram* p)
{
    for (auto _ : state) {
        Atom result;
        if (!vm->call(p->name, p->argument, result)) {
            // Ends the run and marks it as errored, so RatioReporter leaves it out of the ratio
            // table.
            state.SkipWithError("script error");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void runLua(benchmark::State& state, const ScriptProgram* p)
{
    for (auto _ : state) {
        if (!lua->call(p->name, p->argument)) {
            state.SkipWithError("script error");
            break;
        }
        lua->drop();
    }
}

// Both sides give the same result for every program.
void checkResults(const ScriptProgram* programs, size_t count)
{
    // Runs before benchmark::Initialize, so flags such as a filter never skip this check. Mismatch
    // messages show at most 60 characters of each result.
    for (size_t i = 0; i < count; ++i) {
        const ScriptProgram& p = programs[i];
        Atom ours;
        if (!vm->call(p.name, p.argument, ours))
            fail(std::string("script error in ") + p.name);
        if (!lua->call(p.name, p.argument))
            fail(std::string("Lua error in ") + p.name);
        std::string a = vm->text(ours), b = lua->result();
        if (a != b)
            fail(std::string(p.name) + ": results differ: " + a.substr(0, 60) + " against " + b.substr(0, 60));
    }
}

// Keeps each run's time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Keeps only iteration runs without errors, skipping aggregate rows. Each time is stored
        // under the full name, such as "ours/fib", in the run's unit, which is microseconds here.
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int runScriptVsLua(int argc, char** argv, const char* tool, const char* script, const char* luaSource,
                   const ScriptProgram* programs, size_t count)
{
    g_tool = tool;
    vm = new Vm(script, programs, count);
    lua = new Lua(luaSource);
    checkResults(programs, count);
    for (size_t i = 0; i < count; ++i) {
        const ScriptProgram* p = &programs[i];
        benchmark::RegisterBenchmark((std::string("ours/") + p->name).c_str(), runOurs, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("lua/") + p->name).c_str(), runLua, p)
            ->Unit(benchmark::kMicrosecond);
    }
    // Parses and removes benchmark flags; it must come after registration so filters apply to the
    // registered names.
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-12s %12s %12s %8s\n", "program", "ours (us)", "lua (us)", "ratio");
    for (size_t i = 0; i < count; ++i) {
        const char* name = programs[i].name;
        auto ours = reporter.times.find(std::string("ours/") + name);
        auto theirs = reporter.times.find(std::string("lua/") + name);
        // Programs that were filtered out or ended with an error have no entry and are skipped, as
        // is a zero Lua time, which would make the division meaningless.
        if (ours == reporter.times.end() || theirs == reporter.times.end() || theirs->second <= 0)
            continue;
        // For example, 1500 us against 1000 us prints a ratio of 1.50.
        std::printf("%-12s %12.1f %12.1f %8.2f\n", name, ours->second, theirs->second, ours->second / theirs->second);
    }
    benchmark::Shutdown();
    // Returns 0 even when some runs stopped with an error.
    return 0;
}

} // namespace benchsupport
