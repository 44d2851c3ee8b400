/*
 * Tests the verifier through the VerifierTest fixture. Each block is written as assembler text,
 * usually through `scriptTest`, then loaded into a fresh core and verified either through the
 * execution engine or with a Verifier run directly, and the outcome is compared by error id. The
 * table tests call TearDown then SetUp for every case, so each block gets a new GC, core, engine,
 * domain and pool, and no state from an earlier case is kept. Other tests check the scope a
 * class's methods get from the `newclass` that created them, entry points by return type, the
 * handler table given to the interpreter, how a failure is kept, the console trace, and random
 * changes to bodies that verify.
 */
#include "VerifierSupport.h"

#include "ovmexec/Interpreter.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/Traits.h"

using namespace ovmplus;

namespace {

// One expected failure: a label for trace output, the error id `verifyText` must return, and the
// complete block text.
struct ErrorCase {
    const char* what;
    int id;
    std::string text;
};

// A class "Root" without a base whose instance initialiser is "test".
std::string rootClassTest(const std::string& body)
{
    // Root has no `.super`, so `constructsuper` in its instance initialiser "test" has no base to
    // call (1035). The script's own initialiser is "init", which makes "test" referenced only as
    // the class initialiser.
    return ".method test\n  .name \"test\"\n.end\n.method rootC\n.end\n"
           ".class Root\n  .name qname(package \"\", \"Root\")\n  .iinit test\n  .cinit rootC\n.end\n"
           ".method init\n.end\n.script\n  .init init\n"
           "  .trait class qname(package \"\", \"Root\") id 1 class Root\n.end\n"
           ".body init\n  returnvoid\n.end\n.body rootC\n  returnvoid\n.end\n"
           ".body test\n" +
           body + ".end\n";
}

// One block per verifier error id.
TEST_F(VerifierTest, EachErrorIdFromItsSmallestBody)
{
    // Method f takes one int parameter and has a trivial body; the "argument count" case calls it
    // with 0 arguments and expects 1063.
    const std::string fn = ".method f\n  .name \"f\"\n  .param qname(package \"\", \"int\")\n.end\n"
                           ".body f\n  returnvoid\n.end\n";
    // `scriptTest` sets maxstack 4, localcount 2 and maxscope 2, so `getlocal 5` and `kill 3` name
    // registers past the 2 available (1025). A body line such as `.maxscope 0` or `.maxstack 1`
    // overrides these to bring a limit within reach. In "stack depth unbalanced" one path reaches
    // `done` with one more value than the other (1030). "scope depths reversed" has initscope 2
    // above maxscope 1 (1107). "never referenced" defines a body for "test" that neither the
    // script nor any class refers to (1039).
    const ErrorCase cases[] = {
        {"illegal opcode", 1011, scriptTest("  .bytes 0x9a\n  returnvoid\n")},
        {"operand past the end", 1012, scriptTest("  returnvoid\n  .bytes 0x10 0x00\n")},
        {"switch table past the end", 1012, scriptTest("  pushbyte 0\n  .bytes 0x1b 0 0 0 5 0 0 0\n")},
        {"findproperty without scope", 1013, scriptTest("  findproperty qname(package \"\", \"x\")\n  pop\n  returnvoid\n")},
        {"unknown type", 1014, scriptTest("  pushnull\n  coerce qname(package \"\", \"Nowhere\")\n  pop\n  returnvoid\n")},
        {"dxns without the flag", 1015, scriptTest("  dxns \"urn:x\"\n  returnvoid\n")},
        {"scope overflow", 1017, scriptTest("  .maxscope 0\n  getlocal0\n  pushscope\n  returnvoid\n")},
        {"scope underflow", 1018, scriptTest("  popscope\n  returnvoid\n")},
        {"getscopeobject out of range", 1019, scriptTest("  getscopeobject 0\n  pop\n  returnvoid\n")},
        {"getglobalscope without scope", 1019, scriptTest("  getglobalscope\n  pop\n  returnvoid\n")},
        {"falls off the end", 1020, scriptTest("top:\n  label\n  pushtrue\n  iftrue top\n")},
        {"backward branch to a non-label", 1021,
         scriptTest("  pushbyte 1\nagain:\n  pop\n  pushbyte 1\n  jump again\n")},
        {"branch into an operand", 1021, scriptTest("  .bytes 0x10 0x01 0x00 0x00\n  pushbyte 1\n  returnvoid\n")},
        {"branch past the end", 1021, scriptTest("  .bytes 0x10 0x10 0x00 0x00\n  returnvoid\n")},
        {"stack overflow", 1023, scriptTest("  .maxstack 1\n  pushbyte 1\n  pushbyte 2\n  returnvoid\n")},
        {"stack underflow", 1024, scriptTest("  pop\n  returnvoid\n")},
        {"runtime name underflow", 1024, scriptTest("  getlocal0\n  getproperty rtqnamel()\n  returnvoid\n")},
        {"handler without room for the exception", 1023,
         scriptTest("  .maxstack 0\na:\n  returnvoid\nh:\n  returnvoid\n  .try a a h\n")},
        {"register out of range", 1025, scriptTest("  getlocal 5\n  returnvoid\n")},
        {"kill out of range", 1025, scriptTest("  kill 3\n  returnvoid\n")},
        {"rest without its register", 1025, scriptTest("  .localcount 1\n  returnvoid\n", "  .flags need_rest\n")},
        {"slot beyond the count", 1026, scriptTest("  getlocal0\n  getslot 1\n  returnvoid\n")},
        {"slot of null", 1026, scriptTest("  pushnull\n  getslot 1\n  returnvoid\n")},
        {"slot 0", 1026, scriptTest("  getlocal0\n  getslot 0\n  returnvoid\n")},
        {"method index", 1027, scriptTest("  newfunction #99\n  returnvoid\n")},
        {"stack depth unbalanced", 1030, scriptTest("  pushtrue\n  iftrue done\n  pushbyte 1\ndone:\n  returnvoid\n")},
        {"scope depth unbalanced", 1031,
         scriptTest("  .maxscope 1\n  pushtrue\n  iftrue done\n  getlocal0\n  pushscope\ndone:\n  returnvoid\n")},
        {"string index", 1032, scriptTest("  pushstring #99\n  pop\n  returnvoid\n")},
        {"string index 0", 1032, scriptTest("  pushstring #0\n  pop\n  returnvoid\n")},
        {"int index", 1032, scriptTest("  pushint #42\n  pop\n  returnvoid\n")},
        {"multiname index", 1032, scriptTest("  getlocal0\n  getproperty #999\n  returnvoid\n")},
        {"super without a base", 1035, rootClassTest("  getlocal0\n  constructsuper 0\n  returnvoid\n")},
        {"never referenced", 1039,
         ".method test\n  .name \"test\"\n.end\n.body test\n  returnvoid\n.end\n"
         ".method init\n.end\n.script\n  .init init\n.end\n.body init\n  returnvoid\n.end\n"},
        {"callmethod", 1051, scriptTest("  getlocal0\n  callmethod 1 0\n  returnvoid\n")},
        {"handler range reversed", 1054,
         scriptTest("a:\n  nop\nb:\n  returnvoid\nh:\n  returnvoid\n  .try b a h\n")},
        {"handler target beyond the code", 1054, scriptTest("a:\n  returnvoid\n  .try a a 50\n")},
        {"switch index not int", 1058,
         scriptTest("  pushstring \"a\"\n  lookupswitch out [out]\nout:\n  returnvoid\n")},
        {"newobject name not String", 1058, scriptTest("  pushbyte 1\n  pushbyte 2\n  newobject 1\n  returnvoid\n")},
        {"hasnext2 index not int", 1058, scriptTest("  .localcount 3\n  hasnext2 1 2\n  returnvoid\n")},
        {"class index", 1060, scriptTest("  pushnull\n  newclass #99\n  returnvoid\n")},
        {"argument count", 1063, scriptTest("  getlocal0\n  callstatic f 0\n  returnvoid\n", "",
                                            "  .trait method qname(package \"\", \"f\") disp 0 method f\n") +
                                     fn},
        {"loop widens int to Number", 1068,
         scriptTest("  pushbyte 0\n  setlocal1\ntop:\n  label\n  getlocal1\n  pushdouble 0.5\n  add\n  setlocal1\n"
                    "  jump top\n",
                    "", "")},
        {"with flags disagree", 1068,
         scriptTest("  .maxscope 1\n  getlocal0\n  pushtrue\n  iftrue w\n  pushscope\n  jump done\nw:\n"
                    "  pushwith\ndone:\n  popscope\n  returnvoid\n")},
        {"null and int", 1068,
         scriptTest("  pushtrue\n  iftrue a\n  pushnull\n  jump done\na:\n  pushbyte 1\ndone:\n  pop\n  returnvoid\n")},
        {"dispatch id 0", 1072, scriptTest("  getlocal0\n  callmethod 0 0\n  returnvoid\n")},
        {"finddef of an attribute", 1078, scriptTest("  finddef qnamea(package \"\", \"x\")\n  returnvoid\n")},
        {"call of an attribute", 1078,
         scriptTest("  getlocal0\n  callproperty qnamea(package \"\", \"x\") 0\n  returnvoid\n")},
        {"getlex with a runtime name", 1078,
         scriptTest("  getlocal0\n  pushscope\n  pushstring \"a\"\n  getlex rtqname(\"a\")\n  returnvoid\n")},
        {"method of a class never created", 1101,
         ".method test\n  .name \"test\"\n.end\n.method ci\n.end\n.method cc\n.end\n"
         ".class C\n  .name qname(package \"\", \"C\")\n  .super qname(package \"\", \"Object\")\n  .iinit ci\n"
         "  .cinit cc\n  .itrait method qname(package \"\", \"m\") disp 0 method test\n.end\n"
         ".method init\n.end\n.script\n  .init init\n  .trait class qname(package \"\", \"C\") id 1 class C\n.end\n"
         ".body init\n  returnvoid\n.end\n.body ci\n  returnvoid\n.end\n.body cc\n  returnvoid\n.end\n"
         ".body test\n  returnvoid\n.end\n"},
        {"scope depths reversed", 1107, scriptTest("  .initscope 2\n  .maxscope 1\n  returnvoid\n")},
        {"newclass with a wrong base in scope", 1107,
         ".method ci\n.end\n.method cc\n.end\n"
         ".class C\n  .name qname(package \"\", \"C\")\n  .super qname(package \"\", \"Array\")\n  .iinit ci\n"
         "  .cinit cc\n.end\n"
         ".body ci\n  returnvoid\n.end\n.body cc\n  returnvoid\n.end\n" +
             scriptTest("  .maxscope 2\n  getlocal0\n  pushscope\n  getlocal0\n  pushscope\n  getlocal0\n"
                        "  newclass C\n  pop\n  returnvoid\n")},
        {"newfunction of a class method", 1108,
         ".method ci\n.end\n.method cc\n.end\n"
         ".class C\n  .name qname(package \"\", \"C\")\n  .super qname(package \"\", \"Object\")\n  .iinit ci\n"
         "  .cinit cc\n.end\n"
         ".body ci\n  returnvoid\n.end\n.body cc\n  returnvoid\n.end\n" +
             scriptTest("  newfunction ci\n  pop\n  returnvoid\n")},
        {"callstatic of an unbound method", 1109,
         scriptTest("  getlocal0\n  callstatic lonely 0\n  returnvoid\n") +
             ".method lonely\n.end\n.body lonely\n  returnvoid\n.end\n"},
        {"newactivation without the flag", 1113, scriptTest("  newactivation\n  returnvoid\n")},
        {"newcatch beyond the handlers", 1113, scriptTest("  newcatch 0\n  returnvoid\n")},
        {"setglobalslot without scope", 1114, scriptTest("  pushbyte 1\n  setglobalslot 1\n  returnvoid\n")},
        {"hasnext2 with one register", 1124, scriptTest("  .localcount 2\n  hasnext2 1 1\n  returnvoid\n")},
    };
    // Each case runs on a freshly built fixture. The first TearDown frees the fixture gtest set
    // up, and the last SetUp leaves one for gtest's own TearDown, so the two calls must stay in
    // this order.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // `verifyText` returns -100 when the block does not load and -101 when it has no "test";
        // neither value can equal a real error id.
        EXPECT_EQ(verifyText(c.text), c.id) << c.what;
    }
}

} // namespace

