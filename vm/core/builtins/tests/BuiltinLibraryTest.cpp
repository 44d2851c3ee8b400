// The VM library as built: its classes sit at the built-in class ids that the
// toplevel and the native tables rely on, its native methods and the
// generated tables agree, and both block readers (the toolchain's and the
// VM's own) accept it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VmBuiltins.h"
#include "kvgc/GC.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmplus/BuiltinNamespaces.h"
#include "ovmplus/Domain.h"
#include "ovmplus/Exception.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ObcParser.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/VMString.h"
#include "ovmplus/Opcodes.h"
#include "scriptc/Code.h"
#include "scriptc/Natives.h"
#include "scriptc/Reader.h"

namespace {

using scriptc::Block;

// The built-in class ids and the number of native methods of each class.
struct BuiltinClass {
    uint32_t id;
    const char* name;
    uint32_t natives;
};
const BuiltinClass kBuiltinClasses[] = {
    {0, "Object", 5},          {1, "Class", 1},          {2, "Function", 5},        {3, "Namespace", 2},
    {4, "Boolean", 0},         {5, "Number", 2},         {6, "int", 0},             {7, "uint", 0},
    {8, "String", 23},         {9, "Array", 20},         {10, "MethodClosure", 1},  {11, "Math", 20},
    {12, "Error", 2},          {13, "DefinitionError", 0}, {14, "EvalError", 0},    {15, "RangeError", 0},
    {16, "ReferenceError", 0}, {17, "SecurityError", 0}, {18, "SyntaxError", 0},    {19, "TypeError", 0},
    {20, "URIError", 0},       {21, "VerifyError", 0},   {22, "UninitializedError", 0},
    {23, "ArgumentError", 0},  {24, "RegExp", 9},        {25, "Date", 38},          {26, "XML", 49},
    {27, "XMLList", 38},       {28, "QName", 2},
};
constexpr uint32_t kGlobalNatives = 11;
constexpr uint32_t kNativeMethodRoom = 585;

std::vector<uint8_t> blockBytes()
{
    return std::vector<uint8_t>(ovmplus::VmBuiltins::kBlock,
                                ovmplus::VmBuiltins::kBlock + sizeof ovmplus::VmBuiltins::kBlock);
}

std::string str(const Block& b, uint32_t index)
{
    const std::string* s = scriptc::poolEntry(b.strings, index);
    return s ? *s : std::string();
}

// The local name of a qualified name.
std::string localName(const Block& b, uint32_t mn)
{
    const scriptc::MultinameEntry* m = scriptc::poolEntry(b.multinames, mn);
    return m ? str(b, m->name) : std::string();
}

// The class manifest's names, in order.
std::vector<std::string> manifestClasses()
{
    std::ifstream in(BUILTIN_CLASSES_FILE);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos || line[a] == '#')
            continue;
        size_t e = line.find_last_not_of(" \t\r");
        names.push_back(line.substr(a, e - a + 1));
    }
    return names;
}

// The method indices that the generated tables give a native record, each
// with the class or script index that owns it (script records as -1 - index).
std::map<int32_t, int32_t> tableNatives()
{
    std::map<int32_t, int32_t> out;
    const ovmplus::BuiltinByteCodeDescriptor& d = ovmplus::VmBuiltins::kDescriptor;
    for (const ovmplus::NativeClassRecord* c = d.classes; c->classIndex != ovmplus::kNativeTableEnd; ++c)
        for (const ovmplus::NativeMethodRecord* m = c->methods; m->methodIndex != ovmplus::kNativeTableEnd; ++m)
            out[m->methodIndex] = c->classIndex;
    for (const ovmplus::NativeScriptRecord* s = d.scripts; s->scriptIndex != ovmplus::kNativeTableEnd; ++s)
        for (const ovmplus::NativeMethodRecord* m = s->methods; m->methodIndex != ovmplus::kNativeTableEnd; ++m)
            out[m->methodIndex] = -1 - s->scriptIndex;
    return out;
}

class BuiltinLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytes = blockBytes();
        scriptc::ReadError error;
        scriptc::ReaderOptions options;
        options.externalTypes = false;  // every type the library names is its own
        std::vector<uint32_t> prepared;
        for (auto& [method, owner] : tableNatives())
            prepared.push_back(uint32_t(method));
        options.preparedNatives = prepared;
        ASSERT_TRUE(scriptc::readBlock(bytes, block, &error, options))
            << "error " << error.id << " at byte " << error.offset << ": " << error.message;
    }

    std::vector<uint8_t> bytes;
    Block block;
};

TEST_F(BuiltinLibrary, ClassesSitAtTheirBuiltinIds)
{
    std::vector<std::string> manifest = manifestClasses();
    ASSERT_EQ(manifest.size(), std::size(kBuiltinClasses));
    ASSERT_EQ(block.instances.size(), std::size(kBuiltinClasses));
    ASSERT_EQ(block.classes.size(), std::size(kBuiltinClasses));
    EXPECT_EQ(ovmplus::VmBuiltins::kClassCount, std::size(kBuiltinClasses));
    for (const BuiltinClass& c : kBuiltinClasses) {
        EXPECT_EQ(manifest[c.id], c.name);
        EXPECT_EQ(localName(block, block.instances[c.id].name), c.name) << "class id " << c.id;
    }
    // The generated enum carries the same indices.
    EXPECT_EQ(ovmplus::VmBuiltins::kClass_Object, 0u);
    EXPECT_EQ(ovmplus::VmBuiltins::kClass_Function, 2u);
    EXPECT_EQ(ovmplus::VmBuiltins::kClass_String, 8u);
    EXPECT_EQ(ovmplus::VmBuiltins::kClass_MethodClosure, 10u);
    EXPECT_EQ(ovmplus::VmBuiltins::kClass_Error, 12u);
    EXPECT_EQ(ovmplus::VmBuiltins::kClass_ArgumentError, 23u);
    EXPECT_EQ(ovmplus::VmBuiltins::kClass_QName, 28u);

    // Object is the root; method closures are functions; ids 13 to 23 are
    // the error subclasses; every other class extends Object.
    EXPECT_EQ(block.instances[0].super, 0u);
    for (uint32_t i = 1; i < block.instances.size(); ++i) {
        std::string base = localName(block, block.instances[i].super);
        const char* expected = i == 10 ? "Function" : (i >= 13 && i <= 23) ? "Error" : "Object";
        EXPECT_EQ(base, expected) << kBuiltinClasses[i].name;
        EXPECT_FALSE(block.instances[i].flags & scriptc::kClassInterface) << kBuiltinClasses[i].name;
    }
    // The one script binds each class under its name and creates the class
    // objects in class-id order (Function after Object and Class).
    ASSERT_EQ(block.scripts.size(), 1u);
    EXPECT_EQ(ovmplus::VmBuiltins::kScriptCount, 1u);
    std::set<uint32_t> bound;
    for (const scriptc::Trait& t : block.scripts[0].traits) {
        if (t.kind != scriptc::kTraitClass)
            continue;
        ASSERT_LT(t.index, std::size(kBuiltinClasses));
        EXPECT_EQ(localName(block, t.name), kBuiltinClasses[t.index].name);
        bound.insert(t.index);
    }
    EXPECT_EQ(bound.size(), std::size(kBuiltinClasses));
    std::vector<uint32_t> created;
    for (const scriptc::MethodBody& body : block.bodies) {
        if (body.method != block.scripts[0].init)
            continue;
        for (size_t pc = 0; pc < body.code.size();) {
            scriptc::Instruction insn;
            ASSERT_TRUE(scriptc::decodeInstruction(body.code.data(), body.code.size(), pc, insn));
            if (insn.op == ovmplus::OP_newclass)
                created.push_back(insn.operands[0]);
            pc += insn.size;
        }
    }
    std::vector<uint32_t> inOrder;
    for (const BuiltinClass& c : kBuiltinClasses)
        inOrder.push_back(c.id);
    EXPECT_EQ(created, inOrder);
}

