// The interpreter on hand-assembled bodies (instruction edge cases, the
// frame check against the machine stack, catching) and on compiled
// programs (calls across frames, typed arguments, defaults, exceptions
// thrown through several frames, deep recursion).
#include <cmath>
#include <string>

#include "VerifierSupport.h"
#include "ovmexec/Interpreter.h"
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/TextOutput.h"
#include "ovmplus/Multiname.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "scriptc/compiler/CodeGen.h"

using namespace ovmplus;

namespace {

// A compiled program and the value of its `result`.
struct ProgramCase {
    // Label for SCOPED_TRACE. expectPrograms also searches it for its `unstressed` substring to
    // decide which cases skip the stressed run.
    const char* what;
    // Program text without the core classes, because runProgram prepends kCoreClassesSource before
    // compiling.
    const char* source;
    // Compared with runProgram's string: the shown `result`, a thrown value from the script, "no
    // result: ..." or "<not loaded>".
    const char* expected;
};

// Every helper returns a string, so one EXPECT_EQ covers a normal result, a thrown error and a
// failed load alike.
class InterpreterTest : public VerifierTest {
protected:
    // The value as the tests compare it: "int:N", "number:N", "str:TEXT",
    // "null", "nullstr", "undefined", "true", "false", "object", or
    // "error:ID" / "thrown:TEXT" for a thrown value.
    std::string show(Atom a)
    {
        // Nulls are handled inside the kinds: the string kind and the object kinds can each hold a
        // null, so isNull is tested per case rather than up front.
        switch (atomKind(a)) {
        case kIntegerType:
            return "int:" + std::to_string(atomInt(a));
        // Doubles get fixed spellings for -0 and NaN so the expected strings do not depend on how
        // printf writes them.
        case kDoubleType: {
            double d = atomDouble(a);
            // d == 0 holds for both +0 and -0, and only signbit separates them; for example negate
            // of 0 shows "number:-0", not "number:0".
            if (d == 0 && std::signbit(d))
                return "number:-0";
            if (std::isnan(d))
                return "number:NaN";
            // 40 bytes fits "number:" plus the longest %.17g text, such as
            // "-1.2345678901234567e-308", and the terminator.
            char buf[40];
            // %.17g prints enough digits to tell any two doubles apart and drops trailing zeros:
            // 1.5 shows "1.5" and 4294967295 shows "4294967295".
            std::snprintf(buf, sizeof buf, "number:%.17g", d);
            return buf;
        }
        case kStringType:
            // A null string atom, for example coerce_s of undefined, shows "nullstr", which keeps
            // it apart from the "null" of the object kinds.
            return isNull(a) ? "nullstr" : "str:" + text(atomString(a));
        case kBooleanType:
            return a == trueAtom ? "true" : "false";
        case kSpecialType:
            // Every special-kind atom shows as "undefined".
            return "undefined";
        default:
            // Every remaining kind shows as "null" or as plain "object". No further detail is
            // given, so tests compare objects through strictequals or string results instead.
            return isNull(a) ? "null" : "object";
        }
    }
    std::string showThrown(Atom a)
    {
        // An id above 0 marks a recognised error, so a stack overflow shows "error:1023" while a
        // thrown string "boom" shows "thrown:str:boom".
        int id = errorId(a);
        return id > 0 ? "error:" + std::to_string(id) : "thrown:" + show(a);
    }

    // Reads the block and runs its last script; the script's result, or what
    // it threw. `global` receives the script's global object.
    std::string runPool(ScriptObject** global = nullptr)
    {
        std::string out;
        // The whole run sits in the core's TRY, so an exception from initialisation or from the
        // script body ends up in the CATCH below instead of escaping the test.
        TRY(core) {
            Toplevel* top = nullptr;
            // Initialises the pool's scripts with no domain context. The script initialiser is
            // then invoked with its global object as the receiver, the only atom passed, with argc
            // 0.
            MethodEnv* env = core->initScripts(pool, nullptr, top, 0);
            ScriptObject* g = env->globalObject();
            Atom receiver = g->toAtom();
            out = show(env->invokeChecked(0, &receiver));
            // The global object is handed out only after a normal return. A throw leaves *global
            // null, and runProgram uses that to return the thrown text unchanged.
            if (global)
                *global = g;
        }
        CATCH(Exception * e) { out = showThrown(e->atom); }
        END_CATCH
        return out;
    }

