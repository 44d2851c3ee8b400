// Script exceptions: frames on the native stack that a throw jumps to, the
// thrown-value record, the call stack of running methods and stack traces.
//
// WHAT MAY SIT BETWEEN A FRAME AND A THROW
// A throw unwinds with longjmp straight to the innermost ExceptionFrame. No
// destructor runs on the frames it jumps over, so code between a frame's
// beginTry and any call that may throw must not own C++ objects with
// non-trivial destructors on those frames (no std::string, std::vector,
// unique_ptr, lock guards ...), and must not hold locks. Plain pointers,
// atoms and PODs are fine. The owner of a frame must not return while the
// frame is armed: call endTry first. Debug builds check that frames are
// ended in strict nesting order.
#pragma once
#include <csetjmp>
#include <cstdint>

#include "kvgc/GC.h"
#include "ovmplus/Atom.h"

namespace ovmplus {

class OvmCore;
class String;
class MethodEnv;
class MethodInfo;
class StackTrace;

// The thrown value with its stack trace (flags 3).
class Exception : public KVgc::GCObject {
public:
    enum { kNotCatchable = 1, kSeenByDebugger = 2 };
    Exception(Atom a, int f, StackTrace* trace) : atom(a), flags(f), stackTrace(trace) {}
    Atom atom;
    int flags;
    StackTrace* stackTrace;
};

// One running method, on the native stack while the call stack is kept.
class CallStackNode {
public:
    void initialize(OvmCore* core, MethodEnv* env, MethodInfo* info, void* framePointer, void* frameTypes,
                    int32_t argc, void* argv, const int32_t* codePosition);
    // Leaves the method: the core's current node becomes the caller.
    void exit(OvmCore* core);

    MethodEnv* env;
    MethodInfo* info;
    String* filename;
    int32_t linenum;
    CallStackNode* caller;
    int32_t depth;
    void* argv;
    int32_t argc;
    void* framePointer;
    void* frameTypes;
    const int32_t* codePosition;
    int32_t reserved;
};

// A copy of a call stack (flags 3), shared by identical stacks.
class StackTrace : public KVgc::GCObject {
public:
    struct Element {
        MethodInfo* info;
        String* filename;
        int32_t linenum;
    };
    // The text: for at most the first 64 entries a line "\tat " + method name
    // (+ "[" + file path + ":" + line + "]"); cached after the first call.
    String* format(OvmCore* core);

    int32_t count;
    String* text;
    Element elements[1];
};

// Catch kinds of a frame (low four bits of its flags).
enum CatchKind { kCatchHere0 = 0, kCatchHere1 = 1, kCatchNotByScript = 2, kCatchTransparent = 3, kCatchMethod = 4 };

class ExceptionFrame {
public:
    ExceptionFrame() = default;
    ~ExceptionFrame();
    // Links the frame as the innermost one of the core and saves the state
    // that a catch restores. The owner then arms `jmpbuf` with setjmp.
    void beginTry(OvmCore* core);
    // Unlinks the frame (when it was begun).
    void endTry();
    // First thing after a jump arrives.
    void beginCatch();

    int catchKind() const { return int(flags & 15); }
    void setCatchKind(int kind) { flags = (flags & ~15u) | uint32_t(kind); }

    OvmCore* core = nullptr;
    ExceptionFrame* prevFrame = nullptr;
    Atom savedDxns = 0;
    jmp_buf jmpbuf;
    uintptr_t savedCodeContext = 0;
    CallStackNode* savedCallStack = nullptr;
    uint32_t flags = 0;
};

// TRY / CATCH around native code that may throw a script error:
//   TRY(core) { ... } CATCH(Exception* e) { ... } END_CATCH
// The catch body runs with the frame already unlinked; rethrow with
// core->throwException(e).
#define TRY(core_)                                           \
    {                                                        \
        ::ovmplus::ExceptionFrame _ef;                       \
        _ef.beginTry(core_);                                 \
        ::ovmplus::Exception* _ee;                           \
        int _setjmpVal = setjmp(_ef.jmpbuf);                 \
        _ee = reinterpret_cast<::ovmplus::Exception*>(intptr_t(_setjmpVal)); \
        if (!_setjmpVal)
#define CATCH(decl)                                          \
        else {                                               \
            _ef.beginCatch();                                \
            decl = _ee;
#define END_CATCH                                            \
        }                                                    \
        _ef.endTry();                                        \
    }

} // namespace ovmplus
