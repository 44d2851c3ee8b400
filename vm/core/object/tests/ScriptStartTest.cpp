/*
 * Tests how compiled blocks start in a domain. The first block's entry script runs at once with
 * the toplevel as its global, while other scripts run only when finddef first asks for a name they
 * define. Public names are exported to the domain, and the first definition of a name keeps it.
 * Later tests cover type lookup from a child domain, built-in classes found through their defining
 * script, debugger notices, the order of the verification queue, interface method lookup, metadata
 * positions, namespace enumeration, and the activation and debug entry of method environments.
 * Script initialisers run the lambdas that tests put in exec.bodies, keyed by their method info.
 */
#include <string>

#include "ModelSupport.h"
#include "ovmplus/Debugger.h"
#include "ovmplus/Domain.h"

using namespace ovmplus;
using namespace scriptc;

namespace {

// Helpers for building scripts with slot names and for reaching the domain's exported scripts.
class ScriptStartTest : public ModelTest {
protected:
    // A script whose initialiser has a body, defining the given slots.
    static uint32_t script(BlockBuilder& b, std::vector<uint32_t> names)
    {
        ScriptInfo s;
        s.init = blocks::method(b);
        // Each name becomes a slot trait of the script. The function returns the script's index in
        // the block.
        for (uint32_t n : names) {
            scriptc::Trait t;
            t.name = n;
            t.kind = kTraitSlot;
            s.traits.push_back(t);
        }
        return b.addScript(s);
    }
    // The method info returned is the script's initialiser. Its declaringTraits is the type of
    // that script's global object.
    ovmplus::MethodInfo* init(ObcPool* p, uint32_t script) { return p->getScript(script); }
    // The name is looked up in the public namespace of the domain's script table, and the result
    // is null when no script exported it.
    MethodEnv* exported(const char* name) { return held->domainEnv->findScriptEnv(pub(name)); }
};

TEST_F(ScriptStartTest, TheEntryScriptRunsAtOnceOthersWhenTheirNamesAreFirstLookedUp)
{
    BlockBuilder b = coreBlock();
    // Names in this private namespace are kept in the block's own environment and are not exported
    // to the domain.
    uint32_t secretNs = b.ns(kNsPrivate, "");
    uint32_t helper = script(b, {b.publicName("helper")});
    // The entry script is added after helper and is the last script of the block, and it is the
    // one run at once.
    uint32_t entry = script(b, {b.publicName("main"), b.qname(secretNs, "secret")});
    ObcPool* p = load(b);
    ASSERT_NE(p, nullptr);
    int helperRuns = 0;
    Atom entryReceiver = 0;
    exec.bodies[init(p, helper)] = [&](MethodEnv*, Atom*, int) {
        ++helperRuns;
        return undefinedAtom;
    };
    // args[0] is the receiver the initialiser is called with, which is its global object.
    exec.bodies[init(p, entry)] = [&](MethodEnv*, Atom* args, int) {
        entryReceiver = args[0];
        return istr("done");
    };

    // run returns whatever the entry initialiser returns.
    EXPECT_EQ(run(p), istr("done")) << "the entry script's result";
    Toplevel* top = held->top;
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(entryReceiver, top->toAtom()) << "the first block's entry global is the toplevel";
    EXPECT_EQ(top->traits(), init(p, entry)->declaringTraits());
    EXPECT_EQ(held->domainEnv->toplevel(), top);
    EXPECT_EQ(helperRuns, 0) << "other scripts wait";

    MethodEnv* entryEnv = exported("main");
    ASSERT_NE(entryEnv, nullptr);
    EXPECT_EQ(entryEnv->globalObject(), top);
    MethodEnv* helperEnv = exported("helper");
    ASSERT_NE(helperEnv, nullptr);
    // helper has not run yet, so its environment has no global object until the first lookup.
    EXPECT_EQ(helperEnv->globalObject(), nullptr);
    Namespace* secret = p->getNamespace(secretNs);
    EXPECT_EQ(held->domainEnv->findScriptEnv(core->internCString("secret"), secret), nullptr)
        << "private names stay out of the domain context";
    // The block's own environment does hold the private name and maps it to the entry script.
    EXPECT_EQ(entryEnv->obcEnv()->findScriptEnv(core->internCString("secret"), secret), entryEnv);

    // Looking up a name of a script that has not started runs its initialiser and returns the new
    // global object. A second lookup reuses that object without running the initialiser again.
    ScriptObject* helperGlobal = entryEnv->finddef(pub("helper"));
    EXPECT_EQ(helperRuns, 1);
    EXPECT_NE(helperGlobal, top);
    EXPECT_EQ(helperGlobal->traits(), init(p, helper)->declaringTraits());
    EXPECT_EQ(entryEnv->finddef(pub("helper")), helperGlobal);
    EXPECT_EQ(helperRuns, 1) << "a script initialiser runs once";
    // A name that no script defines throws 1065.
    EXPECT_EQ(errorOf([&] { entryEnv->finddef(pub("nowhere")); }), 1065);
    // The block environment's table of method environments is indexed by methodId.
    EXPECT_EQ(top->vtable()->obcEnv()->methodEnv(uint32_t(init(p, entry)->methodId)), entryEnv)
        << "the block's environment knows its method environments by index";
}

TEST_F(ScriptStartTest, LaterBlocksShareTheToplevelAndTheFirstDefinitionOfANameWins)
{
    BlockBuilder first = coreBlock();
    script(first, {first.publicName("shared")});
    ObcPool* p1 = load(first);
    ASSERT_NE(p1, nullptr);
    run(p1);
    Toplevel* top = held->top;
    MethodEnv* firstEnv = exported("shared");
    // This count is taken after the first block, so the later checks can compare against it.
    uint32_t exportedBefore = held->domainEnv->scripts()->count();

    // This is a plain builder, unlike the first block, which uses coreBlock.
    BlockBuilder second;
    script(second, {second.publicName("shared"), second.publicName("other")});
    ObcPool* p2 = load(second);
    ASSERT_NE(p2, nullptr);
    Atom receiver = 0;
    // Script 0 is the second block's only script, so it is that block's entry.
    exec.bodies[init(p2, 0)] = [&](MethodEnv*, Atom* args, int) {
        receiver = args[0];
        return undefinedAtom;
    };
    run(p2);
    EXPECT_EQ(held->top, top) << "the toplevel stays";
    // "shared" was already exported by the first block, so the second block's definition does not
    // replace it.
    EXPECT_EQ(exported("shared"), firstEnv) << "the first block keeps the name";
    ASSERT_NE(exported("other"), nullptr);
    EXPECT_TRUE(isObjectAtom(receiver));
    EXPECT_NE(receiver, top->toAtom()) << "a later block's entry script gets its own global object";
    EXPECT_EQ(exported("other")->globalObject()->toAtom(), receiver);

    BlockBuilder privateOnly;
    uint32_t ns = privateOnly.ns(kNsPrivate, "");
    script(privateOnly, {privateOnly.qname(ns, "hidden")});
    ObcPool* p3 = load(privateOnly);
    ASSERT_NE(p3, nullptr);
    run(p3);
    // The private-only block exports nothing, so the count is one more than before the second
    // block, and that one is "other".
    EXPECT_EQ(held->domainEnv->scripts()->count(), exportedBefore + 1) << "only \"other\" was added";

    BlockBuilder empty;
    // The block holds a method but no script at all, and running it throws 1047.
    blocks::method(empty);
    ObcPool* p4 = load(empty);
    ASSERT_NE(p4, nullptr);
    EXPECT_EQ(errorOf([&] { run(p4); }), 1047);
}

TEST_F(ScriptStartTest, AChildDomainSeesItsBaseDomainsTypeOfTheSameName)
{
    BlockBuilder b = coreBlock();
    uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
    uint32_t s = script(b, {});
    // The script defines the classes: their types enter the domain.
    b.block().scripts[s].traits.push_back(blocks::trait(b, "Object", kTraitClass, 0));
    b.block().scripts[s].traits.push_back(blocks::trait(b, "A", kTraitClass, a));
    ObcPool* p = load(b);
    ASSERT_NE(p, nullptr);
    // The child domain has domain as its base, and the second block is parsed straight into the
    // child.
    Domain* child = Domain::create(core, domain);
    BlockBuilder c;
    blocks::addClass(c, "A", c.publicName("Object"));
    script(c, {});
    std::vector<uint8_t> bytes = writeBlock(c.block());
    ObcPool* p2 = nullptr;
    EXPECT_EQ(errorOf([&] { p2 = core->parseObcBlock(bytes.data(), uint32_t(bytes.size()), nullptr, child); }), 0);
    ASSERT_NE(p2, nullptr);
    // The child's A lookup gives the base domain's A type, not the class of the same name that the
    // child block declared.
    EXPECT_EQ(p2->getNamedTraits(core->internCString("A"), core->publicNamespace), itraits(p, a));
}

TEST_F(ScriptStartTest, BuiltinClassesAreFoundThroughTheirDefiningScriptOnce)
{
    BlockBuilder b = coreBlock();
    uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
    uint32_t definer = script(b, {});
    b.block().scripts[definer].traits.push_back(blocks::trait(b, "A", kTraitClass, a));
    script(b, {});
    ObcPool* p = load(b);
    ASSERT_NE(p, nullptr);
    // With p as the builtin pool, the toplevel keeps one built-in class entry for each class of p.
    core->builtinPool = p;
    run(p);
    int runs = 0;
    ClassClosure* made = nullptr;
    // The body is registered after run, so the definer runs only when getBuiltinClass first asks
    // for A.
    exec.bodies[init(p, definer)] = [&](MethodEnv*, Atom* args, int) {
        ++runs;
        made = classObject(p, a);
        ScriptObject* global = atomObject(args[0]);
        // Stores the class object in the global's A slot, where the lookup below finds it.
        Binding slot = global->traits()->findBinding(core->internCString("A"), core->publicNamespace);
        global->setSlotAtom(bindingId(slot), made->toAtom());
        return undefinedAtom;
    };
    Toplevel* top = held->top;
    EXPECT_EQ(top->builtinClassCount(), p->classCount);
    ClassClosure* found = top->getBuiltinClass(int(a));
    EXPECT_EQ(found, made);
    EXPECT_NE(found, nullptr);
    // The second lookup answers from the class table without running the definer again.
    EXPECT_EQ(top->getBuiltinClass(int(a)), found);
    EXPECT_EQ(runs, 1) << "the class table keeps it";
    EXPECT_EQ(ObjectModel::builtinErrorClass(top, int(a)), found);
    // An index equal to classCount is past the table and gives null.
    EXPECT_EQ(top->getBuiltinClass(int(p->classCount)), nullptr);
    EXPECT_EQ(top->getBuiltinClass(0), nullptr) << "a class no script defines";
    // The builtin pool is reset so that later tests do not see p.
    core->builtinPool = nullptr;
}

// Records each parsed pool with its block length. The id it returns is the count so far minus one,
// so the first block gets 0, the second 1, and so on.
class CountingDebugger : public Debugger {
public:
    int32_t processObc(ObcPool* pool, const uint8_t* block, uint32_t length) override
    {
        pools.push_back(pool);
        lengths.push_back(length);
        (void)block;
        return int32_t(pools.size()) - 1;
    }
    std::vector<ObcPool*> pools;
    std::vector<uint32_t> lengths;
};

TEST_F(ScriptStartTest, AnAttachedDebuggerIsToldOfEveryParsedBlock)
{
    BlockBuilder b = coreBlock();
    script(b, {});
    std::vector<uint8_t> bytes = writeBlock(b.block());
    CountingDebugger debugger;
    // The debugger is attached only around the parse, and it is detached before the checks.
    core->debugger = &debugger;
    ObcPool* p = nullptr;
    EXPECT_EQ(errorOf([&] { p = core->parseObcBlock(bytes.data(), uint32_t(bytes.size()), nullptr, domain); }), 0);
    core->debugger = nullptr;
    ASSERT_EQ(debugger.pools.size(), 1u);
    EXPECT_EQ(debugger.pools[0], p);
    // The length reported is the whole byte count of the written block.
    EXPECT_EQ(debugger.lengths[0], bytes.size());
}

TEST_F(ScriptStartTest, QueuedMethodsAreVerifiedLastQueuedFirst)
{
    BlockBuilder b = coreBlock();
    uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
    uint32_t m1 = blocks::method(b), m2 = blocks::method(b);
    b.block().instances[a].traits.push_back(blocks::trait(b, "one", kTraitMethod, m1));
    b.block().instances[a].traits.push_back(blocks::trait(b, "two", kTraitMethod, m2));
    uint32_t loose = blocks::method(b);
    script(b, {});
    ObcPool* p = load(b);
    ASSERT_NE(p, nullptr);
    run(p);
    // The list is cleared so that only the methods verified by verifyPending are counted.
    exec.verified.clear();
    Traits* t = itraits(p, a);
    t->resolve(held->top);
    ovmplus::MethodInfo* lone = p->getMethodInfo(loose);
    p->queueForVerification(lone);
    // The second queueing of lone is ignored, and the method is marked VERIFY_PENDING.
    p->queueForVerification(lone);
    EXPECT_EQ(p->pendingCount(), 1u) << "a queued method is not queued twice";
    EXPECT_TRUE(lone->flags & ovmplus::MethodInfo::VERIFY_PENDING);
    // Queueing the type adds its two methods, one and two, so 1 + 2 = 3 are pending.
    p->queueTypeForVerification(t);
    EXPECT_EQ(p->pendingCount(), 3u);
    p->verifyPending(held->top);
    EXPECT_EQ(p->pendingCount(), 0u);
    ASSERT_EQ(exec.verified.size(), 3u);
    // Verification runs in reverse queue order. lone was queued first, then m1 and then m2, so
    // they are verified as m2, m1, lone.
    EXPECT_EQ(exec.verified[0], p->getMethodInfo(m2));
    EXPECT_EQ(exec.verified[1], p->getMethodInfo(m1));
    EXPECT_EQ(exec.verified[2], lone);
    EXPECT_TRUE(lone->isVerified());
    EXPECT_FALSE(lone->flags & ovmplus::MethodInfo::VERIFY_PENDING);
    // A method that is already verified is not queued again.
    p->queueForVerification(lone);
    EXPECT_EQ(p->pendingCount(), 0u) << "a verified method is not queued";
}

TEST_F(ScriptStartTest, InterfaceMethodsAreFoundThroughTheLinkedVTable)
{
    BlockBuilder b = coreBlock();
    // The interface's method names live in this namespace-kind namespace, while A's
    // implementations use public names.
    uint32_t ins = b.ns(kNsNamespace, "I");
    uint32_t i = blocks::addClass(b, "I", 0, kClassInterface);
    const int kMethods = 9;  // two share a bucket at least
    std::vector<uint32_t> impl;
    for (int k = 0; k < kMethods; ++k) {
        scriptc::Trait t = blocks::trait(b, "m" + std::to_string(k), kTraitMethod, blocks::method(b, true));
        // The trait is renamed into the interface's namespace while keeping the local name mk.
        t.name = b.qname(ins, "m" + std::to_string(k));
        b.block().instances[i].traits.push_back(t);
    }
    uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
    b.block().instances[a].interfaces.push_back(b.publicName("I"));
    for (int k = 0; k < kMethods; ++k) {
        impl.push_back(blocks::method(b));
        b.block().instances[a].traits.push_back(blocks::trait(b, "m" + std::to_string(k), kTraitMethod, impl.back()));
    }
    script(b, {});
    ObcPool* p = load(b);
    ASSERT_NE(p, nullptr);
    run(p);
    VTable* v = vtableFor(itraits(p, a));
    Traits* ti = itraits(p, i);
    for (int k = 0; k < kMethods; ++k) {
        String* name = core->internCString(("m" + std::to_string(k)).c_str());
        // Gets the interface's method info for mk from its binding in the interface namespace.
        ovmplus::MethodInfo* im = ti->methodAt(bindingId(ti->bindings()->get(name, p->getNamespace(ins))));
        // interfaceEnv maps an interface method to the environment of A's method that implements
        // it.
        MethodEnv* env = v->interfaceEnv(im);
        ASSERT_NE(env, nullptr) << k;
        EXPECT_EQ(env->method(), p->getMethodInfo(impl[size_t(k)])) << k;
    }
}

TEST_F(ScriptStartTest, MetadataPositionsOfSlotsAndMethodsAreFoundThroughBases)
{
    BlockBuilder b = coreBlock();
    MetadataInfo md;
    md.name = b.string("Transient");
    uint32_t mdIndex = b.addMetadata(md);
    uint32_t base = blocks::addClass(b, "Base", b.publicName("Object"));
    // s carries one metadata entry and m carries two, while plain carries none.
    scriptc::Trait s = blocks::trait(b, "s", kTraitSlot, 0, 0, kAttrMetadata);
    s.metadata = {mdIndex};
    scriptc::Trait plain = blocks::trait(b, "plain", kTraitSlot);
    scriptc::Trait m = blocks::trait(b, "m", kTraitMethod, blocks::method(b), 0, kAttrMetadata);
    m.metadata = {mdIndex, mdIndex};
    b.block().instances[base].traits = {s, plain, m};
    uint32_t derived = blocks::addClass(b, "Derived", b.publicName("Base"));
    script(b, {});
    ObcPool* p = load(b);
    ASSERT_NE(p, nullptr);
    run(p);
    Traits* td = itraits(p, derived);
    td->resolve(held->top);
    ObcPool* where = nullptr;
    // Slot 0 of Derived is s, which it inherits from Base, and where is set to the pool that holds
    // the metadata bytes.
    uint32_t pos = td->getSlotMetadataPos(0, where);
    ASSERT_NE(pos, 0u);
    EXPECT_EQ(where, p);
    // The byte at the position is the entry count, so it is 1 for s and 2 for m.
    EXPECT_EQ(p->block()[pos], 1) << "the position is the metadata list: one entry";
    // A slot with no metadata gives position 0.
    EXPECT_EQ(td->getSlotMetadataPos(1, where), 0u) << "a slot without metadata";
    pos = td->getMethodMetadataPos(0, where);
    ASSERT_NE(pos, 0u);
    EXPECT_EQ(p->block()[pos], 2);
}

TEST_F(ScriptStartTest, NamespacesEnumerateUriThenPrefix)
{
    Namespace* ns = core->newNamespaceWithPrefix(istr("p"), istr("urn:x"));
    ASSERT_NE(ns, nullptr);
    std::vector<std::string> seen;
    // nextNameIndex is static because the walk is the same for every namespace. Index 1 gives the
    // uri and index 2 the prefix.
    for (int i = Namespace::nextNameIndex(0); i; i = Namespace::nextNameIndex(i))
        seen.push_back(utf8(core->string(ns->nextName(core, i))) + "=" + utf8(core->string(ns->nextValue(i))));
    EXPECT_EQ(seen, (std::vector<std::string>{"uri=urn:x", "prefix=p"}));
    // An index past the two pairs gives undefined.
    EXPECT_EQ(ns->nextValue(3), undefinedAtom);
    EXPECT_TRUE(ns->hasNonEmptyPrefix());
}

} // namespace

