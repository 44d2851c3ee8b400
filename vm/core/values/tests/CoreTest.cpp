// The core object, atoms and conversions, exception frames with stack
// traces, error texts and text output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "CoreFixture.h"
#include "ovmplus/ErrorTexts.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/ObjectModelHooks.h"

using namespace ovmplus;

// The smallest stand-in for the object model's method descriptions: the
// traces only need a name.
namespace ovmplus {
class MethodInfo {
public:
    const char* name;
};
namespace ObjectModel {
// Supplies the method name each trace entry prints, as a new string.
String* methodName(OvmCore* core, MethodInfo* info)
{
    return core->newString(info->name);
}
} // namespace ObjectModel
} // namespace ovmplus

using AtomTest = CoreTest;
using FrameTest = CoreTest;
using CoreObjectTest = CoreTest;

TEST_F(CoreObjectTest, ConstructionInternsTheConstants)
{
    EXPECT_EQ(core->kEmptyString->length(), 0);
    for (String* s : {core->kEmptyString, core->kconstructor, core->ktrue, core->kNeedsDxns, core->kAsterisk})
        EXPECT_TRUE(s->isInterned());
    EXPECT_EQ(core->internCString("toString"), core->ktoString);
    EXPECT_EQ(core->cachedChars[65], core->internCString("A"));
    EXPECT_EQ(core->booleanStrings[1], core->ktrue);
    EXPECT_TRUE(MathUtils::isNaN(OvmCore::number_d(core->kNaN)));
    ASSERT_NE(core->publicNamespace, nullptr);
    EXPECT_EQ(core->publicNamespace->getURI(), core->kEmptyString);
    EXPECT_EQ(core->publicNamespace->getKind(), Namespace::NS_Public);
    // Interning a fresh public namespace with the empty URI yields the core's own publicNamespace.
    EXPECT_EQ(core->internNamespace(core->newPublicNamespace(core->kEmptyString)), core->publicNamespace);
    EXPECT_EQ(gc->getCore(), core);
    EXPECT_EQ(core->determineLanguage(), 0);
    // Teardown and a second core on the same collector.
    delete core;
    // A second core on the same collector must build its constants again: the cached one-unit
    // strings match fresh interning and survive a collection.
    core = new OvmCore(gc);
    EXPECT_EQ(core->internCString("A"), core->cachedChars['A']);
    gc->collect();
    EXPECT_EQ(utf8(core->cachedChars['z']), "z");
}

namespace {
// Kept out of line so that the name buffers and any references to the new strings stay in a frame
// that has returned.
__attribute__((noinline)) void internGarbage(OvmCore* core, int n)
{
    char name[32];
    for (int i = 0; i < n; i++) {
        snprintf(name, sizeof name, "garbage-%d", i);
        core->internCString(name);
    }
}
// Zeroes a large area of stack, so values left there by internGarbage's frame cannot keep its
// strings reachable.
__attribute__((noinline)) void clobberStack()
{
    volatile char buffer[16384];
    memset(const_cast<char*>(buffer), 0, sizeof buffer);
}
} // namespace

TEST_F(CoreObjectTest, PurgeDropsStringsOnlyTheTableHolds)
{
    int before = core->stringCount();
    internGarbage(core, 300);
    // Only an upper bound is checked, since a collection may already have purged some.
    EXPECT_LE(core->stringCount(), before + 300);  // a collection may already have run
    clobberStack();
    gc->collect();
    EXPECT_LT(core->stringCount(), before + 100);  // most were only in the table
    EXPECT_GE(core->stringCount(), before);        // the core's constants stay
    EXPECT_EQ(core->internCString("constructor"), core->kconstructor);
    // A purged text interns again as a new string.
    EXPECT_TRUE(core->internCString("garbage-7")->isInterned());
}