TEST_F(BuiltinLibrary, NativeMethodsAndTablesAgree)
{
    // Every native method of the block has its record in the table of the
    // class or script that binds it, and the tables name no other method.
    std::map<int32_t, int32_t> table = tableNatives();
    std::vector<std::pair<uint32_t, std::string>> keys = scriptc::nativeMethodKeys(block);
    ASSERT_EQ(keys.size(), table.size());
    std::map<uint32_t, uint32_t> perClass;
    uint32_t global = 0, highest = 0;
    for (auto& [method, key] : keys) {
        ASSERT_TRUE(table.count(int32_t(method))) << key;
        int32_t owner = table[int32_t(method)];
        highest = std::max(highest, method + 1);
        if (owner >= 0) {
            std::string name = scriptc::className(block, uint32_t(owner));
            EXPECT_EQ(key.compare(0, name.size(), name), 0) << key << " in the table of " << name;
            ++perClass[uint32_t(owner)];
        } else {
            EXPECT_EQ(owner, -1) << key << ": natives belong to script 0";
            EXPECT_EQ(key.rfind("global", 0), 0u) << key;
            ++global;
        }
    }
    EXPECT_EQ(ovmplus::VmBuiltins::kNativeMethodCount, highest);
    EXPECT_LE(highest, kNativeMethodRoom);
    // Natives are declared as their handlers are written; no class may have
    // more than the VM provides handlers for.
    for (const BuiltinClass& c : kBuiltinClasses)
        EXPECT_LE(perClass[c.id], c.natives) << c.name;
    EXPECT_LE(global, kGlobalNatives);

    const ovmplus::BuiltinByteCodeDescriptor& d = ovmplus::VmBuiltins::kDescriptor;
    EXPECT_EQ(d.blockLength, sizeof ovmplus::VmBuiltins::kBlock);
    EXPECT_EQ(d.block, ovmplus::VmBuiltins::kBlock);
    EXPECT_EQ(d.classCount, std::size(kBuiltinClasses));
    EXPECT_EQ(d.scriptCount, 1u);
}

TEST_F(BuiltinLibrary, ErrorSlotsAndScriptGlobals)
{
    // Error's fields are its first three slots, in this order: natives read
    // them by slot.
    const std::vector<scriptc::Trait>& traits = block.instances[12].traits;
    std::vector<std::string> slots;
    for (const scriptc::Trait& t : traits)
        if (t.kind == scriptc::kTraitSlot || t.kind == scriptc::kTraitConst) {
            slots.push_back(localName(block, t.name));
            // Either the given slot id or 0, which numbers slots in order.
            EXPECT_TRUE(t.id == 0 || t.id == slots.size()) << slots.back() << " id " << t.id;
        }
    EXPECT_EQ(slots, (std::vector<std::string>{"message", "name", "_errorID"}));
    for (uint32_t i = 13; i <= 23; ++i) {
        for (const scriptc::Trait& t : block.instances[i].traits)
            EXPECT_TRUE(t.kind != scriptc::kTraitSlot && t.kind != scriptc::kTraitConst)
                << kBuiltinClasses[i].name << " adds a slot";
    }

    // The script's own constants.
    std::set<std::string> names;
    for (const scriptc::Trait& t : block.scripts[0].traits)
        names.insert(localName(block, t.name));
    for (const char* n : {"NaN", "Infinity", "undefined"})
        EXPECT_TRUE(names.count(n)) << n;
}