    // Assembles a block whose script initialiser "test" has the body, runs
    // it and shows its result.
    std::string runBody(const std::string& body, const std::string& methodLines = "")
    {
        // A failed load is reported as a string, so the case's EXPECT_EQ fails with a readable
        // value instead of running a missing block.
        if (!load(scriptTest(body, methodLines)))
            return "<not loaded>";
        return runPool();
    }

    // Compiles a program (after minimal core classes), runs it and shows
    // the value of its global variable `result`.
    std::string runProgram(const std::string& source)
    {
        // The core classes come first so that the compiled block declares Object, String, int and
        // the rest before the program uses them.
        if (!loadBlock(scriptc::compiler::compileSource(std::string(kCoreClassesSource) + source)))
            return "<not loaded>";
        ScriptObject* global = nullptr;
        std::string ran = runPool(&global);
        // The script threw, so `ran` already holds "error:N" or "thrown:..." and there is no
        // global to read `result` from.
        if (!global)
            return ran;
        std::string out;
        TRY(core) {
            Multiname name(core->publicNamespace, core->internCString("result"), true);
            // Reads `result` from the global through the toplevel's ordinary property lookup. A
            // program that never defines it throws here and gets the "no result: " prefix below.
            out = show(global->toplevel()->getproperty(global->toAtom(), &name, global->vtable()));
        }
        CATCH(Exception * e) { out = "no result: " + showThrown(e->atom); }
        END_CATCH
        return out;
    }