TEST_F(AtomTest, TaggingAndBoxing)
{
    EXPECT_EQ(atomKind(core->doubleToAtom(-0.0)), kDoubleType);
    EXPECT_TRUE(std::signbit(OvmCore::number_d(core->doubleToAtom(-0.0))));
    // A small integer is stored as value * 8 + 6: 268435455 * 8 + 6 = 2147483646. So -2^28..2^28-1
    // is the unboxed range, and 268435456 is boxed.
    EXPECT_EQ(core->doubleToAtom(268435455.0), 2147483646);
    EXPECT_EQ(atomKind(core->doubleToAtom(268435456.0)), kDoubleType);
    EXPECT_EQ(core->doubleToAtom(-268435456.0), Atom(uint32_t(-268435456) << 3 | 6));
    EXPECT_EQ(atomKind(core->doubleToAtom(0.5)), kDoubleType);
    EXPECT_EQ(atomKind(core->doubleToAtom(MathUtils::nan())), kDoubleType);
    // Only doubles whose value fits the range as an integer are unboxed; 4294967301 stays a
    // double.
    EXPECT_EQ(atomKind(core->doubleToAtom(4294967301.0)), kDoubleType);  // wraps to 5 in 32 bits: still boxed
    EXPECT_EQ(atomKind(core->intToAtom(-268435456)), kIntegerType);
    EXPECT_EQ(atomKind(core->intToAtom(-268435457)), kDoubleType);
    EXPECT_EQ(atomKind(core->intToAtom(268435455)), kIntegerType);
    EXPECT_EQ(atomKind(core->intToAtom(268435456)), kDoubleType);
    EXPECT_EQ(atomKind(core->uintToAtom(0x0FFFFFFF)), kIntegerType);
    EXPECT_EQ(atomKind(core->uintToAtom(0x10000000)), kDoubleType);
    EXPECT_EQ(OvmCore::number_d(core->uintToAtom(0xFFFFFFFF)), 4294967295.0);

    EXPECT_EQ(OvmCore::integer_i(core->allocDouble(3e9)), INT32_MIN);
    EXPECT_EQ(OvmCore::integer_i(core->allocDouble(-7.9)), -7);
    EXPECT_EQ(OvmCore::integer_u(core->allocDouble(-1.5)), 4294967295u);
    EXPECT_EQ(OvmCore::integer_u(core->allocDouble(MathUtils::nan())), 0u);
    EXPECT_EQ(OvmCore::integer_u(core->allocDouble(1e19)), 0u);
    EXPECT_EQ(OvmCore::integer_u(core->intToAtom(-1)), 4294967295u);

    const struct {
        double d;
        int32_t i;
    } toInt32[] = {
        {4294967296.5, 0}, {2147483648.0, INT32_MIN}, {-1.5, -1}, {NAN, 0}, {INFINITY, 0},
        {-2147483649.0, 2147483647}, {4294967295.0, -1}, {1e20, 1661992960}, {-0.0, 0},
    };
    // The expected values wrap modulo 2^32 after truncation, e.g. 2147483648 gives INT32_MIN. NaN
    // and Infinity give 0, and both conversion paths must agree.
    for (const auto& c : toInt32) {
        EXPECT_EQ(OvmCore::integer_d(c.d), c.i) << c.d;
        EXPECT_EQ(OvmCore::integer_d_sse2(c.d), c.i) << c.d;
    }
    EXPECT_EQ(core->toUInt32(core->allocDouble(-1)), 4294967295u);
    EXPECT_EQ(core->integer(trueAtom), 1);
    // Incrementing past the top of the unboxed range yields a boxed double.
    EXPECT_EQ(atomKind(core->incrementAtom(core->intToAtom(268435455), 1)), kDoubleType);
    EXPECT_EQ(core->incrementAtom(core->intToAtom(41), 1), core->intToAtom(42));
}