namespace {

// Bodies that verify, each exercising a shape compilers produce.
TEST_F(VerifierTest, AcceptedShapes)
{
    // Each case must verify to 0. In "dead code after a jump" the pops and raw bytes after `jump
    // out` would underflow if reached, but they are only decoded. In "killed register" the `kill
    // 1` keeps register 1 out of what the handler merges, so its null and int values never meet.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"counting loop with a label",
         scriptTest("  pushbyte 0\n  setlocal1\n  jump cond\nbody:\n  label\n  inclocal_i 1\ncond:\n  getlocal1\n"
                    "  pushbyte 10\n  iflt body\n  returnvoid\n")},
        {"loop whose int becomes nullable on the back edge",
         scriptTest("  pushbyte 0\n  setlocal1\ntop:\n  label\n  getlocal1\n  increment_i\n  setlocal1\n"
                    "  getlocal1\n  pushbyte 3\n  iflt top\n  returnvoid\n")},
        {"dead code after a jump is only decoded",
         scriptTest("  jump out\n  pop\n  pop\n  .bytes 0x62 0x7f\nout:\n  returnvoid\n")},
        {"typed parameters and coercions",
         scriptTest("  .localcount 3\n  getlocal1\n  getlocal2\n  add_i\n  convert_d\n  pushstring \"x\"\n  add\n  coerce_s\n"
                    "  coerce qname(package \"\", \"String\")\n  returnvalue\n",
                    "  .returns qname(package \"\", \"String\")\n  .param qname(package \"\", \"int\")\n"
                    "  .param qname(package \"\", \"uint\")\n") },
        {"switch on an int",
         scriptTest("  getlocal1\n  convert_i\n  lookupswitch d [a, d]\na:\n  returnvoid\nd:\n  returnvoid\n")},
        {"with scope and popscope",
         scriptTest("  getlocal0\n  pushwith\n  findproperty qname(package \"\", \"x\")\n  pop\n  popscope\n"
                    "  returnvoid\n")},
        {"rest array and arguments",
         scriptTest("  .localcount 3\n  getlocal2\n  getproperty qname(package \"\", \"length\")\n  pop\n"
                    "  returnvoid\n",
                    "  .param *\n  .flags need_rest\n")},
        {"iterating an object with hasnext2",
         scriptTest("  .localcount 3\n  getlocal0\n  coerce_a\n  setlocal1\n  pushbyte 0\n  setlocal2\n  jump cond\n"
                    "body:\n  label\n  getlocal1\n  getlocal2\n  nextname\n  pop\ncond:\n  hasnext2 1 2\n"
                    "  iftrue body\n  returnvoid\n")},
        {"pushshort takes any 32-bit operand",
         scriptTest("  .bytes 0x25 0xff 0xff 0xff 0xff 0x0f\n  pop\n  returnvoid\n")},
        {"typed catch with a catch scope",
         scriptTest("  .maxscope 2\n  .localcount 3\n  getlocal0\n  pushscope\na:\n  getlocal0\n  throw\nb:\n"
                    "  returnvoid\nh:\n  newcatch 0\n  dup\n  setlocal2\n  dup\n  pushscope\n  swap\n"
                    "  setslot 1\n  getscopeobject 0\n  getslot 1\n  coerce qname(package \"\", \"String\")\n"
                    "  pop\n  popscope\n  returnvoid\n"
                    "  .try a b h type qname(package \"\", \"String\") name qname(package \"\", \"e\")\n")},
        {"property access on null and undefined is late bound",
         scriptTest("  pushnull\n  getproperty qname(package \"\", \"x\")\n  pop\n  pushundefined\n"
                    "  callproperty qname(package \"\", \"f\") 0\n  pop\n  pushnull\n  pushbyte 1\n"
                    "  setproperty qname(package \"\", \"y\")\n  returnvoid\n")},
        {"handler over non-throwing code still receives the exception",
         scriptTest("a:\n  nop\nb:\n  returnvoid\nh:\n  throw\n  .try a b h\n")},
        {"killed register is left out of the handler's merge",
         scriptTest("  pushnull\n  setlocal1\na:\n  pushbyte 1\n  setlocal1\n  getlocal0\n  convert_s\n  pop\n"
                    "  kill 1\n  getlocal0\n  convert_s\n  pop\nb:\n  returnvoid\nh:\n  pop\n  getlocal1\n"
                    "  pop\n  returnvoid\n  .try a b h\n")},
    };
    // The same per-case fixture reset as the error table, with 0 expected every time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        EXPECT_EQ(verifyText(c.text), 0) << c.what;
    }
}

