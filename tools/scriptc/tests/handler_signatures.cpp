// Handlers of the TestLib library, built by handler_signatures.cmake three
// ways: as they are (must build), with one signature changed (must not
// compile) and with one handler left out (must not link).
#include "TestLib.h"
#include "natives_handlers.h"

namespace scriptc_test {

#ifdef WRONG_SIGNATURE
// poke takes an int, not a Number.
ovmplus::Atom TestLib::Natives::thingPoke(ThingObject*, double) { return 0; }
#else
ovmplus::Atom TestLib::Natives::thingPoke(ThingObject*, int32_t) { return 0; }
#endif
#ifndef MISSING_HANDLER
uint32_t TestLib::Natives::sharedGetter(ThingObject*, int32_t) { return 0; }
#endif
ovmplus::Atom TestLib::Natives::thingMake(ovmplus::ClassClosure*, const ovmplus::Atom*, int32_t) { return 0; }
ovmplus::Atom TestLib::Natives::globalHelper(ovmplus::ScriptObject*, int32_t, const ovmplus::Atom*, int32_t) {
  return 0;
}
ovmplus::ClassClosure* createThingClass(ovmplus::VTable*) { return nullptr; }
ovmplus::ScriptObject* createGlobal(ovmplus::VTable*) { return nullptr; }

}  // namespace scriptc_test

int main() { return scriptc_test::TestLib::kDescriptor.classCount == 2 ? 0 : 1; }