TEST_F(AtomTest, ConversionsOfPrimitives)
{
    const struct {
        const char* text;
        double number;
    } numbers[] = {{"", 0}, {"  12  ", 12}, {"0x1F", 31}, {"-Infinity", -INFINITY}, {"1e", 1}, {"abc", NAN}};
    // The table expects surrounding spaces to be ignored, hex to be read, "1e" to give 1 and
    // non-numeric text to give NaN.
    for (const auto& c : numbers) {
        double d = core->number(satom(c.text));
        EXPECT_TRUE(d == c.number || (std::isnan(d) && std::isnan(c.number))) << c.text;
    }
    EXPECT_EQ(core->number(nullObjectAtom), 0);
    EXPECT_TRUE(std::isnan(core->number(undefinedAtom)));
    EXPECT_EQ(core->number(trueAtom), 1);
    EXPECT_EQ(core->numberAtom(nullStringAtom), zeroIntAtom);
    EXPECT_EQ(core->numberAtom(undefinedAtom), core->kNaN);
    EXPECT_EQ(core->numberAtom(satom("7")), core->intToAtom(7));

    EXPECT_EQ(core->string(nullObjectAtom), core->knull);
    EXPECT_EQ(core->string(undefinedAtom), core->kundefined);
    EXPECT_EQ(core->string(falseAtom), core->kfalse);
    EXPECT_EQ(utf8(core->string(core->intToAtom(-5))), "-5");
    EXPECT_EQ(utf8(core->string(core->allocDouble(0.1))), "0.1");
    EXPECT_EQ(utf8(core->string(core->allocDouble(1e21))), "1e+21");
    EXPECT_EQ(utf8(core->string(core->allocDouble(-0.0))), "0");
    EXPECT_EQ(core->coerce_s(undefinedAtom), nullptr);
    EXPECT_EQ(core->coerce_s(nullObjectAtom), nullptr);
    EXPECT_EQ(utf8(core->format(satom("hi"))), "\"hi\"");
    EXPECT_EQ(utf8(core->format(nullStringAtom)), "\"\"");
    EXPECT_EQ(utf8(core->format(undefinedAtom)), "undefined");

    const struct {
        Atom a;
        int b;
    } booleans[] = {{nullObjectAtom, 0}, {undefinedAtom, 0}, {falseAtom, 0}, {trueAtom, 1}, {zeroIntAtom, 0},
                    {core->intToAtom(-1), 1}, {core->kNaN, 0}, {core->allocDouble(-0.0), 0},
                    {core->allocDouble(0.5), 1}, {satom(""), 0}, {satom("0"), 1},
                    {makeAtom(core->publicNamespace, kNamespaceType), 1}};
    // Empty text, 0, -0 and NaN are false; "0", -1 and a namespace are true.
    for (const auto& c : booleans)
        EXPECT_EQ(core->boolean(c.a), c.b) << c.a;
    EXPECT_EQ(core->booleanAtom(satom("x")), trueAtom);

    EXPECT_EQ(core->_typeof(nullObjectAtom), core->kobject);
    EXPECT_EQ(core->_typeof(undefinedAtom), core->kundefined);
    EXPECT_EQ(core->_typeof(trueAtom), core->kboolean);
    EXPECT_EQ(core->_typeof(core->kNaN), core->knumber);
    EXPECT_EQ(core->_typeof(zeroIntAtom), core->knumber);
    EXPECT_EQ(core->_typeof(satom("s")), core->kstring);
    EXPECT_EQ(core->_typeof(makeAtom(core->publicNamespace, kNamespaceType)), core->kobject);
}