// Without the kill the register holds null at one throwing instruction and
// int at another: the handler cannot take both.
TEST_F(VerifierTest, RegisterChangingInsideTryWithoutKillIsRefused)
{
    // Register 1 is null at the first `convert_s` inside the try range. After `setlocal1` it is
    // int at the second one, and handler h is reached from both, so the merge fails with 1068.
    EXPECT_EQ(verifyText(scriptTest("  pushnull\n  setlocal1\na:\n  pushbyte 1\n  setlocal1\n  getlocal0\n"
                                    "  convert_s\n  pop\nb:\n  returnvoid\nh:\n  pop\n  returnvoid\n  .try a b h\n")),
              1068);
}

// The script creates a class the way compilers do; the class's methods then
// see the captured scope: the script's global type below the class.
const char* kClassScript = R"(
.method ci
  .name "ci"
.end
.method cc
  .name "cc"
.end
.method run
  .name "run"
  .returns qname(package "", "int")
.end
.method helper
  .name "helper"
  .returns qname(package "", "Number")
.end
.class C
  .name qname(package "", "C")
  .super qname(package "", "Object")
  .iinit ci
  .cinit cc
  .itrait method qname(package "", "run") disp 0 method run
  .itrait slot qname(package "", "count") id 1 type qname(package "", "int")
