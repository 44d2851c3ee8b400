// The reader's verbose listing and its section-size statistics.
#include <cstring>
#include <memory>
#include <string>

#include "BlockSupport.h"
#include "ovmplus/TextOutput.h"

using namespace ovmplus;
using namespace scriptc;
using blocks::addClass;
using blocks::method;
using blocks::trait;

namespace {

// Collects what the core's console writes.
class Capture : public TextOutput {
public:
    int write(const char* bytes, int n) override
    {
        text.append(bytes, size_t(n));
        return n;
    }
    std::string text;
};

class ListingTest : public ReaderTest {
protected:
    void SetUp() override
    {
        ReaderTest::SetUp();
        core->setConsoleOutput(&console);
    }
    void TearDown() override
    {
        ObcParser::setVerbose(false);
        obcStatistics() = ObcStatistics();
        core->setConsoleOutput(nullptr);
        ReaderTest::TearDown();
    }
    // Reads the block with the listing on; the listing written.
    std::string list(const std::vector<uint8_t>& bytes, int expectedId = 0)
    {
        console.text.clear();
        ObcParser::setVerbose(true);
        int id = parse(bytes);
        ObcParser::setVerbose(false);
        EXPECT_EQ(id, expectedId);
        return console.text;
    }

    Capture console;
};

// A block that touches every line form of the listing.
BlockBuilder sampleBuilder()
{
    BlockBuilder b = blocks::minimal();  // method 0: the script's initialiser
    b.intConst(-7);
    b.uintConst(4000000000u);
    b.doubleConst(1.5);
    uint32_t priv = b.appendNamespace({kNsPrivate, b.string("hid")});
    uint32_t set = b.nsset({b.ns(kNsPackage, ""), priv});
    b.appendMultiname({kMnMultiname, 0, b.string("m"), set});
    b.appendMultiname({kMnRTQNameL, 0, 0, 0});

    uint32_t a = addClass(b, "A", 0, kClassSealed);  // methods 1 and 2
    scriptc::MethodInfo fm;
    fm.returnType = b.publicName("int");
    fm.paramTypes = {b.publicName("String"), 0};
    fm.name = b.string("f");
    fm.flags = kNeedRest;
    uint32_t f = method(b, false, fm);  // method 3
    uint32_t md = b.addMetadata({b.string("Meta"), {{b.string("k"), b.string("v")}, {0, b.string("w")}}});
    scriptc::Trait ft = trait(b, "f", kTraitMethod, f, 9, kAttrFinal | kAttrMetadata);
    ft.metadata = {md};
    scriptc::Trait x = trait(b, "x", kTraitSlot, b.publicName("int"), 2);
    x.value = b.intValue(-7);
    scriptc::Trait c = trait(b, "c", kTraitConst);
    auto& at = b.block().instances[a].traits;
    at.push_back(x);
    at.push_back(c);
    at.push_back(ft);

    uint32_t bcls = addClass(b, "B", b.publicName("A"));  // methods 4 and 5
    b.block().instances[bcls].traits.push_back(trait(b, "g", kTraitGetter, method(b)));  // method 6

    auto& st = b.block().scripts[0].traits;
    st.push_back(trait(b, "A", kTraitClass, a));
    st.push_back(trait(b, "B", kTraitClass, bcls));
    st.push_back(trait(b, "h", kTraitFunction, method(b)));  // method 7

    ExceptionInfo e;
    e.from = 0;
    e.to = 1;
    e.target = 0;
    e.type = b.publicName("Error");
    e.varName = b.publicName("e");
    b.block().bodies[0].exceptions.push_back(e);
    b.block().bodies[0].maxScopeDepth = 2;
    b.block().bodies[0].initScopeDepth = 1;
    ExceptionInfo any;
    any.to = 1;
    b.block().bodies[0].exceptions.push_back(any);
    b.block().bodies.back().traits.push_back(trait(b, "local", kTraitSlot));  // an activation for h
    return b;
}
std::vector<uint8_t> sampleBlock()
{
    return writeBlock(sampleBuilder().block());
}

// The whole listing of a block that has every kind of line: constants of
// each table, methods with and without parameter types and names, metadata
// with items, classes with slot, constant, method and getter traits, script
// traits of kinds class and function, handlers with and without a type and
// name, and an activation's traits. Offsets count from each section's start.
TEST_F(ListingTest, ListsEverySectionOfABlock)
{
    std::vector<uint8_t> bytes = sampleBlock();
    const char* expected = R"(    major=46 minor=16
    cpool_int[1]=int -7
    cpool_uint[1]=uint 4000000000
    cpool_double[1]=double 1.5
    cpool_string[1]=utf8 hid
    cpool_string[2]=utf8 
    cpool_string[3]=utf8 m
    cpool_string[4]=utf8 A
    cpool_string[5]=utf8 int
    cpool_string[6]=utf8 String
    cpool_string[7]=utf8 f
    cpool_string[8]=utf8 Meta
    cpool_string[9]=utf8 k
    cpool_string[10]=utf8 v
    cpool_string[11]=utf8 w
    cpool_string[12]=utf8 x
    cpool_string[13]=utf8 c
    cpool_string[14]=utf8 B
    cpool_string[15]=utf8 g
    cpool_string[16]=utf8 h
    cpool_string[17]=utf8 Error
    cpool_string[18]=utf8 e
    cpool_string[19]=utf8 local
    cpool_ns[1]=private hid
    cpool_ns[2]=namespace 
    cpool_ns_set[1]=namespaceset {public,hid}
    cpool_mn[1]=multiname {public,hid}::m
    cpool_mn[2]=rtqnamelate []::[]
    cpool_mn[3]=qname A
    cpool_mn[4]=qname int
    cpool_mn[5]=qname String
    cpool_mn[6]=qname f
    cpool_mn[7]=qname x
    cpool_mn[8]=qname c
    cpool_mn[9]=qname B
    cpool_mn[10]=qname g
    cpool_mn[11]=qname h
    cpool_mn[12]=qname Error
    cpool_mn[13]=qname e
    cpool_mn[14]=qname local
    1:method[0]
        returnType=*
        param_count=0
        name_index=0 ""
        flags=0
    5:method[1]
        returnType=*
        param_count=0
        name_index=0 ""
        flags=0
    9:method[2]
        returnType=*
        param_count=0
        name_index=0 ""
        flags=0
    13:method[3]
        returnType=int
        param_count=2
            paramType[0]=String
            paramType[1]=*
        name_index=7 "f"
        flags=4
    19:method[4]
        returnType=*
        param_count=0
        name_index=0 ""
        flags=0
    23:method[5]
        returnType=*
        param_count=0
        name_index=0 ""
        flags=0
    27:method[6]
        returnType=*
        param_count=0
        name_index=0 ""
        flags=0
    31:method[7]
        returnType=*
        param_count=0
        name_index=0 ""
        flags=0
    metadata_count=1
    Meta(k,v)(,w)
    1:instance[0] A extends * interface_count=0 iinit_index=1
        trait_count=3
            slot name=x slot_id=2 type=int value_index=1
            const name=c slot_id=0 type=* value_index=0
            method name=f disp_id=9 method_info=3 attr=final
            [Meta]
    24:instance[1] B extends A interface_count=0 iinit_index=4
        trait_count=1
            getter name=g disp_id=0 method_info=6 attr=virtual
    class_count=2
    0:class[0] ::A cinit_index=2
        trait_count=0
    2:class[1] ::B cinit_index=5
        trait_count=0
    script_count=1
    1:script[0] init_index=0
        trait_count=3
            class name=A slot_id=0 class_index=0
            class name=B slot_id=0 class_index=1
            function name=h slot_id=0 method_info=7
    bodies_count=8
    1:method[0] max_stack=1 local_count=1 init_scope_depth=1 max_scope_depth=2 code_length=1 exception_count=2
            exception[0] from=0 to=1 target=0 type=Error name=e
            exception[1] from=0 to=1 target=0 type=* name=(none)
        trait_count=0
    20:method[1] max_stack=1 local_count=1 init_scope_depth=0 max_scope_depth=0 code_length=1 exception_count=0
        trait_count=0
    29:method[2] max_stack=1 local_count=1 init_scope_depth=0 max_scope_depth=0 code_length=1 exception_count=0
        trait_count=0
    38:method[3] max_stack=1 local_count=3 init_scope_depth=0 max_scope_depth=0 code_length=1 exception_count=0
        trait_count=0
    47:method[4] max_stack=1 local_count=1 init_scope_depth=0 max_scope_depth=0 code_length=1 exception_count=0
        trait_count=0
    56:method[5] max_stack=1 local_count=1 init_scope_depth=0 max_scope_depth=0 code_length=1 exception_count=0
        trait_count=0
    65:method[6] max_stack=1 local_count=1 init_scope_depth=0 max_scope_depth=0 code_length=1 exception_count=0
        trait_count=0
    74:method[7] max_stack=1 local_count=1 init_scope_depth=0 max_scope_depth=0 code_length=1 exception_count=0
        trait_count=1
            slot name=local slot_id=0 type=* value_index=0
)";
    EXPECT_EQ(list(bytes), expected);
    EXPECT_TRUE(pool->verbose()) << "the pool keeps the switch for type resolution";
}