TEST_F(AtomTest, EqualityAndComparisonAcrossTypes)
{
    Atom one = core->intToAtom(1), oneD = core->allocDouble(1.0), nan1 = core->kNaN;
    Atom ns1 = makeAtom(core->newNamespace(satom("urn:a")), kNamespaceType);
    Atom ns2 = makeAtom(core->newNamespace(satom("urn:a")), kNamespaceType);
    const struct {
        Atom l, r, eq, strict;
    } cases[] = {
        {nullObjectAtom, undefinedAtom, trueAtom, falseAtom},
        {nullObjectAtom, nullStringAtom, trueAtom, trueAtom},
        {undefinedAtom, undefinedAtom, trueAtom, trueAtom},
        {satom("1"), trueAtom, trueAtom, falseAtom},
        {one, oneD, trueAtom, falseAtom},
        {oneD, core->allocDouble(1.0), trueAtom, trueAtom},
        {nan1, nan1, falseAtom, falseAtom},
        {satom("abc"), satom("abc"), trueAtom, trueAtom},
        {satom("1.0"), one, trueAtom, falseAtom},
        {satom(""), zeroIntAtom, trueAtom, falseAtom},
        {falseAtom, satom("0"), trueAtom, falseAtom},
        {ns1, ns2, trueAtom, falseAtom},
        {ns1, ns1, trueAtom, trueAtom},
        {nullObjectAtom, zeroIntAtom, falseAtom, falseAtom},
        {undefinedAtom, satom("undefined"), falseAtom, falseAtom},
    };
    // eq is checked in both orders, since the rules differ by which side is which type.
    for (const auto& c : cases) {
        EXPECT_EQ(core->eq(c.l, c.r), c.eq) << utf8(core->format(c.l)) << " == " << utf8(core->format(c.r));
        EXPECT_EQ(core->eq(c.r, c.l), c.eq) << "reversed";
        EXPECT_EQ(core->stricteq(c.l, c.r), c.strict) << utf8(core->format(c.l)) << " === " << utf8(core->format(c.r));
    }
    // compare gives trueAtom when the left is less, falseAtom otherwise and undefinedAtom when
    // either side is NaN or undefined.
    EXPECT_EQ(core->compare(nan1, one), undefinedAtom);
    EXPECT_EQ(core->compare(satom("a"), satom("b")), trueAtom);
    EXPECT_EQ(core->compare(satom("b"), satom("a")), falseAtom);
    EXPECT_EQ(core->compare(satom("10"), core->intToAtom(9)), falseAtom);
    // Two strings compare as text, so "10" sorts before "9"; against an integer, "10" compares as
    // a number.
    EXPECT_EQ(core->compare(satom("10"), satom("9")), trueAtom);  // as text
    EXPECT_EQ(core->compare(core->intToAtom(-3), core->intToAtom(2)), trueAtom);
    EXPECT_EQ(core->compare(nullObjectAtom, core->allocDouble(0.5)), trueAtom);
    EXPECT_EQ(core->compare(undefinedAtom, one), undefinedAtom);
}

TEST_F(AtomTest, XmlEscapes)
{
    // With true, leading and trailing whitespace is trimmed before escaping.
    EXPECT_EQ(utf8(core->EscapeElementValue(str("  a<b  "), true)), "a&lt;b");
    EXPECT_EQ(utf8(core->EscapeElementValue(str(" \n "), true)), "");
    EXPECT_EQ(utf8(core->EscapeElementValue(str(" a&b> "), false)), " a&amp;b&gt; ");
    EXPECT_EQ(utf8(core->EscapeAttributeValue(satom("\n"))), "&#xA;");
    // Attribute escaping leaves '>' as is and writes tab and CR as hex references.
    EXPECT_EQ(utf8(core->EscapeAttributeValue(satom("\"<&>\t\r"))), "&quot;&lt;&amp;>&#x9;&#xD;");
}

