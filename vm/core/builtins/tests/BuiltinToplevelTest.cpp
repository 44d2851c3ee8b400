// A toplevel over the VM library with the interpreter running its script:
// every built-in class is reached by its id, once.
#include <string>

#include "LibraryCoreTest.h"
#include "VmBuiltins.h"
#include "ovmexec/ExecutionEngine.h"
#include "ovmplus/ClassClosure.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VmLibrary.h"

namespace {

using namespace ovmplus;

// Sets up the library core fixture and then an execution engine on its core, and the test builds a
// toplevel over the VM library and asks it for each built-in class by id. The engine is created
// after the base set-up and deleted before the base tear-down, so it never outlives the core it
// was made from.
class BuiltinToplevel : public LibraryCoreTest {
protected:
    void SetUp() override
    {
        LibraryCoreTest::SetUp();
        engine = new ExecutionEngine(core);
    }
    void TearDown() override
    {
        delete engine;
        LibraryCoreTest::TearDown();
    }
    // Converts through UTF-8 and gives "<null>" when the string or its conversion is null, so
    // failure messages still print.
    static std::string text(String* s)
    {
        UTF8String* u = s ? s->toUTF8() : nullptr;
        return u ? std::string(u->c_str(), u->length()) : "<null>";
    }
    ExecutionEngine* engine = nullptr;
};

TEST_F(BuiltinToplevel, EveryBuiltinClassIsFoundByItsId)
{
    static const char* const kNames[] = {
        "Object", "Class", "Function", "Namespace", "Boolean", "Number", "int", "uint", "String", "Array",
        "MethodClosure", "Math", "Error", "DefinitionError", "EvalError", "RangeError", "ReferenceError",
        "SecurityError", "SyntaxError", "TypeError", "URIError", "VerifyError", "UninitializedError",
        "ArgumentError", "RegExp", "Date", "XML", "XMLList", "QName"};
    static_assert(std::size(kNames) == VmBuiltins::kClassCount);
    static Toplevel* top;
    static DomainContext* env;
    top = nullptr;
    ASSERT_EQ(errorOf([&] { top = newVmEnvironment(core, env); }), 0) << lastError;
    ASSERT_NE(top, nullptr);
    // Roots `top` so the collector keeps the toplevel alive while the lookups below allocate.
    KVgc::GCRoot root(gc, &top, sizeof top);
    for (int id = 0; id < int(std::size(kNames)); ++id) {
        ClassClosure* c = nullptr;
        EXPECT_EQ(errorOf([&] { c = top->getBuiltinClass(id); }), 0) << kNames[id] << ": " << lastError;
        ASSERT_NE(c, nullptr) << kNames[id];
        EXPECT_EQ(text(c->traits()->itraits()->name()), kNames[id]);
        // A second lookup must give the very same closure, so each class is created once and then
        // served from the table.
        EXPECT_EQ(top->getBuiltinClass(id), c) << "the table keeps it";
    }
    // The first id past the table and a negative id both give null rather than a class.
    EXPECT_EQ(top->getBuiltinClass(int(std::size(kNames))), nullptr);
    EXPECT_EQ(top->getBuiltinClass(-1), nullptr);
}

} // namespace