// The number a constant slot holds, NaN when it holds none.
double constantValue(const Block& b, const scriptc::Trait& t)
{
    if (t.value.index == 0)
        return std::nan("");
    switch (t.value.kind) {
    case scriptc::kValInt:
        return *scriptc::poolEntry(b.ints, t.value.index);
    case scriptc::kValUInt:
        return *scriptc::poolEntry(b.uints, t.value.index);
    case scriptc::kValDouble:
        return *scriptc::poolEntry(b.doubles, t.value.index);
    default:
        return std::nan("");
    }
}

TEST_F(BuiltinLibrary, ClassConstantsHoldTheirValues)
{
    struct Constant {
        uint32_t classId;
        const char* name;
        double value;
    };
    const Constant constants[] = {
        {5, "MIN_VALUE", 5e-324},
        {5, "MAX_VALUE", 1.7976931348623157e+308},
        {5, "POSITIVE_INFINITY", HUGE_VAL},
        {5, "NEGATIVE_INFINITY", -HUGE_VAL},
        {5, "DTOSTR_FIXED", 1},
        {5, "DTOSTR_PRECISION", 2},
        {5, "DTOSTR_EXPONENTIAL", 3},
        {6, "MIN_VALUE", -2147483648.0},
        {6, "MAX_VALUE", 2147483647},
        {9, "CASEINSENSITIVE", 1},
        {9, "DESCENDING", 2},
        {9, "UNIQUESORT", 4},
        {9, "RETURNINDEXEDARRAY", 8},
        {9, "NUMERIC", 16},
        {11, "E", 2.718281828459045},
        {11, "LN10", 2.302585092994046},
        {11, "LN2", 0.6931471805599453},
        {11, "LOG10E", 0.4342944819032518},
        {11, "LOG2E", 1.4426950408889634},
        {11, "PI", 3.141592653589793},
        {11, "SQRT1_2", 0.7071067811865476},
        {11, "SQRT2", 1.4142135623730951},
        {24, "length", 1},
        {26, "length", 1},
        {27, "length", 1},
        {28, "length", 2},
    };
    for (const Constant& c : constants) {
        const scriptc::Trait* found = nullptr;
        for (const scriptc::Trait& t : block.classes[c.classId].traits)
            if (t.kind == scriptc::kTraitConst && localName(block, t.name) == c.name)
                found = &t;
        ASSERT_NE(found, nullptr) << kBuiltinClasses[c.classId].name << "." << c.name;
        EXPECT_EQ(constantValue(block, *found), c.value) << kBuiltinClasses[c.classId].name << "." << c.name;
    }
    // Number.NaN holds a NaN.
    bool nan = false;
    for (const scriptc::Trait& t : block.classes[5].traits)
        if (t.kind == scriptc::kTraitConst && localName(block, t.name) == "NaN")
            nan = t.value.kind == scriptc::kValDouble && std::isnan(constantValue(block, t));
    EXPECT_TRUE(nan);
}

TEST_F(BuiltinLibrary, NamespacesAreTheVmOwn)
{
    // The library names no user namespace but the built-in one, and the
    // method closure class lives in the library's private namespace, where
    // the toplevel finds it only through the library's own scripts.
    for (const scriptc::NamespaceEntry& ns : block.namespaces) {
        if (ns.kind == scriptc::kNsNamespace || ns.kind == scriptc::kNsExplicit) {
            EXPECT_EQ(str(block, ns.name), ovmplus::kOD3NamespaceUri);
        }
    }
    const scriptc::MultinameEntry* mc = scriptc::poolEntry(block.multinames, block.instances[10].name);
    ASSERT_NE(mc, nullptr);
    const scriptc::NamespaceEntry* ns = scriptc::poolEntry(block.namespaces, mc->ns);
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->kind, scriptc::kNsPrivate);
    EXPECT_EQ(str(block, ns->name), ovmplus::kBuiltinPrivateNamespaceUri);
    // Every other class is public.
    for (uint32_t i = 0; i < block.instances.size(); ++i) {
        if (i == 10)
            continue;
        const scriptc::MultinameEntry* m = scriptc::poolEntry(block.multinames, block.instances[i].name);
        const scriptc::NamespaceEntry* n = m ? scriptc::poolEntry(block.namespaces, m->ns) : nullptr;
        ASSERT_NE(n, nullptr);
        EXPECT_TRUE(n->kind == scriptc::kNsPackage && str(block, n->name).empty()) << kBuiltinClasses[i].name;
    }
}

