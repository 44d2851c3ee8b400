// Exception frames, the call stack and shared stack traces.
#include "ovmplus/Exception.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

ExceptionFrame::~ExceptionFrame()
{
    // A frame left armed would make a later throw jump into a dead stack frame.
    assert(!core || core->exceptionFrame != this);
}

// Pushes this frame on the core's chain, and the outermost frame also calls enterScript. Call
// stack, code context and dxns are saved so beginCatch can restore them after a throw.
void ExceptionFrame::beginTry(OvmCore* c)
{
    core = c;
    prevFrame = c->exceptionFrame;
    if (!prevFrame)
        c->enterScript();
    c->exceptionFrame = this;
    savedCallStack = c->callStack;
    savedCodeContext = c->codeContext;
    savedDxns = c->dxns;
    setCatchKind(kCatchMethod);
}

// Does nothing while core is null. It restores only the code context; beginCatch also resets the
// call stack and dxns.
void ExceptionFrame::endTry()
{
    if (!core)
        return;
    // Frames end in strict nesting order.
    assert(core->exceptionFrame == this || core->exceptionFrame == prevFrame);
    core->exceptionFrame = prevFrame;
    core->codeContext = savedCodeContext;
}

// Pops the frame and drops every call-stack node pushed inside the try.
void ExceptionFrame::beginCatch()
{
    core->exceptionFrame = prevFrame;
    core->callStack = savedCallStack;
    core->codeContext = savedCodeContext;
    core->dxns = savedDxns;
}

// Pushes this node on top of core->callStack, with depth counting from 1 at the bottom. exit must
// be called in reverse order of initialize.
void CallStackNode::initialize(OvmCore* core, MethodEnv* e, MethodInfo* i, void* fp, void* types, int32_t count,
                               void* args, const int32_t* position)
{
    env = e;
    info = i;
    filename = nullptr;
    linenum = 0;
    caller = core->callStack;
    depth = caller ? caller->depth + 1 : 1;
    argv = args;
    argc = count;
    framePointer = fp;
    frameTypes = types;
    codePosition = position;
    reserved = 0;
    core->callStack = this;
}

void CallStackNode::exit(OvmCore* core)
{
    core->callStack = caller;
    caller = nullptr;
}

// ---------------------------------------------------------------------------
// Shared stack traces

namespace {

// Element values are combined by XOR, so the hash ignores their order; sameTrace still compares
// element by element.
uint32_t traceHash(const StackTrace::Element* e, int32_t count)
{
    uint32_t h = 0;
    for (int32_t i = 0; i < count; i++)
        h ^= ((reinterpret_cast<uintptr_t>(e[i].info) ^ reinterpret_cast<uintptr_t>(e[i].filename)) >> 3) ^
             uint32_t(e[i].linenum);
    return h;
}

bool sameTrace(const StackTrace* t, const StackTrace::Element* e, int32_t count)
{
    if (t->count != count)
        return false;
    for (int32_t i = 0; i < count; i++) {
        if (t->elements[i].info != e[i].info || t->elements[i].filename != e[i].filename ||
            t->elements[i].linenum != e[i].linenum)
            return false;
    }
    return true;
}

} // namespace

// Grows the table at about three quarters full: capacity 16 doubles once 4*count exceeds 45, that
// is from 12 traces. Returns the slot of an equal trace, the empty slot where the trace belongs,
// or -1 without a table.
int OvmCore::findStackTrace(const StackTrace::Element* elements, int32_t count, uint32_t hash)
{
    if (3 * (m_traceCapacity - 1) < 4 * m_traceCount)
        rehashStackTraces(m_traceCapacity * 2);
    if (!m_traces)
        return -1;
    int32_t mask = m_traceCapacity - 1;
    int32_t i = int32_t(hash & uint32_t(mask) & 0x7FFFFFFF);
    int32_t step = 7;
    while (StackTrace* t = m_traces[i]) {
        if (sameTrace(t, elements, count))
            return i;
        // Masking requires a power-of-two capacity, and the probe step grows by one on each
        // collision: 7, 8, 9, and so on.
        i = (i + step++) & mask;
    }
    return i;
}

