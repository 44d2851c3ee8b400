// Creators named by tests/data/natives.manifest (the handlers are declared
// by the generated header).
#pragma once

#include <ovmplus/NativeTables.h>

namespace scriptc_test {

// The C++ class of Thing instances, as the manifest's `type` line names it.
class ThingObject {};

ovmplus::ClassClosure* createThingClass(ovmplus::VTable* vtable);
ovmplus::ScriptObject* createGlobal(ovmplus::VTable* vtable);

}  // namespace scriptc_test