TEST_F(BuiltinLibrary, EveryBodyKeepsItsDeclaredLimits)
{
    // Until the verifier checks the library, the depths each body declares
    // must equal those found by following every path through it, and no
    // body may use an opcode that only the VM itself plants.
    for (const scriptc::MethodBody& body : block.bodies) {
        std::string name = str(block, block.methods.at(body.method).name);
        scriptc::BodyLimits limits;
        std::string why;
        ASSERT_TRUE(scriptc::computeBodyLimits(block, body, limits, &why)) << name << ": " << why;
        EXPECT_EQ(body.maxStack, limits.maxStack) << name;
        EXPECT_EQ(body.maxScopeDepth - body.initScopeDepth, limits.scopeDepth) << name;
        EXPECT_GE(body.localCount, limits.localCount) << name;
        for (size_t pc = 0; pc < body.code.size();) {
            scriptc::Instruction insn;
            ASSERT_TRUE(scriptc::decodeInstruction(body.code.data(), body.code.size(), pc, insn)) << name;
            EXPECT_TRUE(insn.op != ovmplus::OP_callmethod && insn.op != ovmplus::OP_abs_jump)
                << name << " at " << pc << ": " << ovmplus::opcodeName(insn.op);
            pc += insn.size;
        }
    }
}

// A VM core for reading the block with the VM's own reader.
class BuiltinLibraryInVm : public ::testing::Test {
protected:
    void SetUp() override
    {
        KVgc::SizeClassMalloc::createInstance();
        gc = new KVgc::GC(KVgc::PageHeap::instance());
        core = new ovmplus::OvmCore(gc);
        domain = ovmplus::Domain::create(core, nullptr);
        root = new KVgc::GCRoot(gc, &domain, sizeof(domain) + sizeof(pool));
    }
    void TearDown() override
    {
        ovmplus::CoreTypes::forget(core);
        delete root;
        delete core;
        delete gc;
    }

    KVgc::GC* gc = nullptr;
    ovmplus::OvmCore* core = nullptr;
    ovmplus::Domain* domain = nullptr;
    ovmplus::ObcPool* pool = nullptr;
    KVgc::GCRoot* root = nullptr;
};

TEST_F(BuiltinLibraryInVm, ReadsAsTheCoresFirstPoolWithoutToplevel)
{
    std::string failure;
    TRY(core)
    {
        // Read with its native tables, as the core registers it.
        pool = core->registerVmLibrary(ovmplus::VmBuiltins::kDescriptor);
    }
    CATCH(ovmplus::Exception * e)
    {
        ovmplus::String* s = ovmplus::isStringAtom(e->atom) ? ovmplus::atomString(e->atom) : nullptr;
        ovmplus::UTF8String* u = s ? s->toUTF8() : nullptr;
        failure = u ? std::string(u->c_str(), u->length()) : "an error that is not a string";
    }
    END_CATCH
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->classCount, std::size(kBuiltinClasses));
    EXPECT_EQ(pool->scriptCount, 1u);

    // Read first, the library defines the core's own types.
    ovmplus::CoreTypes& types = ovmplus::CoreTypes::of(core);
    for (ovmplus::Traits* t : {types.object, types.klass, types.function, types.namespaceType, types.boolean,
                               types.number, types.intType, types.uintType, types.string, types.array, types.regexp,
                               types.date, types.error, types.qname, types.xml, types.xmlList, types.methodClosure,
                               types.mathClass, types.numberClass, types.intClass, types.uintClass,
                               types.booleanClass, types.stringClass})
        EXPECT_NE(t, nullptr);
}

}  // namespace
