// Registration of the VM library with a core, and the creation function of
// its script record (the toplevel).
#include "VmBuiltins.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/VmLibrary.h"

namespace ovmplus {

ObcPool* registerVmBuiltins(OvmCore* core)
{
    return core->registerVmLibrary(VmBuiltins::kDescriptor);
}

Toplevel* newVmEnvironment(OvmCore* core, DomainContext*& domainEnv)
{
    if (!core->builtinPool)
        registerVmBuiltins(core);
    return core->newVmToplevel(domainEnv);
}

ScriptObject* createToplevelGlobal(VTable* globalVTable)
{
    return Toplevel::create(globalVTable);
}

} // namespace ovmplus
