// Verifies every method of a pool the way running it would reach them: the
// script type gets the empty scope of script start, and a method becomes
// verifiable once the code that creates its class or closure has been
// verified (which records its captured scope). Shared by the tests that
// force-verify a whole compiled library or program.
#pragma once
#include <cstdint>
#include <vector>

#include "kvgc/GC.h"
#include "ovmplus/MethodEnv.h"
#include "ovmplus/MethodInfo.h"
#include "ovmplus/ObcPool.h"
#include "ovmplus/Traits.h"

namespace ovmplus {

// Calls `verifyOne(method, index)` for each reachable method with a body;
// returns how many were verified. `unreached` receives the indices of the
// bodies never reached.
template <class VerifyOne>
uint32_t verifyEveryMethod(KVgc::GC* gc, ObcPool* pool, VerifyOne verifyOne, std::vector<uint32_t>& unreached)
{
    MethodInfo* init = pool->getScript(pool->scriptCount - 1);
    Traits* global = init->declaringTraits();
    gc->writeBarrier(global, &global->declaringScope, ScopeTypeChain::create(gc, nullptr, 0));

    std::vector<bool> done(pool->methodCount, false);
    uint32_t verified = 0;
    for (bool progress = true; progress;) {
        progress = false;
        for (uint32_t i = 0; i < pool->methodCount; ++i) {
            MethodInfo* m = pool->getMethodInfo(i);
            if (done[i] || !m || !m->hasBody() || !m->declaringTraits())
                continue;
            Traits* t = m->declaringTraits();
            if (!t->declaringScope && t->init() != m)
                continue;
            verifyOne(m, i);
            ++verified;
            done[i] = true;
            progress = true;
        }
    }
    unreached.clear();
    for (uint32_t i = 0; i < pool->methodCount; ++i) {
        MethodInfo* m = pool->getMethodInfo(i);
        if (!done[i] && m && m->hasBody())
            unreached.push_back(i);
    }
    return verified;
}

} // namespace ovmplus
