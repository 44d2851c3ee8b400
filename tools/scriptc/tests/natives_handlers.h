// Handlers and creators named by tests/data/natives.manifest.
#pragma once

#include <ovmplus/NativeTables.h>

namespace scriptc_test {

void thingPoke();
void sharedGetter();
void thingMake();
void globalHelper();
ovmplus::ClassClosure* createThingClass(ovmplus::VTable* vtable);
ovmplus::ScriptObject* createGlobal(ovmplus::VTable* vtable);

}  // namespace scriptc_test
