// The natives of the runner's host library.
#include "HostLibrary.h"

#include <cstdio>

#include "OvmrunHost.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/ScriptObject.h"
#include "ovmplus/Toplevel.h"
#include "ovmplus/Traits.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VTable.h"

namespace ovmrun {

using namespace ovmplus;

ScriptObject* createHostGlobal(VTable* globalVTable)
{
    Toplevel* toplevel = globalVTable->toplevel();
    return globalVTable->traits()->core()->newObject(globalVTable, toplevel ? toplevel->objectPrototype() : nullptr);
}

Atom OvmrunHost::Natives::global_print(ScriptObject* self, const Atom* args, int32_t argc)
{
    OvmCore* core = self->core();
    // The line is built as one string first: a conversion that throws
    // leaves nothing written.
    String* line = core->kEmptyString;
    for (int32_t i = 0; i < argc; ++i) {
        if (i > 0)
            line = core->concatStrings(line, core->cachedChars[' ']);
        line = core->concatStrings(line, core->string(args[i]));
    }
    UTF8String* text = line->toUTF8();
    std::fwrite(text->c_str(), 1, size_t(text->length()), stdout);
    std::fputc('\n', stdout);
    return undefinedAtom;
}

}  // namespace ovmrun