.end
.method init
  .name "init"
.end
.script
  .init init
  .trait class qname(package "", "C") id 1 class C
  .trait method qname(package "", "helper") disp 0 method helper
.end
.body init
  getlocal0
  pushscope
  getscopeobject 0
  getlex qname(package "", "Object")
  pushscope
  getlex qname(package "", "Object")
  newclass C
  popscope
  initproperty qname(package "", "C")
  returnvoid
.end
.body ci
  getlocal0
  pushscope
  getlocal0
  constructsuper 0
  returnvoid
.end
.body cc
  returnvoid
.end
.body helper
  pushdouble 1.5
  returnvalue
.end
.body run
  findpropstrict qname(package "", "helper")
  callproperty qname(package "", "helper") 0
  convert_i
  getlocal0
  getslot 1
  add_i
  returnvalue
.end
)";

// Verifying "init" runs its `newclass C` and records, as C's declaring scope, the scope types
// pushed before it. Until that happens, C's methods have no scope to verify in.
TEST_F(VerifierTest, ClassMethodsVerifyInTheScopeTheirClassWasCreatedIn)
{
    ASSERT_TRUE(load(kClassScript));
    MethodInfo* run = method("run");
    ASSERT_NE(run, nullptr);
    // Without "init" verified, C's instance traits have no declaring scope yet, so "run" fails
    // with 1101.
    EXPECT_EQ(verify(run), 1101) << "no scope before the class is created";
    // A fresh core drops the failure kept for "run", which would otherwise come back unchanged.
    TearDown();
    SetUp();
    ASSERT_TRUE(load(kClassScript));
    run = method("run");
    ASSERT_EQ(verify(method("init")), 0);
    auto* chain = static_cast<ScopeTypeChain*>(run->declaringTraits()->declaringScope);
    ASSERT_NE(chain, nullptr);
    // "init" pushes the global object and then Object before `newclass`, and the class type itself
    // is added on top, giving 3 entries.
    ASSERT_EQ(chain->size(), 3u) << "global, Object$, C$";
    EXPECT_EQ(chain->type(0), method("init")->declaringTraits());
    ASSERT_NE(chain->type(2), nullptr);
    // The class type on top has as its instance traits the traits that declare "run", so "run"
    // sees its own class in scope.
    EXPECT_EQ(chain->type(2)->itraits(), run->declaringTraits()) << "the class itself on top";
    EXPECT_EQ(verify(method("ci")), 0);
    EXPECT_EQ(verify(run), 0);
    // "run" returns int, so after verification its entry is the 32-bit interpreter entry.
    EXPECT_EQ(run->codeEntry(), reinterpret_cast<void*>(&interpEnter32));
    // Script methods start in the script's scope, which script start gives
    // the script type (empty for a block's first script).
    MethodInfo* helper = method("helper");
    // Script traits get no scope from `newclass`; "helper" has none here and fails with 1101.
    EXPECT_EQ(verify(helper), 1101);
    Traits* global = helper->declaringTraits();
    // The empty chain is only set after the failure, and the kept failure is returned again
    // without a new pass.
    gc->writeBarrier(global, &global->declaringScope, ScopeTypeChain::create(gc, nullptr, 0));
    EXPECT_EQ(verify(helper), 1101) << "the failure stays";
    TearDown();
    SetUp();
    ASSERT_TRUE(load(kClassScript));
    helper = method("helper");
    global = helper->declaringTraits();
    // On a fresh core the empty chain is in place before the first verification, so "helper" now
    // verifies.
    gc->writeBarrier(global, &global->declaringScope, ScopeTypeChain::create(gc, nullptr, 0));
    EXPECT_EQ(verify(method("helper")), 0);
    EXPECT_EQ(method("helper")->codeEntry(), reinterpret_cast<void*>(&interpEnterDouble))
        << "Number results come back as doubles";
}

