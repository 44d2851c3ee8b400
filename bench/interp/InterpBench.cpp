// The interpreter against Lua 5.4's interpreter on the same small programs:
// recursive fib, an integer loop, string building, array fill and sum,
// property access on class instances and method calls. Each program is a
// function of one argument in both languages; both sides are loaded once and
// each iteration calls the function. Before timing, every pair is run once
// and must give the same result. After the runs the ratios (our time / Lua's
// time) are printed.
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

// ---- the programs ----

const char* kScript = R"(
package {
  public function fib(n:int):int {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
  }

  public function loop(n:int):int {
    var s:int = 0;
    for (var i:int = 0; i < n; i++) {
      s = (s + i * 3) % 1000003;
    }
    return s;
  }

  public function strings(n:int):String {
    var s:String = "";
    for (var i:int = 0; i < n; i++) {
      s += "ab" + i;
    }
    return s;
  }

  public function arrays(n:int):Number {
    var a:Array = [];
    for (var i:int = 0; i < n; i++) {
      a[i] = i;
    }
    var sum:Number = 0;
    for (var j:int = 0; j < n; j++) {
      sum += a[j];
    }
    return sum;
  }

  class Point {
    public var x:int;
    public var y:int;
    public function Point(x:int, y:int) { this.x = x; this.y = y; }
  }

  public function props(n:int):int {
    var p:Point = new Point(1, 2);
    for (var i:int = 0; i < n; i++) {
      p.x = p.x + p.y;
      p.y = (p.x + i) % 1000;
    }
    return p.x % 1000003 + p.y;
  }

  class Counter {
    private var total:int = 0;
    public function add(k:int):void { total = (total + k) % 1000003; }
    public function get value():int { return total; }
  }

  public function calls(n:int):int {
    var c:Counter = new Counter();
    for (var i:int = 0; i < n; i++) {
      c.add(i);
    }
    return c.value;
  }
}
)";

const char* kLua = R"(
function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end

function loop(n)
  local s = 0
  for i = 0, n - 1 do
    s = (s + i * 3) % 1000003
  end
  return s
end

function strings(n)
  local s = ""
  for i = 0, n - 1 do
    s = s .. ("ab" .. i)
  end
  return s
end

function arrays(n)
  local a = {}
  for i = 0, n - 1 do
    a[i + 1] = i
  end
  local sum = 0.0
  for j = 0, n - 1 do
    sum = sum + a[j + 1]
  end
  return sum
end

local Point = {}
Point.__index = Point
function Point.new(x, y)
  return setmetatable({x = x, y = y}, Point)
end

function props(n)
  local p = Point.new(1, 2)
  for i = 0, n - 1 do
    p.x = p.x + p.y
    p.y = (p.x + i) % 1000
  end
  return p.x % 1000003 + p.y
end

local Counter = {}
Counter.__index = Counter
function Counter.new()
  return setmetatable({total = 0}, Counter)
end
function Counter:add(k)
  self.total = (self.total + k) % 1000003
end
function Counter:value()
  return self.total
end

function calls(n)
  local c = Counter.new()
  for i = 0, n - 1 do
    c:add(i)
  end
  return c:value()
end
)";

struct Program {
    const char* name;
    int argument;
};

// Sizes that make one call take about a millisecond in Lua.
const Program kPrograms[] = {
    {"fib", 20}, {"loop", 100000}, {"strings", 2000}, {"arrays", 20000}, {"props", 50000}, {"calls", 50000},
};
constexpr size_t kProgramCount = sizeof kPrograms / sizeof kPrograms[0];

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "interp_bench: %s\n", what.c_str());
    std::exit(1);
}

// A comparable form of a result: numbers by value, strings by content.
std::string numberText(double d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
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
            Atom argv[2] = {nullObjectAtom, core->intToAtom(argument)};
            out = m_roots.toplevel->op_call(f, 1, argv);
        }
        CATCH(Exception * e)
        {
            report(name, e);
            ok = false;
        }
        END_CATCH
        result = out;
        return ok;
    }

    std::string text(Atom a)
    {
        if (isStringAtom(a)) {
            UTF8String* u = atomString(a)->toUTF8();
            return "string:" + std::string(u->c_str(), size_t(u->length()));
        }
        return numberText(m_core->number(a));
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
            for (size_t i = 0; i < kProgramCount; ++i)
                m_found[i] = lookup(kPrograms[i].name);
        }
        CATCH(Exception * e)
        {
            report("start", e);
            ok = false;
        }
        END_CATCH
        if (ok)
            for (size_t i = 0; i < kProgramCount; ++i)
                m_functions[kPrograms[i].name] = m_found[i];
        return ok;
    }

    // The function object a package function's name holds (the script's
    // global object keeps it alive).
    Atom lookup(const char* name)
    {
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
        String* volatile text = nullptr;
        TRY(m_core) { text = m_core->string(e->atom); }
        CATCH(Exception * ignored) { (void)ignored; }
        END_CATCH
        UTF8String* u = text ? text->toUTF8() : nullptr;
        std::fprintf(stderr, "interp_bench: %s: %s\n", what, u ? u->c_str() : "script error");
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
    // Function atoms by name; the objects stay reachable from their script.
    Atom m_found[kProgramCount] = {};
    std::map<std::string, Atom> m_functions;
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

    bool call(const char* name, int argument)
    {
        lua_getglobal(m_state, name);
        lua_pushinteger(m_state, argument);
        if (lua_pcall(m_state, 1, 1, 0) != LUA_OK) {
            std::fprintf(stderr, "interp_bench: lua %s: %s\n", name, lua_tostring(m_state, -1));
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
            out = numberText(lua_tonumber(m_state, -1));
        }
        lua_pop(m_state, 1);
        return out;
    }
    void drop() { lua_pop(m_state, 1); }

private:
    lua_State* m_state;
};

Vm* vm = nullptr;
Lua* lua = nullptr;

void runOurs(benchmark::State& state, const Program* p)
{
    for (auto _ : state) {
        Atom result;
        if (!vm->call(p->name, p->argument, result)) {
            state.SkipWithError("script error");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void runLua(benchmark::State& state, const Program* p)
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
void checkResults()
{
    for (const Program& p : kPrograms) {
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
        benchmark::RegisterBenchmark((std::string("ours/") + p.name).c_str(), runOurs, &p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("lua/") + p.name).c_str(), runLua, &p)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-10s %12s %12s %8s\n", "program", "ours (us)", "lua (us)", "ratio");
    for (const Program& p : kPrograms) {
        auto ours = reporter.times.find(std::string("ours/") + p.name);
        auto theirs = reporter.times.find(std::string("lua/") + p.name);
        if (ours == reporter.times.end() || theirs == reporter.times.end() || theirs->second <= 0)
            continue;
        std::printf("%-10s %12.1f %12.1f %8.2f\n", p.name, ours->second, theirs->second,
                    ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
