// The probe library's class creation function.
#pragma once

namespace ovmplus {
class ClassClosure;
class VTable;
} // namespace ovmplus

namespace probe {
ovmplus::ClassClosure* createProbeClass(ovmplus::VTable* classVTable);
} // namespace probe