    // Runs each program in a fresh core, once as it is and once with a
    // collection every few allocations (not those whose description contains
    // `unstressed`), and compares the shown `result`.
    template <size_t N>
    void expectPrograms(const ProgramCase (&cases)[N], const char* unstressed = nullptr)
    {
        // Every unstressed run comes before every stressed run, so an unstressed failure appears
        // first in the log.
        for (bool stress : {false, true}) {
            for (const ProgramCase& c : cases) {
                // Substring match on the label: "deep recursion" matches "deep recursion raises
                // 1023 and is caught", so that case runs only without collections.
                if (stress && unstressed && std::string(c.what).find(unstressed) != std::string::npos)
                    continue;
                SCOPED_TRACE(std::string(c.what) + (stress ? " under collections" : ""));
                // TearDown then SetUp gives each program a fresh core and collector. State such as
                // a dynamic property added to a global cannot leak into the next case.
                TearDown();
                SetUp();
                // Stress is switched on after SetUp so it applies to the new collector and covers
                // loading, running and reading `result`.
                if (stress)
                    gc->setStressInterval(7);
                EXPECT_EQ(runProgram(c.source), c.expected);
                // Switched off before the next TearDown, so teardown and the next case's setup run
                // without forced collections.
                gc->setStressInterval(0);
            }
        }
    }
};

// One hand-assembled case: body holds instruction lines for the script initialiser, and
// methodLines is extra text passed through to scriptTest.
struct Case {
    const char* what;
    std::string body;
    std::string expected;
    std::string methodLines = "";
};

TEST_F(InterpreterTest, InstructionEdgeCases)
{
    // A switch over cases 0 and 1 that returns the case taken.
    auto lookup = [](const std::string& index) {
        // `index` is an instruction that pushes the case index. Label d is the default, and c0 and
        // c1 are cases 0 and 1, so the cases below use 1 for a case, 2 for past the end and -1 for
        // the default taken on a negative index.
        return "  " + index +
               "\n  lookupswitch d [c0, c1]\nc0:\n  pushstring \"c0\"\n  returnvalue\nc1:\n  pushstring \"c1\"\n"
               "  returnvalue\nd:\n  pushstring \"default\"\n  returnvalue\n";
    };
    // hasnext2 over an object with two properties: returns the register
    // named after the loop ends.
    auto enumerate = [](const char* reg) {
        // Local 1 is the object, local 2 the hasnext2 index and local 3 the count of loop bodies
        // run. hasnext2 1 2 advances locals 1 and 2 and pushes whether a property remains. The
        // object has two properties, so the count ends at 2, and at the end locals 1 and 2 are
        // left as null and 0.
        return std::string("  .localcount 4\n  pushstring \"a\"\n  pushbyte 1\n  pushstring \"b\"\n  pushbyte 2\n"
                           "  newobject 2\n  coerce_a\n  setlocal1\n  pushbyte 0\n  setlocal2\n  pushbyte 0\n  setlocal3\n"
                           "  jump cond\nbody:\n  label\n  inclocal_i 3\ncond:\n  hasnext2 1 2\n  iftrue body\n  ") +
               reg + "\n  returnvalue\n";
    };
    // An object in local 1 that has "x" at index 3 (written through a
    // runtime name), then the given lines.
    auto indexed = [](const std::string& lines) {
        // Writes "x" under the number 3 through a runtime multiname. The cases then reach it as
        // "3", 3 or 3.0 to check that all three forms name the same property.
        return "  .localcount 2\n  newobject 0\n  coerce_a\n  setlocal1\n  getlocal1\n  pushbyte 3\n"
               "  pushstring \"x\"\n  setproperty multinamel([package \"\"])\n" +
               lines;
    };
    // The expectations show the int atom holding 268435455 down to -268435456; a result past
    // either end comes back as a Number. add_i of 2147483647 and 1 wraps to -2147483648, which is
    // outside that range and so shows as a number. multiply_i of 65536 by 65536 gives 2^32, which
    // wraps to 0. -6 modulo 3 is -0 because it keeps the dividend's sign. -1 >>> 0 is 4294967295.
    // A shift count of 33 is taken mod 32, so 1 << 33 gives 2. "b" is greater than "a", so ifngt
    // does not branch.
    const Case cases[] = {
        {"an index write is read back by its name",
         indexed("  getlocal1\n  pushstring \"3\"\n  getproperty multinamel([package \"\"])\n  returnvalue\n"),
         "str:x"},
        {"delete by a runtime index",
         indexed("  getlocal1\n  pushbyte 3\n  deleteproperty multinamel([package \"\"])\n  returnvalue\n"), "true"},
        {"a deleted index reads undefined",
         indexed("  getlocal1\n  pushdouble 3.0\n  deleteproperty multinamel([package \"\"])\n  pop\n  getlocal1\n"
                 "  pushbyte 3\n  getproperty multinamel([package \"\"])\n  returnvalue\n"),
         "undefined"},
        {"runtime namespace and name",
         indexed("  getlocal1\n  pushnamespace package \"\"\n  pushstring \"k\"\n  pushbyte 5\n"
                 "  setproperty rtqnamel()\n  getlocal1\n  pushstring \"k\"\n"
                 "  getproperty multinamel([package \"\"])\n  returnvalue\n"),
         "int:5"},
        {"lookupswitch case 1", lookup("pushbyte 1"), "str:c1"},
        {"lookupswitch past the cases", lookup("pushbyte 2"), "str:default"},
        {"lookupswitch negative index takes the default", lookup("pushbyte -1"), "str:default"},
        {"coerce_s of undefined is the null string", "  pushundefined\n  coerce_s\n  returnvalue\n", "nullstr"},
        {"coerce_s of a number", "  pushbyte 12\n  coerce_s\n  returnvalue\n", "str:12"},
        {"coerce_o of undefined is null", "  pushundefined\n  coerce_o\n  returnvalue\n", "null"},
        {"coerce_a leaves undefined alone", "  pushundefined\n  coerce_a\n  returnvalue\n", "undefined"},
        {"add_i wraps", "  pushint 2147483647\n  pushbyte 1\n  add_i\n  returnvalue\n", "number:-2147483648"},
        {"subtract_i wraps", "  pushint -2147483648\n  pushbyte 1\n  subtract_i\n  returnvalue\n",
         "number:2147483647"},
        {"multiply_i wraps", "  pushint 65536\n  pushint 65536\n  multiply_i\n  returnvalue\n", "int:0"},
        {"add of ints leaves the int atom range",
         "  pushint 268435455\n  pushbyte 1\n  add\n  returnvalue\n", "number:268435456"},
        {"increment leaves the int atom range", "  pushint 268435455\n  increment\n  returnvalue\n",
         "number:268435456"},
        {"decrement below the int atom range", "  pushint -268435456\n  decrement\n  returnvalue\n",
         "number:-268435457"},
        {"negate of 0 is -0", "  pushbyte 0\n  negate\n  returnvalue\n", "number:-0"},
        {"modulo keeps the dividend's sign, -0 included", "  pushbyte -6\n  pushbyte 3\n  modulo\n  returnvalue\n",
         "number:-0"},
        {"modulo by a negative divisor", "  pushbyte 7\n  pushbyte -3\n  modulo\n  returnvalue\n", "int:1"},
        {"multiply of ints to -0", "  pushbyte 0\n  pushbyte -5\n  multiply\n  returnvalue\n", "number:-0"},
        {"multiply of ints", "  pushbyte -3\n  pushbyte 4\n  multiply\n  returnvalue\n", "int:-12"},
        {"multiply of ints leaves the int atom range", "  pushint 32768\n  pushint 16384\n  multiply\n  returnvalue\n",
         "number:536870912"},
        {"urshift of a negative int", "  pushbyte -1\n  pushbyte 0\n  urshift\n  returnvalue\n", "number:4294967295"},
        {"lshift takes the count mod 32", "  pushbyte 1\n  pushbyte 33\n  lshift\n  returnvalue\n", "int:2"},
        {"iflt with NaN does not branch",
         "  pushnan\n  pushbyte 1\n  iflt t\n  pushfalse\n  returnvalue\nt:\n  pushtrue\n  returnvalue\n", "false"},
        {"ifnlt with NaN branches",
         "  pushnan\n  pushbyte 1\n  ifnlt t\n  pushfalse\n  returnvalue\nt:\n  pushtrue\n  returnvalue\n", "true"},
        {"ifngt on strings compares them",
         "  pushstring \"b\"\n  pushstring \"a\"\n  ifngt t\n  pushfalse\n  returnvalue\nt:\n  pushtrue\n"
         "  returnvalue\n",
         "false"},
        {"hasnext2 visits every property", enumerate("getlocal3"), "int:2"},
        {"hasnext2 writes the finished object back", enumerate("getlocal1"), "null"},
        {"hasnext2 writes the finished index back", enumerate("getlocal2"), "int:0"},
    };
    // Each case gets a fresh core, so objects and globals from one body cannot change the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        EXPECT_EQ(runBody(c.body, c.methodLines), c.expected);
    }
}