// With the switch off nothing is written.
TEST_F(ListingTest, WritesNothingWhenOff)
{
    std::vector<uint8_t> bytes = sampleBlock();
    ASSERT_EQ(parse(bytes), 0);
    EXPECT_EQ(console.text, "");
    EXPECT_FALSE(pool->verbose());
}

// The listing shows why a class was refused, right after the line that was
// being read.
TEST_F(ListingTest, ListsTheReasonOfARefusedClass)
{
    BlockBuilder fin = blocks::minimal();
    addClass(fin, "A", 0, kClassFinal);
    addClass(fin, "B", fin.publicName("A"));
    std::string text = list(writeBlock(fin.block()), 1103);
    EXPECT_NE(text.find("interface_count=0 iinit_index=1\n        trait_count=0\nB can't extend final class A\n"),
              std::string::npos)
        << text;

    BlockBuilder over = blocks::minimal();
    uint32_t a = addClass(over, "A", 0);
    over.block().instances[a].traits.push_back(trait(over, "f", kTraitMethod, method(over)));
    uint32_t b = addClass(over, "B", over.publicName("A"));
    over.block().instances[b].traits.push_back(trait(over, "f", kTraitMethod, method(over)));
    text = list(writeBlock(over.block()), 1053);
    EXPECT_NE(text.find("            method name=f disp_id=0 method_info=6 attr=virtual\n"
                        "illegal override in B: f\n"),
              std::string::npos)
        << text;
}