// Defaults that zero memory does not hold are stored by code the VM puts in
// front of the initialiser, which then jumps into the block's code.
TEST_F(VerifierTest, InitialiserWithSlotDefaultsJumpsIntoTheBlock)
{
    // Gives C's int slot a default of 7. Zeroed memory does not hold that value, so the class
    // needs code in front of "ci" to store it.
    std::string text = std::string(kClassScript);
    const std::string slotType = "type qname(package \"\", \"int\")";
    // `find` finds only the slot's text, because "run" declares its int through `.returns` with no
    // "type " before the name.
    text.replace(text.find(slotType), slotType.size(), slotType + " value int 7");
    ASSERT_TRUE(load(text));
    // "init" must verify first so that C's traits get their declaring scope through `newclass`.
    ASSERT_EQ(verify(method("init")), 0);
    Traits* c = method("ci")->declaringTraits();
    volatile int id = 0;
    // Laying out C is the step that puts the default-storing code in front of "ci"; any error id
    // is caught and must be 0.
    TRY(core) { c->resolve(nullptr); }
    CATCH(Exception * e) { id = errorId(e->atom); }
    END_CATCH
    ASSERT_EQ(id, 0);
    MethodInfo* ci = method("ci");
    // The body start of "ci" must lie outside the range from `pool->block()` to its end.
    ASSERT_FALSE(ci->bodyPos >= pool->block() && ci->bodyPos < pool->block() + pool->blockLength())
        << "the initialiser now starts in VM memory";
    // The code in front of "ci", including its jump into the block's code, verifies.
    EXPECT_EQ(verify(ci), 0);
}