// callproplex finds the function on the object but calls it with a null
// receiver; callproperty passes the object. The function returns its
// receiver, which is compared with the object.
TEST_F(InterpreterTest, CallproplexCallsWithANullReceiver)
{
    // fn returns local 0, its receiver, so the call's result shows what receiver the call
    // instruction passed.
    const std::string fn = ".method fn\n  .name \"fn\"\n.end\n"
                           ".body fn\n  .maxstack 1\n  .localcount 1\n  getlocal0\n  returnvalue\n.end\n";
    for (const char* op : {"callproperty", "callproplex"}) {
        SCOPED_TRACE(op);
        TearDown();
        SetUp();
        // Puts a new object in local 1, stores a closure of fn on it as dynamic property f, calls
        // f through the chosen instruction and strict-compares the returned receiver with the
        // object.
        std::string body = std::string("  .localcount 2\n  getlocal0\n  pushscope\n  newobject 0\n  coerce_a\n"
                                       "  setlocal1\n  getlocal1\n  newfunction fn\n"
                                       "  setproperty qname(package \"\", \"f\")\n  getlocal1\n  ") +
                           op + " qname(package \"\", \"f\") 0\n  getlocal1\n  strictequals\n  returnvalue\n";
        // fn's method and body text are appended after the script, so newfunction fn can refer to
        // it.
        ASSERT_TRUE(load(scriptTest(body) + fn));
        // Under callproplex the receiver is null, which is not strictly equal to the object, hence
        // "false".
        EXPECT_EQ(runPool(), std::string(op) == "callproplex" ? "false" : "true");
    }
}