void OvmCore::rehashStackTraces(int32_t newCapacity)
{
    StackTrace** fresh = static_cast<StackTrace**>(m_gc->alloc(size_t(newCapacity) * 4, KVgc::kZero));
    // When the allocation fails, the old table stays in use.
    if (!fresh)
        return;
    int32_t mask = newCapacity - 1;
    for (int32_t j = 0; j < m_traceCapacity; j++) {
        StackTrace* t = m_traces[j];
        if (!t)
            continue;
        int32_t i = int32_t(traceHash(t->elements, t->count) & uint32_t(mask) & 0x7FFFFFFF);
        int32_t step = 7;
        while (fresh[i])
            i = (i + step++) & mask;
        fresh[i] = t;
    }
    StackTrace** old = m_traces;
    m_traces = fresh;
    m_traceCapacity = newCapacity;
    m_gc->free(old);
}

StackTrace* OvmCore::newStackTrace()
{
    if (!callStack)
        return nullptr;
    int32_t count = 0;
    for (CallStackNode* n = callStack; n; n = n->caller)
        count++;
    // StackTrace carries one element itself, so count - 1 more are allocated.
    size_t size = sizeof(StackTrace) + size_t(count - 1) * sizeof(StackTrace::Element);
    // The entries are gathered into the new trace first; it is kept only
    // when no equal trace exists.
    StackTrace* t = static_cast<StackTrace*>(m_gc->alloc(size, KVgc::kZero | KVgc::kContainsPointers));
    if (!t)
        return nullptr;
    int32_t i = 0;
    // elements[0] is the innermost call.
    for (CallStackNode* n = callStack; n; n = n->caller, i++) {
        t->elements[i].info = n->info;
        t->elements[i].filename = n->filename;
        t->elements[i].linenum = n->linenum;
    }
    t->count = count;
    int slot = findStackTrace(t->elements, count, traceHash(t->elements, count));
    // Without a table the trace is returned unshared.
    if (slot < 0)
        return t;
    if (StackTrace* existing = m_traces[slot]) {
        m_gc->free(t);
        return existing;
    }
    m_traces[slot] = t;
    m_traceCount++;
    return t;
}

namespace {

// A file name as a path: the separator is a backslash when the name has
// one, else a slash; a semicolon right after a separator is dropped, any
// other semicolon becomes the separator.
void appendFilePath(TextOutput& out, String* file)
{
    const wchar* u = file->c_str();
    if (!u)
        return;
    int32_t n = file->length();
    // For example, "a/b;c" gives "a/b/c", and "a/;c" gives "a/c".
    wchar sep = file->contains('\\') ? '\\' : '/';
    wchar prev = 0;
    for (int32_t i = 0; i < n; i++) {
        wchar c = u[i];
        if (c == ';') {
            if (prev == '/' || prev == '\\')
                continue;
            c = sep;
        }
        out.printChar(c);
        prev = c;
    }
}

} // namespace

String* StackTrace::format(OvmCore* core)
{
    // The text is built once and cached, and at most 64 frames are printed, each as "\tat
    // name[path:line]".
    if (text)
        return text;
    StringTextOutput out(core, core->gc());
    int32_t n = count < 64 ? count : 64;
    for (int32_t i = 0; i < n; i++) {
        if (i)
            out.print("\n");
        out.print("\tat ");
        String* name = ObjectModel::methodName(core, elements[i].info);
        if (name)
            out.printString(name);
        if (elements[i].filename) {
            out.print("[");
            appendFilePath(out, elements[i].filename);
            out.print(":").printInt(elements[i].linenum).print("]");
        }
    }
    String* s = core->newStringUTF8(out.c_str(), out.length());
    // The barrier is needed because a collected string is stored into a collected object.
    core->gc()->writeBarrier(this, &text, s);
    return s;
}

} // namespace ovmplus