// The listing reads names and handlers again from the block: damaged and
// cut copies of the sample must fail cleanly with the listing on (under the
// address sanitizer, any read outside the block stops the test).
TEST_F(ListingTest, DamagedBlocksListWithinTheBlock)
{
    const std::vector<uint8_t> sample = sampleBlock();
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    ObcParser::setVerbose(true);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = sample;
        for (int k = 1 + int(next() % 3); k > 0; --k)
            bytes[4 + next() % (bytes.size() - 4)] = uint8_t(next());
        size_t size = round % 4 == 0 ? 4 + next() % (bytes.size() - 4) : bytes.size();
        // An exact-size copy, so that a read past the end is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        std::memcpy(exact.get(), bytes.data(), size);
        TRY(core) { pool = parseObcBlock(core, exact.get(), uint32_t(size), nullptr, domain); }
        CATCH(Exception * e) { (void)e; }
        END_CATCH
        console.text.clear();
        pool = nullptr;
        domain = Domain::create(core, nullptr);
    }
}

// Section sizes: a block whose every byte is accounted for by hand.
TEST_F(ListingTest, CountsSectionSizesWhileEnabled)
{
    BlockBuilder b = blocks::minimal();
    b.intConst(5);             // count, value: 2 bytes
    b.doubleConst(1.5);        // count, 8 bytes: 9
    b.qname(b.ns(kNsPackage, "ab"), "ab");  // strings 1+1+2, namespaces 1+2, multinames 1+3
    b.nsset({1});              // count, size, index: 3
    std::vector<uint8_t> bytes = writeBlock(b.block());
    // Header 4, constant pool 2+1+9+4+3+3+4, methods 1+4, metadata 1,
    // instances 1, classes 0, scripts 1+1+1, bodies 1+9.
    ASSERT_EQ(bytes.size(), 4u + 26u + 5u + 1u + 1u + 3u + 10u);

    obcStatistics().enabled = true;
    ASSERT_EQ(parse(bytes), 0);
    const ObcStatistics& s = obcStatistics();
    EXPECT_EQ(s.cpool, 26u);
    EXPECT_EQ(s.cpoolInt, 2u);
    EXPECT_EQ(s.cpoolUint, 1u);
    EXPECT_EQ(s.cpoolDouble, 9u);
    EXPECT_EQ(s.cpoolString, 4u);
    EXPECT_EQ(s.cpoolNamespace, 3u);
    EXPECT_EQ(s.cpoolNamespaceSet, 3u);
    EXPECT_EQ(s.cpoolMultiname, 4u);
    EXPECT_EQ(s.methods, 5u);
    EXPECT_EQ(s.instances, 1u);
    EXPECT_EQ(s.classes, 0u);
    EXPECT_EQ(s.scripts, 3u);
    EXPECT_EQ(s.bodies, 10u);

    // Process-wide sums: a second block adds, a block read while the
    // counters are off does not.
    ASSERT_EQ(parse(bytes), 0);
    EXPECT_EQ(s.cpool, 52u);
    EXPECT_EQ(s.bodies, 20u);
    obcStatistics().enabled = false;
    ASSERT_EQ(parse(bytes), 0);
    EXPECT_EQ(s.cpool, 52u);
    EXPECT_EQ(s.methods, 10u);
}

} // namespace