// After a catch the scope depth is 0 and the stack holds only the
// exception: the handler can fill the whole operand stack (a stack pointer
// left where the throw happened would write past the frame) and its first
// pushscope lands in scope slot 0.
TEST_F(InterpreterTest, CatchStartsFromAnEmptyStackAndScope)
{
    // Before the throw the stack holds 1, 2, 3 and "boom", which fills .maxstack 4. The handler
    // starts with only the exception and pushes three more, for 4 again; starting from the throw
    // point would need 7. Its pushscope must land in slot 0, so getscopeobject 0 is the new object
    // and not the global in local 0. strictequals gives false, swap puts false under the
    // exception, and add makes "falseboom".
    std::string body = "  .maxstack 4\n  .maxscope 2\n  getlocal0\n  pushscope\na:\n  pushbyte 1\n  pushbyte 2\n"
                       "  pushbyte 3\n  pushstring \"boom\"\n  throw\nb:\n  returnvoid\n"
                       "h:\n  pushbyte 7\n  pushbyte 8\n  pushbyte 9\n  pop\n  pop\n  pop\n  newobject 0\n"
                       "  pushscope\n  getscopeobject 0\n  getlocal0\n  strictequals\n  swap\n  add\n  returnvalue\n"
                       "  .try a b h\n";
    // false + "boom": the scope slot holds the handler's object, the stack
    // the thrown string.
    EXPECT_EQ(runBody(body), "str:falseboom");
}

