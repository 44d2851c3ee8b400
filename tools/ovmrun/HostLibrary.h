// The runner's host library (host.es): its global object and `print`.
#pragma once

namespace ovmplus {
class ScriptObject;
class VTable;
}  // namespace ovmplus

namespace ovmrun {

// Creation function of the library's script record: a plain object over the
// toplevel's Object prototype.
ovmplus::ScriptObject* createHostGlobal(ovmplus::VTable* globalVTable);

}  // namespace ovmrun
