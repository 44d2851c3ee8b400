// Array operations against Lua 5.4 tables doing the same work: pushing
// elements, sorting numbers (default order, numeric option and a compare
// function against table.sort with and without one), sorting strings and
// joining (strings are checked by comparison only). Each program is a function of one argument on both sides, loaded
// once; before timing every pair runs once and must give the same result.
// After the runs the ratios (our time / Lua's time) are printed.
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

namespace {

// Every program fills its input with a fixed permutation of 0 .. n - 1
// (k * 7919 mod n, n not a multiple of 7919) and answers a number that
// depends on the result's order.
const char* kScript = R"(
package {
  function numbers(n:int):Array {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) a.push((i * 7919) % n);
    return a;
  }
  function check(a:Array):Number {
    return a[0] * 3 + a[a.length >> 1] * 5 + a[a.length - 1] * 7;
  }

  public function push(n:int):Number {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) a.push(i);
    return a.length;
  }

  public function sortNumeric(n:int):Number {
    var a:Array = numbers(n);
    a.sort(Array.NUMERIC);
    return check(a);
  }

  public function sortCompare(n:int):Number {
    var a:Array = numbers(n);
    a.sort(function (x:int, y:int):int { return x - y; });
    return check(a);
  }

  public function sortStrings(n:int):Number {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) a.push("k" + (i * 7919) % n);
    a.sort();
    return (a[0] == "k0" ? 3 : 0) + (a[n - 1] == "k999" ? 7 : 0);
  }

  public function join(n:int):Number {
    var a:Array = numbers(n);
    var s:String = a.join(",");
    return s < "1" ? 1 : 2;
  }
}
)";