TEST_F(VerifierTest, AbsoluteJumpInBlockCodeIsIllegal)
{
    // The block's code starts with the instruction the test name calls an absolute jump; the
    // verifier refuses it with 1011.
    EXPECT_EQ(verifyText(scriptTest("  .bytes 0xee 0x00 0x01\n  returnvoid\n")), 1011);
}

// The Number, int and Boolean forms of the entry follow the return type.
TEST_F(VerifierTest, HandlersAreKeptForTheInterpreter)
{
    // Two handlers: one typed String over a..b, and one untyped whose range a..a is empty.
    ASSERT_TRUE(load(scriptTest("  .maxscope 1\na:\n  getlocal0\n  throw\nb:\n  returnvoid\nh:\n  pop\n"
                                "  returnvoid\n  .try a b h type qname(package \"\", \"String\")\n  .try a a h\n")));
    MethodInfo* m = method("test");
    ASSERT_EQ(verify(m), 0);
    ExceptionHandlerTable* table = engine->exceptionTable(m);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 2);
    // `getlocal0` is at 0 and `throw` at 1, `b:` `returnvoid` is at 2, and h at 3; so the handler
    // is recorded with from=0, to=2 and target=3.
    EXPECT_EQ(table->handlers[0].from, 0);
    EXPECT_EQ(table->handlers[0].to, 2);
    EXPECT_EQ(table->handlers[0].target, 3);
    EXPECT_EQ(table->handlers[0].traits, CoreTypes::of(core).string);
    EXPECT_EQ(table->handlers[0].scopeTraits, CoreTypes::of(core).object);
    // The untyped handler has null traits.
    EXPECT_EQ(table->handlers[1].traits, nullptr);
}

