// One driver for benchmarks that run the same programs in our interpreter
// and in Lua 5.4: each program is a function of one int argument on both
// sides, loaded once; every iteration calls it.
#pragma once
#include <cstddef>

namespace benchsupport {

struct ScriptProgram {
    const char* name;   // the package function and the Lua global function
    int argument;
};

// Compiles `script` against the VM library and loads `lua`; runs every
// program once on both sides and stops when their results differ (numbers
// by value, strings by content); then registers "ours/NAME" and "lua/NAME"
// for each program, runs them and prints the time ratios (ours / Lua's).
// `tool` prefixes messages. Returns the program's exit code.
int runScriptVsLua(int argc, char** argv, const char* tool, const char* script, const char* lua,
                   const ScriptProgram* programs, size_t count);

} // namespace benchsupport