const char* kLua = R"(
local function numbers(n)
  local a = {}
  for i = 0, n - 1 do a[#a + 1] = (i * 7919) % n end
  return a
end
local function check(a)
  return a[1] * 3 + a[(#a >> 1) + 1] * 5 + a[#a] * 7 + 0.0
end

function push(n)
  local a = {}
  for i = 0, n - 1 do a[#a + 1] = i end
  return #a + 0.0
end

function sortNumeric(n)
  local a = numbers(n)
  table.sort(a)
  return check(a)
end

function sortCompare(n)
  local a = numbers(n)
  table.sort(a, function (x, y) return x < y end)
  return check(a)
end

function sortStrings(n)
  local a = {}
  for i = 0, n - 1 do a[#a + 1] = "k" .. ((i * 7919) % n) end
  table.sort(a)
  return (a[1] == "k0" and 3 or 0) + (a[n] == "k999" and 7 or 0) + 0.0
end

function join(n)
  local a = numbers(n)
  local s = table.concat(a, ",")
  return (s < "1" and 1 or 2) + 0.0
end
)";

struct Program {
    const char* name;
    int argument;
};

const Program kPrograms[] = {
    {"push", 20000}, {"sortNumeric", 5000}, {"sortCompare", 5000}, {"sortStrings", 5000}, {"join", 20000},
};

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "array_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string numberText(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

std::string errorText(OvmCore* core, Atom a)
{
    String* text = core->string(a);
    UTF8String* u = text ? text->toUTF8() : nullptr;
    return u ? std::string(u->c_str(), size_t(u->length())) : "script error";
}

// ---- our side ----

class Vm {
public:
    Vm()
    {
        compile();
        KVgc::SizeClassMalloc::createInstance();
        m_gc = new KVgc::GC(KVgc::PageHeap::instance());
        m_core = new OvmCore(m_gc);
        m_engine = new ExecutionEngine(m_core);
        m_root = new KVgc::GCRoot(m_gc, &m_roots, sizeof m_roots);
        load();
    }

    // Calls the named function with one int argument; false on a script error.
    bool call(const char* name, int32_t argument, double& result)
    {
        volatile bool ok = true;
        volatile double out = 0;
        OvmCore* core = m_core;
        TRY(core)
        {
            String* s = core->internCString(name);
            MethodEnv* scriptEnv = m_roots.env->findScriptEnv(s, core->publicNamespace);
            if (!scriptEnv || scriptEnv == kAmbiguousEnv)
                core->throwAtom(makeAtom(s, kStringType));
            ScriptObject* global = scriptEnv->initScriptGlobal();
            Multiname mn(core->publicNamespace, s);
            Atom f = m_roots.toplevel->getproperty(global->toAtom(), &mn, global->vtable());
            Atom argv[2] = {global->toAtom(), core->intToAtom(argument)};
            out = core->number(m_roots.toplevel->op_call(f, 1, argv));
        }
        CATCH(Exception * e)
        {
            std::fprintf(stderr, "array_bench: %s: %s\n", name, errorText(m_core, e->atom).c_str());
            ok = false;
        }
        END_CATCH
        result = out;
        return ok;
    }

private:
    void compile()
    {
        const BuiltinByteCodeDescriptor& vm = VmBuiltins::kDescriptor;
        scriptc::Block library;
        scriptc::ReadError error;
        if (!scriptc::readBlock(vm.block, vm.blockLength, library, &error))
            fail("the VM library does not read: " + error.message);
        scriptc::compiler::CompileOptions options;
        options.imports.push_back(&library);
        try {
            m_block = scriptc::writeBlock(scriptc::compiler::compileSource(kScript, options));
        } catch (const std::exception& e) {
            fail(std::string("the script side does not compile: ") + e.what());
        }
    }

    void load()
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
        }
        CATCH(Exception * e)
        {
            std::fprintf(stderr, "array_bench: %s\n", errorText(m_core, e->atom).c_str());
            ok = false;
        }
        END_CATCH
        if (!ok)
            fail("the script side does not start");
    }

    std::vector<uint8_t> m_block;
    KVgc::GC* m_gc = nullptr;
    OvmCore* m_core = nullptr;
    ExecutionEngine* m_engine = nullptr;
    struct Roots {
        Toplevel* toplevel = nullptr;
        Domain* domain = nullptr;
        DomainContext* env = nullptr;
    } m_roots;
    KVgc::GCRoot* m_root = nullptr;
};

// ---- Lua's side ----

class Lua {
public:
    Lua()
    {
        m_state = luaL_newstate();
        luaL_openlibs(m_state);
        if (luaL_dostring(m_state, kLua) != LUA_OK)
            fail(std::string("the Lua side does not load: ") + lua_tostring(m_state, -1));
    }
    ~Lua() { lua_close(m_state); }

    bool call(const char* name, int argument, double& result)
    {
        lua_getglobal(m_state, name);
        lua_pushinteger(m_state, argument);
        if (lua_pcall(m_state, 1, 1, 0) != LUA_OK) {
            std::fprintf(stderr, "array_bench: lua %s: %s\n", name, lua_tostring(m_state, -1));
            lua_pop(m_state, 1);
            return false;
        }
        result = lua_tonumber(m_state, -1);
        lua_pop(m_state, 1);
        return true;
    }

private:
    lua_State* m_state;
};

Vm* vm = nullptr;
Lua* lua = nullptr;

template <class Side>
void run(benchmark::State& state, Side* side, const Program* p)
{
    for (auto _ : state) {
        double result = 0;
        if (!side->call(p->name, p->argument, result)) {
            state.SkipWithError("script error");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void checkResults()
{
    for (const Program& p : kPrograms) {
        double ours = 0, theirs = 0;
        if (!vm->call(p.name, p.argument, ours))
            fail(std::string("script error in ") + p.name);
        if (!lua->call(p.name, p.argument, theirs))
            fail(std::string("Lua error in ") + p.name);
        if (ours != theirs)
            fail(std::string(p.name) + ": results differ: " + numberText(ours) + " against " + numberText(theirs));
    }
}

// Keeps each run's time per iteration, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    vm = new Vm();
    lua = new Lua();
    checkResults();
    for (const Program& p : kPrograms) {
        benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), run<Vm>, vm, &p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), run<Lua>, lua, &p)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nratio (ours / Lua):\n");
    for (const Program& p : kPrograms) {
        auto a = reporter.times.find(std::string("ours/") + p.name);
        auto b = reporter.times.find(std::string("lua/") + p.name);
        if (a != reporter.times.end() && b != reporter.times.end() && b->second > 0)
            std::printf("  %-12s %6.2f\n", p.name, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
