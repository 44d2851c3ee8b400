// Runs the reader's fuzz target over a seed corpus of valid blocks and a
// bounded number of deterministic mutations of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scriptc/Builder.h"
#include "scriptc/Writer.h"

// The fuzz target's entry point, called here directly with each input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace scriptc;

// Builds a method whose parameters are all untyped, named "p" and given one null default. With
// body true it also adds a three-byte body with one exception entry.
uint32_t method(BlockBuilder& b, uint32_t params = 0, bool body = true)
{
    MethodInfo info;
    info.paramTypes.assign(params, 0);
    if (params) {
        info.flags = kHasOptional | kHasParamNames;
        info.optionals = {BlockBuilder::nullValue()};
        info.paramNames.assign(params, b.string("p"));
    }
    uint32_t m = b.addMethod(info);
    if (body) {
        MethodBody mb;
        mb.method = m;
        mb.maxStack = 1;
        // One local for each parameter plus one more. The reader rejects a local count below the
        // parameter count.
        mb.localCount = params + 1;
        mb.code = {0xD0, 0x30, 0x47};
        ExceptionInfo e;
        // Both offsets fall inside the three-byte code.
        e.to = 2;
        e.target = 2;
        mb.exceptions.push_back(e);
        b.addBody(mb);
    }
    return m;
}

// Returns two valid blocks: one with only a script, and a richer one.
std::vector<std::vector<uint8_t>> seeds()
{
    std::vector<std::vector<uint8_t>> out;
    BlockBuilder b;
    ScriptInfo s;
    s.init = method(b);
    b.addScript(s);
    out.push_back(writeBlock(b.block()));

    // Extends the builder that already produced the first seed, so the second block keeps that
    // script and adds constants, names, metadata, an interface and a class.
    b.intConst(-5);
    b.uintConst(7);
    b.doubleConst(2.5);
    uint32_t ns = b.ns(kNsPackageInternal, "pkg");
    uint32_t set = b.nsset({ns, b.ns(kNsPackage, "")});
    b.multiname({kMnMultiname, 0, b.string("m"), set});
    b.multiname({kMnRTQName, 0, b.string("r"), 0});
    b.multiname({kMnMultinameL, 0, 0, set});
    uint32_t md = b.addMetadata({b.string("Meta"), {{b.string("k"), b.string("v")}}});
    InstanceInfo iface;
    iface.name = b.publicName("I");
    iface.flags = kClassInterface;
    iface.iinit = method(b, 0, false);
    Trait it;
    it.name = b.publicName("run");
    it.kind = kTraitMethod;
    it.index = method(b, 0, false);
    iface.traits.push_back(it);
    ClassInfo ic;
    ic.cinit = method(b);
    b.addClass(iface, ic);
    InstanceInfo a;
    a.name = b.publicName("A");
    a.flags = kClassProtectedNs;
    a.protectedNs = b.ns(kNsProtected, "A");
    a.interfaces.push_back(b.publicName("I"));
    a.iinit = method(b, 2);
    Trait slot;
    slot.name = b.publicName("x");
    slot.kind = kTraitSlot;
    slot.value = b.intValue(3);
    slot.attrs = kAttrMetadata;
    slot.metadata = {md};
    a.traits.push_back(slot);
    Trait get;
    get.name = b.publicName("g");
    get.kind = kTraitGetter;
    get.index = method(b);
    a.traits.push_back(get);
    Trait run = it;
    run.index = method(b);
    a.traits.push_back(run);
    ClassInfo ac;
    ac.cinit = method(b);
    b.addClass(a, ac);
    Trait cls;
    cls.name = b.publicName("A");
    cls.kind = kTraitClass;
    // A is the second class added, after I.
    cls.index = 1;
    b.block().scripts[0].traits.push_back(cls);
    Trait fn;
    fn.name = b.qname(ns, "f");
    fn.kind = kTraitFunction;
    fn.index = method(b, 1);
    b.block().scripts[0].traits.push_back(fn);
    out.push_back(writeBlock(b.block()));
    return out;
}

TEST(ObcReaderFuzz, SeedsAndDeterministicMutations)
{
    std::vector<std::vector<uint8_t>> corpus = seeds();
    for (const auto& s : corpus)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    // A fixed seed and a xorshift step make every run replay the same 5000 inputs.
    uint32_t state = 0x1234567u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int run = 0; run < 5000; ++run) {
        std::vector<uint8_t> input = corpus[next() % corpus.size()];
        // One to four edits for each input.
        int edits = 1 + next() % 4;
        for (int e = 0; e < edits && !input.empty(); ++e) {
            // Offsets start at 4, which leaves the leading version bytes alone while the input is
            // longer than four bytes. For ten bytes, at ranges from 4 to 9. Shorter inputs are
            // clamped to their last byte.
            size_t at = 4 + next() % (input.size() > 4 ? input.size() - 4 : 1);
            if (at >= input.size())
                at = input.size() - 1;
            switch (next() % 5) {
            case 0: input[at] ^= uint8_t(1u << (next() % 8)); break;
            case 1: input[at] = uint8_t(next()); break;
            // Truncation can empty a short input, which ends the edits for that run through the
            // empty() check.
            case 2: input.resize(at); break;
            case 3: input.insert(input.begin() + long(at), uint8_t(next())); break;
            default: input[at] = (next() & 1) ? 0xFF : 0x00; break;
            }
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}

} // namespace