// A failed method stays failed: the same error again, without a second pass.
TEST_F(VerifierTest, FailedMethodFailsAgainWithTheSameError)
{
    // "Later" names no type in the block, so the coercion fails with 1014.
    ASSERT_TRUE(load(scriptTest("  pushnull\n  coerce qname(package \"\", \"Later\")\n  pop\n  returnvoid\n")));
    MethodInfo* m = method("test");
    Exception* first = nullptr;
    Exception* second = nullptr;
    TRY(core) { engine->verify(m, nullptr); }
    CATCH(Exception * e) { first = e; }
    END_CATCH
    TRY(core) { engine->verify(m, nullptr); }
    CATCH(Exception * e) { second = e; }
    END_CATCH
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(errorId(first->atom), 1014);
    // The second verification throws the very same Exception object, which `verifyFailure` also
    // returns, instead of making a new one.
    EXPECT_EQ(second, first);
    EXPECT_EQ(engine->verifyFailure(m), first);
    // The method keeps `verifyEnter`, so each further call goes back through verification and gets
    // the kept error.
    EXPECT_EQ(m->codeEntry(), reinterpret_cast<void*>(&verifyEnter)) << "the entry stays unverified";
}

TEST_F(VerifierTest, MethodWithoutBodyIsNotImplementedOnEveryCall)
{
    // "bare" has a `.method` line but no `.body`.
    ASSERT_TRUE(load(scriptTest("  returnvoid\n") + ".method bare\n  .name \"bare\"\n.end\n"));
    MethodInfo* bare = method("bare");
    ASSERT_FALSE(bare->hasBody());
    // A method without a body gives 1001 on each verification, not only on the first.
    EXPECT_EQ(verify(bare), 1001);
    EXPECT_EQ(verify(bare), 1001);
}