TEST_F(AtomTest, NamespacesFromPrefixAndURI)
{
    Namespace* ns = core->newNamespaceWithPrefix(satom("p"), satom("urn:x"));
    ASSERT_NE(ns, nullptr);
    EXPECT_EQ(ns->getPrefix(), makeAtom(core->internCString("p"), kStringType));
    // A prefix that is not a valid name, or an undefined one, gives an undefined prefix.
    EXPECT_EQ(core->newNamespaceWithPrefix(satom("1bad"), satom("urn:x"))->getPrefix(), undefinedAtom);
    EXPECT_EQ(core->newNamespaceWithPrefix(undefinedAtom, satom("urn:x"))->getPrefix(), undefinedAtom);
    // A non-empty prefix with an empty URI gives null.
    EXPECT_EQ(core->newNamespaceWithPrefix(satom("p"), satom("")), nullptr);
    EXPECT_EQ(core->newNamespaceWithPrefix(satom(""), satom(""))->getPrefix(), makeAtom(core->kEmptyString, kStringType));
    // Interning keys on URI and kind, not on the prefix.
    Namespace* a = core->internNamespace(core->newNamespaceWithPrefix(satom("a"), satom("urn:k")));
    Namespace* b = core->internNamespace(core->newNamespaceWithPrefix(satom("b"), satom("urn:k")));
    EXPECT_EQ(a, b);
    Namespace* priv = core->internNamespace(core->newNamespace(satom("urn:k"), Namespace::NS_Private));
    Namespace* uriOnly = core->newNamespace(satom("urn:k"));
    EXPECT_NE(priv, a);
    EXPECT_EQ(core->internNamespace(uriOnly), a);  // an undefined prefix is no null: interned
    Namespace* nullPrefix = Namespace::create(gc, nullObjectAtom, core->internCString("urn:k"), 0);
    EXPECT_EQ(core->internNamespace(nullPrefix), nullPrefix);  // a null prefix is returned unchanged
    Namespace* set[] = {core->publicNamespace, a};
    EXPECT_EQ(utf8(core->formatNamespaceSet(set, 2)), "{public,urn:k}");
}

// ---------------------------------------------------------------------------
// Exception frames

namespace {

MethodInfo gOuter{"outer"}, gInner{"Inner/run"};

struct Recorder {
    int steps = 0;
};

// Throws from two method levels down.
__attribute__((noinline)) void deepThrow(OvmCore* core, Atom value)
{
    // Registers a second method level named Inner/run. Its ';'-separated file name is printed with
    // '/' separators in the trace.
    CallStackNode node;
    node.initialize(core, nullptr, &gInner, nullptr, nullptr, 0, nullptr, nullptr);
    node.filename = core->internCString("src;pkg;File.as");
    node.linenum = 12;
    core->throwAtom(value);
}

} // namespace

TEST_F(FrameTest, NestedTryThrowAndRethrow)
{
    // Volatile so its updates stay visible in the catch blocks.
    volatile int path = 0;
    core->codeContext = 0x100;
    core->dxns = 0x200;
    TRY(core)
    {
        core->codeContext = 0x111;
        TRY(core)
        {
            core->codeContext = 0x122;
            core->dxns = 0x222;
            core->throwAtom(core->intToAtom(7));
        }
        CATCH(Exception * e)
        {
            // The inner catch adds 1 and the outer adds 2, so 12 proves both ran, in that order.
            path = path * 10 + 1;
            EXPECT_EQ(e->atom, core->intToAtom(7));
            // Each frame restores codeContext and dxns to their values at its TRY.
            EXPECT_EQ(core->codeContext, 0x111u);  // saved by the inner frame
            EXPECT_EQ(core->dxns, 0x200);
            core->codeContext = 0x133;
            core->throwException(e);  // rethrow lands in the outer frame
        }
        END_CATCH
        path = 99;  // never reached
    }
    CATCH(Exception * e)
    {
        path = path * 10 + 2;
        EXPECT_EQ(e->atom, core->intToAtom(7));
        EXPECT_EQ(core->codeContext, 0x100u);
    }
    END_CATCH
    EXPECT_EQ(path, 12);
    EXPECT_EQ(core->exceptionFrame, nullptr);

    // A frame that completes without a throw unlinks itself.
    TRY(core)
    {
        EXPECT_NE(core->exceptionFrame, nullptr);
    }
    CATCH(Exception * e)
    {
        ADD_FAILURE() << e->atom;
    }
    END_CATCH
    EXPECT_EQ(core->exceptionFrame, nullptr);
}

