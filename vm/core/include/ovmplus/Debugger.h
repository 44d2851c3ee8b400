// The debugger a host attaches to the core: the hooks the object model calls.
#pragma once
#include <cstdint>

namespace ovmplus {

class MethodEnv;
class ObcPool;

class Debugger {
public:
    virtual ~Debugger() = default;
    // At method entry, after the call-stack node is linked.
    virtual void debugMethod(MethodEnv* env) { (void)env; }
    // A line to report (again) on return to a caller.
    virtual void debugLine(int32_t line) { (void)line; }
    // A block was parsed into a new pool; returns the block's index.
    virtual int32_t processObc(ObcPool* pool, const uint8_t* block, uint32_t length) = 0;
};

} // namespace ovmplus