// A failure prints the trace of the method up to the failing instruction.
TEST_F(VerifierTest, FailurePrintsTheTraceUpToTheFailingInstruction)
{
    // Console output from the verifier is collected in `out` while the block is verified.
    StringTextOutput out(core, gc);
    core->setConsoleOutput(&out);
    // `pushbyte 1` takes offsets 0-1 and `pushstring` takes 2-3, so `lookupswitch` is at 4 with
    // int and String on the stack. Its index must be int, hence 1058.
    EXPECT_EQ(verifyText(scriptTest("  pushbyte 1\n  pushstring \"s\"\n  lookupswitch d [d]\nd:\n  returnvoid\n")),
              1058);
    // The console is reset before `out` goes out of scope, so the core keeps no pointer to a
    // destroyed output.
    core->setConsoleOutput(nullptr);
    std::string trace = out.c_str();
    EXPECT_NE(trace.find("verify "), std::string::npos) << trace;
    EXPECT_NE(trace.find("                        stack: int String\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("  4:lookupswitch"), std::string::npos) << trace;
}

TEST_F(VerifierTest, ErrorTextsNameTheTypesAndCounts)
{
    StringTextOutput out(core, gc);
    // At `top` register 1 holds int, and on the back edge it holds the Number produced by adding
    // 0.5, so the two types cannot merge.
    ASSERT_TRUE(load(scriptTest("  pushbyte 0\n  setlocal1\ntop:\n  label\n  getlocal1\n  pushdouble 0.5\n"
                                "  add\n  setlocal1\n  jump top\n")));
    // The trace printed during this failure goes to `out` and is not checked here; only the
    // error's text is.
    core->setConsoleOutput(&out);
    Exception* error = nullptr;
    TRY(core) { engine->verify(method("test"), nullptr); }
    CATCH(Exception * e) { error = e; }
    END_CATCH
    core->setConsoleOutput(nullptr);
    ASSERT_NE(error, nullptr);
    // The message names both types, Number first, after the "Error #" id.
    EXPECT_EQ(text(atomString(error->atom)), "Error #1068: Number and int cannot be reconciled.");
}

} // namespace

namespace {

// Bodies are untrusted: random changes to the code and handlers of bodies that verify
// must give a verdict (pass or a VerifyError), never a crash or a read
// outside the body. Bounded and deterministic.
TEST_F(VerifierTest, MutatedBodiesGetAVerdict)
{
    // Two bodies that verify: a loop ending in a switch, and a typed catch that uses its catch
    // scope.
    const std::string bodies[] = {
        scriptTest("  pushbyte 0\n  setlocal1\n  jump cond\nbody:\n  label\n  inclocal_i 1\ncond:\n  getlocal1\n"
                   "  pushbyte 10\n  iflt body\n  getlocal1\n  lookupswitch d [d, e]\nd:\n  returnvoid\ne:\n"
                   "  returnvoid\n"),
        scriptTest("  .maxscope 2\n  .localcount 3\n  getlocal0\n  pushscope\na:\n  getlocal0\n  throw\nb:\n"
                   "  returnvoid\nh:\n  newcatch 0\n  dup\n  setlocal2\n  dup\n  pushscope\n  swap\n"
                   "  setslot 1\n  getscopeobject 0\n  getslot 1\n  kill 2\n  pop\n  popscope\n  returnvoid\n"
                   "  .try a b h type qname(package \"\", \"String\") name qname(package \"\", \"e\")\n"),
    };
    // A fixed seed gives the same mutations on every run.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // A linear congruential step modulo 2^32; the shift drops the low bits, which repeat with
        // short periods in such a generator.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    // Index 0 counts rounds that verified and index 1 counts rounds that failed.
    int verdicts[2] = {0, 0};
    for (const std::string& text : bodies) {
        TearDown();
        SetUp();
        ASSERT_TRUE(load(text));
        MethodInfo* m = method("test");
        ASSERT_NE(m, nullptr);
        // The code follows the five header numbers (one byte each here).
        for (int i = 0; i < 5; ++i)
            ASSERT_LT(m->bodyPos[i], 0x80);
        // The exception table follows the code: a count and five numbers
        // per handler (one byte each here); it is changed too.
        uint8_t* code = const_cast<uint8_t*>(m->bodyPos) + 5;
        // The bytes changed are the code, the handler count byte, and five bytes per handler. The
        // first body has no handlers (codeLength + 1) and the second has one (codeLength + 6).
        uint32_t length = m->codeLength + 1 + 5 * code[m->codeLength];
        // The unchanged bytes, kept so every round starts from the body that verifies.
        std::vector<uint8_t> original(code, code + length);
        for (int round = 0; round < 400; ++round) {
            // Restoring first keeps changes from piling up across rounds; each round has at most
            // three changed bytes.
            std::copy(original.begin(), original.end(), code);
            int changes = 1 + int(next() % 3);
            for (int k = 0; k < changes; ++k)
                code[next() % length] = uint8_t(next());
            // `verifyOnce` bypasses the engine, which keeps a method's failure and would give
            // every later round the first round's error.
            int id = verifyOnce(m);
            // Any id above 1000 counts as a verdict; -1 and -2 mean the error was not a string, or
            // not text starting with "Error #".
            EXPECT_TRUE(id == 0 || id > 1000) << "round " << round << ": " << id;
            int failed = id != 0 ? 1 : 0;
            ++verdicts[failed];
        }
        // Restores the body after the last round.
        std::copy(original.begin(), original.end(), code);
    }
    // At least one of the 800 mutated rounds must be refused; otherwise the changes never reached
    // anything the verifier checks.
    EXPECT_GT(verdicts[1], 0);
}

} // namespace

namespace {

// A method marked for a verbose verification shows its handlers, blocks
// and the state before every instruction, dead code marked with "-".
TEST_F(VerifierTest, VerboseMethodShowsHandlersBlocksAndStates)
{
    // `getlocal0` at 0 and `throw` at 1, then `returnvoid` at 2, which nothing reaches after the
    // throw, and the handler at 3.
    ASSERT_TRUE(load(scriptTest("  .localcount 2\na:\n  getlocal0\n  throw\nb:\n  returnvoid\nh:\n  pop\n"
                                "  returnvoid\n  .try a b h type qname(package \"\", \"String\")\n")));
    MethodInfo* m = method("test");
    // The flag is set directly on the method info before its first verification.
    m->flags |= MethodInfo::VERBOSE_VERIFY;
    StringTextOutput out(core, gc);
    core->setConsoleOutput(&out);
    int id = verify(m);
    // Resets the console before checking, while `out` is still alive.
    core->setConsoleOutput(nullptr);
    EXPECT_EQ(id, 0);
    std::string trace = out.c_str();
    // Checks the handler line with its offsets 0, 2 and 3, the locals before an instruction, the
    // unreachable `returnvoid` marked with "-", and the handler block B0, which starts with the
    // caught String on the stack.
    for (const char* line : {"verify ", "            exception[0] from=0 to=2 target=3 type=String name=(none)\n",
                             "                         locals: global *? \n", "  1:throw\n", "- 2:returnvoid\n",
                             "B0:\n                        stack: String?\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

} // namespace