TEST_F(FrameTest, StackTracesAreSharedAndFormattedOnce)
{
    CallStackNode outer;
    outer.initialize(core, nullptr, &gOuter, nullptr, nullptr, 0, nullptr, nullptr);
    Exception* first = nullptr;
    Exception* second = nullptr;
    for (int round = 0; round < 2; round++) {
        TRY(core)
        {
            deepThrow(core, core->intToAtom(round));
        }
        CATCH(Exception * e)
        {
            (round == 0 ? first : second) = e;
        }
        END_CATCH
    }
    // The catch restored the call stack saved by the frame.
    EXPECT_EQ(core->callStack, &outer);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->stackTrace, nullptr);
    // Two throws from the same call chain share one trace object. It holds two entries: Inner/run
    // and outer.
    EXPECT_EQ(first->stackTrace, second->stackTrace);
    EXPECT_EQ(first->stackTrace->count, 2);
    String* text = first->stackTrace->format(core);
    EXPECT_EQ(utf8(text), "\tat Inner/run[src/pkg/File.as:12]\n\tat outer");
    // Formatting again returns the same string object.
    EXPECT_EQ(first->stackTrace->format(core), text);  // cached
    outer.exit(core);
    EXPECT_EQ(core->callStack, nullptr);
    // With no call stack left there is no trace to build.
    EXPECT_EQ(core->newStackTrace(), nullptr);
}

TEST_F(FrameTest, TracePathFormsAndTheSixtyFourEntryLimit)
{
    CallStackNode nodes[100];
    MethodInfo m{"m"};
    for (auto& n : nodes)
        n.initialize(core, nullptr, &m, nullptr, nullptr, 0, nullptr, nullptr);
    // depth counts nested nodes from 1, so the hundredth is 100.
    EXPECT_EQ(nodes[99].depth, 100);
    nodes[99].filename = core->newString("C:\\dir;pkg;File.as");
    nodes[99].linenum = 3;
    nodes[98].filename = core->newString("a/;b");
    nodes[98].linenum = 4;
    StackTrace* t = core->newStackTrace();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 100);
    std::string text = utf8(t->format(core));
    // 63 line breaks means the text stops at 64 entries, innermost first.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 63);
    // A file name containing a backslash gets backslashes in place of ';'. In "a/;b" the ';' after
    // '/' is dropped rather than doubled.
    EXPECT_EQ(text.substr(0, text.find('\n')), "\tat m[C:\\dir\\pkg\\File.as:3]");
    EXPECT_NE(text.find("\tat m[a/b:4]"), std::string::npos);
    for (int i = 99; i >= 0; i--)
        nodes[i].exit(core);
}

TEST_F(FrameTest, ThrowWithoutAnyFrameAborts)
{
    EXPECT_DEATH(core->throwAtom(undefinedAtom), "no exception frame");
}