namespace {

// Records the environments the debugger is told of and each line it reports, in the order they
// arrive.
class LineDebugger : public CountingDebugger {
public:
    void debugMethod(MethodEnv* env) override { entered.push_back(env); }
    void debugLine(int32_t line) override { lines.push_back(line); }
    std::vector<MethodEnv*> entered;
    std::vector<int32_t> lines;
};

TEST_F(ScriptStartTest, ActivationsAndDebugEntryOfMethodEnvironments)
{
    BlockBuilder b = coreBlock();
    uint32_t a = blocks::addClass(b, "A", b.publicName("Object"));
    scriptc::MethodInfo info;
    info.paramTypes = {0};
    // The method needs an activation, and the slot added to its body below becomes the
    // activation's traits.
    info.flags = kNeedActivation;
    uint32_t m = blocks::method(b, false, info);
    for (auto& body : b.block().bodies)
        if (body.method == m)
            body.traits.push_back(blocks::trait(b, "local", kTraitSlot));
    b.block().instances[a].traits.push_back(blocks::trait(b, "withActivation", kTraitMethod, m));
    script(b, {});
    ObcPool* p = load(b);
    ASSERT_NE(p, nullptr);
    run(p);
    VTable* v = vtableFor(itraits(p, a));
    MethodEnv* env = v->methodEnv(bindingId(v->traits()->findBinding(core->internCString("withActivation"),
                                                                      core->publicNamespace)));
    ASSERT_NE(env, nullptr);
    VTable* act = env->activationVTable();
    ASSERT_NE(act, nullptr);
    EXPECT_EQ(act->traits(), p->getMethodInfo(m)->activationTraits());
    EXPECT_TRUE(act->isLinked());
    // hold keeps the activation reachable, and its slot 0 is the local slot.
    ScriptObject* frame = hold(core->newActivation(act, nullptr));
    ASSERT_NE(frame, nullptr);
    frame->setSlotAtom(0, istr("kept"));
    EXPECT_EQ(frame->getSlotAtom(0), istr("kept"));

    LineDebugger debugger;
    core->debugger = &debugger;
    CallStackNode outer;
    outer.initialize(core, env, env->method(), nullptr, nullptr, 0, nullptr, nullptr);
    outer.linenum = 12;
    Atom locals[4] = {1, 2, 3, 4};
    CallStackNode node;
    // Of the four local entries, the first two keep their values and the rest are set to
    // undefined.
    env->debugEnter(1, nullptr, nullptr, 4, &node, locals, nullptr);
    EXPECT_EQ(core->callStack, &node);
    EXPECT_EQ(locals[1], Atom(2)) << "parameters keep their values";
    EXPECT_EQ(locals[2], undefinedAtom) << "locals after the parameters are cleared";
    EXPECT_EQ(locals[3], undefinedAtom);
    env->debugExit(&node);
    EXPECT_EQ(core->callStack, &outer);
    EXPECT_EQ(debugger.entered, std::vector<MethodEnv*>{env});
    EXPECT_EQ(debugger.lines, std::vector<int32_t>{12}) << "the caller's line is reported again";
    EXPECT_EQ(outer.linenum, -1);
    // outer is popped as well, and the debugger is detached so no later test reports to it.
    outer.exit(core);
    core->debugger = nullptr;
}

} // namespace