// With verbose pools the interpreter writes the method's entry and exit and
// the frame before every instruction to the console.
TEST_F(InterpreterTest, VerboseTrace)
{
    TextBuffer out(gc);
    // Console output goes to a buffer for the test. Both this and the static verbose flag are
    // reset right after the run, so later tests are neither traced nor writing into a dead buffer.
    core->setConsoleOutput(&out);
    ObcParser::setVerbose(true);
    std::string result = runBody("  pushbyte 7\n  pushstring \"s\"\n  pop\n  returnvalue\n");
    ObcParser::setVerbose(false);
    core->setConsoleOutput(nullptr);
    EXPECT_EQ(result, "int:7");
    std::string trace = out.c_str();
    // Offsets come from instruction sizes: pushbyte 7 takes two bytes, as does pushstring with its
    // one-byte index, so pop is at 4 and returnvalue at 5. Each instruction line is followed by
    // the stack it leaves, so after 4:pop only 7 remains.
    for (const char* expected :
         {"interp global$init()\n                        stack:\n                        scope: \n", "\n  0:pushbyte\n",
          "                        stack: 7 \"s\"\n", "\n  4:pop\n                        stack: 7\n",
          "\n  5:returnvalue\nexit global$init()\n"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << " in:\n" << trace;
}

// A frame is checked against the machine stack before it is allocated: a
// body whose header asks for more than the stack holds raises 1023.
TEST_F(InterpreterTest, HugeFrameRaisesStackOverflow)
{
    // Each header asks for four million slots, once for the operand stack and once for locals.
    // Each runs in a fresh core, so a failure in one cannot affect the other.
    for (const char* header : {"  .maxstack 4000000\n", "  .localcount 4000000\n"}) {
        SCOPED_TRACE(header);
        TearDown();
        SetUp();
        // The overflow is raised as a catchable error and shown through showThrown, so its id
        // appears as "error:1023".
        EXPECT_EQ(runBody(std::string(header) + "  pushnull\n  returnvalue\n"), "error:1023");
    }
}

TEST_F(InterpreterTest, CallsAcrossFrames)
{
    // Worked values: g(1) is 1 + 5 + "c" = "6c", g(1, 2) is "3c" and g(1, 2, "z") is "3z". fib(15)
    // is 610. 4000000000 is past int but fits uint. middle(7) is caught by its int handler, but
    // middle("s") does not match int and unwinds to outer's String handler, skipping the rest of
    // the try, and then outer's finally appends " finally". The counter closure runs three times,
    // so n=3.
    const ProgramCase cases[] = {
        {"typed arguments are boxed in place, Number taking two words",
         "package { public function h(x:Number, i:int, s:String, b:Boolean, u:uint):String {"
         "  return x + \" \" + i + \" \" + s + \" \" + b + \" \" + u; }"
         "  public var result:String = h(1.5, -3, \"s\", true, 4000000000); }",
         "str:1.5 -3 s true 4000000000"},
        {"missing optional arguments take their defaults",
         "package { public function g(a:int, b:int = 5, c:String = \"c\"):String { return a + b + c; }"
         "  public var result:String = g(1) + g(1, 2) + g(1, 2, \"z\"); }",
         "str:6c3c3z"},
        {"recursion", "package { public function fib(n:int):int { return n < 2 ? n : fib(n - 1) + fib(n - 2); }"
                      "  public var result:int = fib(15); }",
         "int:610"},
        {"an exception crosses frames to the nearest matching handler",
         "package { public function thrower(v:*):void { throw v; }"
         "  public function middle(v:*):String {"
         "    try { thrower(v); } catch (e:int) { return \"int \" + e; } return \"not here\"; }"
         "  public function outer():String {"
         "    var log:String = \"\";"
         "    try { log += middle(7); log += \" \" + middle(\"s\"); } catch (e:String) { log += \" caught \" + e; }"
         "    finally { log += \" finally\"; }"
         "    return log; }"
         "  public var result:String = outer(); }",
         "str:int 7 caught s finally"},
        {"a rethrow from a handler goes to the caller",
         "package { public function inner():String {"
         "    try { throw \"first\"; } catch (e:String) { throw e + \" again\"; } return \"no\"; }"
         "  public function outer():String { try { return inner(); } catch (e:*) { return \"outer \" + e; }"
         "    return \"no\"; }"
         "  public var result:String = outer(); }",
         "str:outer first again"},
        {"closures capture the activation",
         "package { public function counter():Function { var n:int = 0; return function():int { n++; return n; }; }"
         "  public function run():String { var c:Function = counter(); c(); c(); return \"n=\" + c(); }"
         "  public var result:String = run(); }",
         "str:n=3"},
        {"a closure made in a catch clause keeps the caught value",
         "package { public function run():String { var f:Function;"
         "    try { throw \"kept\"; } catch (e:String) { f = function():String { return e; }; }"
         "    return f(); }"
         "  public var result:String = run(); }",
         "str:kept"},
        {"two closures share an untyped captured local",
         "package { public function cell():Object { var value:* = undefined;"
         "    return { read: function():* { return value; }, write: function(v:*):void { value = v; } }; }"
         "  public function run():String { var p:Object = cell(); p.write(7); return \"v=\" + p.read(); }"
         "  public var result:String = run(); }",
         "str:v=7"},
        {"deep recursion raises 1023 and is caught",
         "package { public function down(n:int):int { return down(n + 1) + 1; }"
         "  public function run():String { try { down(0); } catch (e:*) { return \"caught \" + e; } return \"no\"; }"
         "  public var result:String = run(); }",
         "str:caught Error #1023: Stack overflow occurred."},
    };
    // Frames, arguments boxed in place and caught exceptions stay reachable
    // from the machine stack (the deep recursion runs without collections).
    expectPrograms(cases, "deep recursion");
}

// Lookups that the toplevel remembers (bindings by type and name, defining
// scripts by name) where an earlier answer must not be reused: each program
// repeats the lookup from the same instruction.
TEST_F(InterpreterTest, RememberedLookupsWhereTheAnswerChanges)
{
    // Each program repeats a lookup from the same instruction. The getter reads 1, 2, 3 in turn,
    // giving "123", and both writes to ro fail. write(a, "7") then write(a, 3.5) leaves the int
    // slot at 3, and write(b, 8) stores "8" in the String slot. look() reads x, then the getter
    // increments it, then reads it again: 1/2/2 on the first round and 2/3/3 on the second. The
    // global's `later` is missing twice and found twice once the script adds it.
    const ProgramCase cases[] = {
        {"a getter runs on every read; writing a getter-only property fails every time",
         "package { public class C { private var n:int = 0;"
         "    public function get v():int { n++; return n; } public function get ro():int { return 1; } }"
         "  public function run():String { var c:C = new C(); var s:String = \"\";"
         "    for (var i:int = 0; i < 3; i++) s += c.v;"
         "    for (var j:int = 0; j < 2; j++) { try { c.ro = 5; } catch (e:*) { s += \" \" + e; } }"
         "    return s; }"
         "  public var result:String = run(); }",
         "str:123 Error #1074: Illegal write to read-only property {public,public}::ro on C."
         " Error #1074: Illegal write to read-only property {public,public}::ro on C."},
        {"an ambiguous name fails on every lookup",
         "package { public namespace na = \"urn:a\"; public namespace nb = \"urn:b\";"
         "  public class D { na var w:int = 1; nb var w:int = 2; }"
         "  public function run():String { use namespace na; use namespace nb;"
         "    var d:D = new D(); var s:String = \"\";"
         "    for (var i:int = 0; i < 2; i++) { try { s += d.w; } catch (e:*) { s += \" \" + e; } }"
         "    return s; }"
         "  public var result:String = run(); }",
         "str: Error #1008: {public,public,urn:a,urn:b}::w is ambiguous; Found more than one matching binding."
         " Error #1008: {public,public,urn:a,urn:b}::w is ambiguous; Found more than one matching binding."},
        {"one instruction meets slots of two types, a getter, a function in a slot and a dynamic object",
         "package { public class A { public var x:int = 1; public function f():String { return \"A.f\"; } }"
         "  public class B { public var pad:int = 0; public var x:String = \"b\";"
         "    public var f:Function = function():String { return \"B.f\"; }; }"
         "  public class G { public function get x():String { return \"getter\"; }"
         "    public function f():String { return \"G.f\"; } }"
         "  public function read(o:*):String { return \"\" + o.x + \"/\" + o.f(); }"
         "  public function write(o:*, v:*):void { o.x = v; }"
         "  public function run():String { var a:A = new A(); var b:B = new B(); var g:G = new G();"
         "    var d:Object = {x: \"dyn\", f: function():String { return \"dyn.f\"; }}; var s:String = \"\";"
         "    for (var k:int = 0; k < 2; k++) s += read(a) + \" \" + read(b) + \" \" + read(g) + \" \" + read(d) + \" \";"
         "    write(a, \"7\"); write(b, 8); write(d, 9); write(a, 3.5);"
         "    s += read(a) + \" \" + read(b) + \" \" + read(d);"
         "    try { write(g, \"no\"); } catch (e:*) { s += \" \" + e; }"
         "    return s; }"
         "  public var result:String = run(); }",
         "str:1/A.f b/B.f getter/G.f dyn/dyn.f 1/A.f b/B.f getter/G.f dyn/dyn.f 3/A.f 8/B.f 9/dyn.f"
         " Error #1074: Illegal write to read-only property {public,public}::x on G."},
        {"names in methods: a slot and a getter of the receiver's type, for two receiver types",
         "package { public class P { public var x:int = 1; public function get g():int { x++; return x; }"
         "    public function look():String { return x + \"/\" + g + \"/\" + x; } }"
         "  public class Q extends P { public var y:int = 5; }"
         "  public function run():String { var p:P = new P(); var q:Q = new Q(); var s:String = \"\";"
         "    for (var i:int = 0; i < 2; i++) s += p.look() + \" \" + q.look() + \" \";"
         "    return s; }"
         "  public var result:String = run(); }",
         "str:1/2/2 1/2/2 2/3/3 2/3/3 "},
        {"a dynamic property of the global object is found once it exists",
         "package { public function probe():String { try { return later; } catch (e:*) { return \"missing\"; }"
         "    return \"\"; }"
         "  public var before:String = probe() + \" \" + probe();"
         "  this.later = \"dynamic\";"
         "  public var result:String = before + \" \" + probe() + \" \" + probe(); }",
         "str:missing missing dynamic dynamic"},
    };
    // Remembered entries keep their keys alive under collections.
    expectPrograms(cases);
}

TEST_F(InterpreterTest, WithScopePropertyShadowsAGlobalBindingOnceAdded)
{
    // with (o) x, before and after o gets a dynamic x: the global's slot x
    // first, then o's property.
    const std::string withX = "  getlocal1\n  pushwith\n  getlocal2\n  findpropstrict qname(package \"\", \"x\")\n"
                              "  getproperty qname(package \"\", \"x\")\n  add\n  coerce_a\n  setlocal2\n  popscope\n";
    // Local 0, the global, is the base scope, whose slot x is set to "global". Local 1 is a plain
    // object and local 2 accumulates the text. Each withX finds x with local 1 as a with scope.
    // The first two find it on the global, and after the object gets its own x, the last two find
    // " dynamic" there.
    const std::string body = "  .localcount 3\n  .maxscope 3\n  getlocal0\n  pushscope\n"
                             "  getlocal0\n  pushstring \"global\"\n  setproperty qname(package \"\", \"x\")\n"
                             "  newobject 0\n  coerce_a\n  setlocal1\n  pushstring \"\"\n  coerce_a\n  setlocal2\n" +
                             withX + withX +
                             "  getlocal1\n  pushstring \" dynamic\"\n  setproperty qname(package \"\", \"x\")\n" +
                             withX + withX + "  getlocal2\n  returnvalue\n";
    // Declares x as a slot of the script, so the first setproperty on the global writes the slot
    // rather than a dynamic property.
    const std::string traits = "  .trait slot qname(package \"\", \"x\") id 1\n";
    ASSERT_TRUE(load(scriptTest(body, "", traits)));
    EXPECT_EQ(runPool(), "str:globalglobal dynamic dynamic");
}

TEST_F(InterpreterTest, ScriptLookupsFollowAScriptLoadedLater)
{
    // probe() finds `shared` through the scripts: its own script first; then
    // a later block adds a script for the name to the base context, which
    // the lookup searches before the program's own.
    ASSERT_TRUE(loadBlock(scriptc::compiler::compileSource(
        std::string(kCoreClassesSource) +
        "package { public var shared:String = \"own\"; public function probe():String { return shared; } }")));
    std::string out;
    TRY(core) {
        // base has no parent and context has base as its parent. The program runs in context, so
        // base is searched before it, as the test's comment describes.
        DomainContext* base = DomainContext::create(core, domain, nullptr);
        DomainContext* context = DomainContext::create(core, domain, base);
        Toplevel* top = nullptr;
        MethodEnv* env = core->initScripts(pool, context, top, 0);
        ScriptObject* global = env->globalObject();
        Atom receiver = global->toAtom();
        // Runs the program's script initialiser, which sets its own `shared` to "own" before any
        // probe.
        env->invokeChecked(0, &receiver);
        auto probe = [&] {
            Multiname name(core->publicNamespace, core->internCString("probe"), true);
            // The single argument atom is the receiver, with argc 0, so probe gets no arguments.
            Atom args[1] = {global->toAtom()};
            return show(top->callproperty(global->toAtom(), &name, 0, args, global->vtable()));
        };
        // At this point only the program's own script defines `shared`, so both probes give
        // "str:own".
        out = probe() + " " + probe();
        scriptc::Block later;
        // The later block's initialiser writes "base" into its own global's slot `shared`. It is
        // assembled, not compiled, so it needs no core classes of its own.
        bool assembled = scriptc::assemble(scriptTest("  getlocal0\n  pushstring \"base\"\n"
                                                 "  setproperty qname(package \"\", \"shared\")\n  returnvoid\n",
                                                 "", "  .trait slot qname(package \"\", \"shared\") id 1\n"),
                                           later);
        EXPECT_TRUE(assembled);
        std::vector<uint8_t> laterBytes = scriptc::writeBlock(later);
        // Parsed into a new domain under the test's domain and attached to the same toplevel, so
        // lookups made through top can see its script.
        ObcPool* laterPool = parseObcBlock(core, laterBytes.data(), uint32_t(laterBytes.size()), top,
                                           Domain::create(core, domain));
        // Initialised in base. From here the lookup of `shared` finds this script before the
        // program's own, which shows that the answer from before the load is not reused.
        core->initScripts(laterPool, base, top, 0);
        out += " " + probe() + " " + probe();
    }
    // A throw appends its text to what was already collected, so the single EXPECT shows how far
    // the sequence got.
    CATCH(Exception * e) { out += " " + showThrown(e->atom); }
    END_CATCH
    EXPECT_EQ(out, "str:own str:own str:base str:base");
}

} // namespace