TEST_F(FrameTest, ErrorTextsByIdWithArguments)
{
    EXPECT_EQ(utf8(core->getErrorMessage(1009)),
              "Error #1009: Cannot access a property or method of a null object reference.");
    // Unknown ids print only the number.
    EXPECT_EQ(utf8(core->getErrorMessage(9999)), "Error #9999");
    EXPECT_EQ(utf8(core->formatErrorMessage(1063, str("f"), str("1"), str("2"))),
              "Error #1063: Argument count mismatch on f. Expected 1, got 2.");
    EXPECT_EQ(utf8(core->formatErrorMessage(1083, str("p"), str("e"))),
              "Error #1083: The prefix \"p\" for element \"e\" is not bound.");
    // A missing argument prints as nothing, hence "to .".
    EXPECT_EQ(utf8(core->formatErrorMessage(1034, str("\xC3\xA9"))),
              "Error #1034: Type Coercion failed: cannot convert \xC3\xA9 to .");
    core->setLanguage(3);  // a language without texts of its own falls back to English
    EXPECT_EQ(utf8(core->getErrorMessage(1000)), "Error #1000: The system is out of memory.");

    // The id table is sorted and complete.
    EXPECT_EQ(ErrorTexts::idAt(0), 1000);
    EXPECT_EQ(ErrorTexts::idAt(ErrorTexts::kTextCount - 1), 1510);
    for (int i = 1; i < ErrorTexts::kTextCount; i++)
        EXPECT_LT(ErrorTexts::idAt(i - 1), ErrorTexts::idAt(i));
    EXPECT_EQ(ErrorTexts::indexOf(1036), -1);
    EXPECT_STREQ(ErrorTexts::kLanguageCodes[8], "zh-TW");

    // With no error class yet the message goes to the console and is thrown as text.
    StringTextOutput sink(core, gc);
    core->setConsoleOutput(&sink);
    volatile bool caught = false;
    TRY(core)
    {
        // With no error class yet, the message is printed to the console with a newline and thrown
        // as text.
        core->throwErrorV(nullptr, 1065, str("x"));
    }
    CATCH(Exception * e)
    {
        caught = true;
        EXPECT_EQ(utf8(core->string(e->atom)), "Error #1065: Variable x is not defined.");
    }
    END_CATCH
    EXPECT_TRUE(caught);
    EXPECT_STREQ(sink.c_str(), "Error #1065: Variable x is not defined.\n");
    core->setConsoleOutput(nullptr);
}

TEST_F(FrameTest, TextOutputHelpers)
{
    StringTextOutput sink(core, gc);
    core->setConsoleOutput(&sink);
    Console& con = core->console();
    con.print("abc").print("\t");
    // A tab moves the column to the next multiple of 8: column 3 becomes 8.
    EXPECT_EQ(con.column(), 8);
    con.print("\n");
    EXPECT_EQ(con.column(), 0);
    con.padTo(3);
    EXPECT_EQ(con.column(), 4);
    core->setConsoleOutput(nullptr);
    EXPECT_EQ(con.write("x", 1), 0);  // no sink: discarded

    StringTextOutput out(core, gc);
    // Each directive takes the next argument in order. The expected text shows %q printing nothing
    // and taking none, so 2.5 reaches %f.
    out.format(core, "%R|%R|%F|%X|%2|%A|%d|%c|%s|%q|%f|%a", -1, 3, 3, 7, 5, 0xBEEFu, -12, 'Z', "txt", 2.5,
               core->allocDouble(0.25));
    EXPECT_STREQ(out.c_str(), "0|ebx|fst3|xmm7|05|0000BEEF|-12|Z|txt||2.5|0.25");

    StringTextOutput msg(core, gc);
    const char* args[6] = {"a", "b", nullptr, nullptr, nullptr, nullptr};
    // %3 reads a null argument and prints nothing; the unknown %x and the trailing % are dropped.
    formatMessage(msg, "%1 and %3%x!%", args);
    EXPECT_STREQ(msg.c_str(), "a and !");

    StringTextOutput misc(core, gc);
    // printChar writes U+20AC as the UTF-8 bytes E2 82 AC.
    misc.printHexByte(0x0F).printHex16(0xABCD).printBool(true).printChar(0x20AC).printShortDouble(3.14159);
    EXPECT_STREQ(misc.c_str(), "0FABCDtrue\xE2\x82\xAC 3.1");

    // The buffer grows well past its first 256 bytes.
    StringTextOutput big(core, gc);
    for (int i = 0; i < 1000; i++)
        big.print("0123456789");
    // 1000 writes of 10 bytes must keep all 10000.
    EXPECT_EQ(big.length(), 10000);
    EXPECT_EQ(std::string(big.c_str()).substr(9990), "0123456789");
}
