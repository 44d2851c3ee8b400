// The VM's own byte-code library (VmBuiltins) as a core uses it. The object
// model cannot link the library, so whoever creates a core that runs script
// code registers it here first: the development runner, tests, the player.
#pragma once

namespace ovmplus {

class DomainContext;
class ObcPool;
class OvmCore;
class ScriptObject;
class Toplevel;
class VTable;

// Registers the library with the core: its pool and domain become the
// core's built-in pool and domain (OvmCore::registerVmLibrary). Once per
// core, before any other block is read. Throws on error.
ObcPool* registerVmBuiltins(OvmCore* core);

// Registers the library when the core has none yet and makes a new script
// environment over it (OvmCore::newVmToplevel): its toplevel, with the
// domain context that other blocks' contexts take as their base.
Toplevel* newVmEnvironment(OvmCore* core, DomainContext*& domainEnv);

// Creation function of the library's script record: the toplevel, at the
// instance size of the script's type.
ScriptObject* createToplevelGlobal(VTable* globalVTable);

} // namespace ovmplus
