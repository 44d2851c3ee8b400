// ovmrun: the development runner. Runs script programs in the VM's
// interpreter for development and tests:
//
//   ovmrun FILE...
//
// Block files (.obc) are read and run in the order given; then the source
// files (.es) are compiled together into one block, importing the VM's
// built-in library, the runner's host library (`print`) and the given
// blocks, and that block is run. Every block is read into one domain over
// the built-in domain, with one toplevel.
//
// Exit codes: 0 when everything ran, 1 for an uncaught script error (its
// string form and the stack trace go to standard error), 2 for bad
// arguments, an unreadable file or a compile error. The VM's own
// diagnostics go to standard error too, so standard output holds only what
// the programs print.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OvmrunHost.h"
#include "VmBuiltins.h"
#include "kvgc/GC.h"
#include "kvgc/PageHeap.h"
#include "kvgc/SizeClassMalloc.h"
#include "ovmexec/ExecutionEngine.h"
#include "ovmplus/Domain.h"
#include "ovmplus/DomainContext.h"
#include "ovmplus/Exception.h"
#include "ovmplus/NativeTables.h"
#include "ovmplus/ObjectModelHooks.h"
#include "ovmplus/OvmCore.h"
#include "ovmplus/TextOutput.h"
#include "ovmplus/VMString.h"
#include "ovmplus/VmLibrary.h"
#include "scriptc/Reader.h"
#include "scriptc/Writer.h"
#include "scriptc/compiler/CodeGen.h"

using namespace ovmplus;

namespace {

using Bytes = std::vector<uint8_t>;

// A block to run: its bytes stay in place while the VM uses the pool.
struct BlockRef {
    const uint8_t* data;
    uint32_t length;
};

class StderrOutput : public TextOutput {
public:
    int write(const char* bytes, int n) override { return int(std::fwrite(bytes, 1, size_t(n), stderr)); }
};

int usage()
{
    std::fputs("usage: ovmrun FILE...  (script sources .es, byte-code blocks .obc)\n", stderr);
    return 2;
}

bool endsWith(const std::string& s, const char* suffix)
{
    std::string t(suffix);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ovmrun: cannot read %s\n", path.c_str());
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The toolchain's model of a block, for the compiler to import from.
bool modelOf(const char* what, const uint8_t* data, size_t length, scriptc::Block& out)
{
    scriptc::ReadError error;
    if (scriptc::readBlock(data, length, out, &error))
        return true;
    std::fprintf(stderr, "ovmrun: %s: error %d at byte %zu: %s\n", what, error.id, error.offset,
                 error.message.c_str());
    return false;
}

// Compiles the sources into one block that imports the VM library, the host
// library and the given blocks.
bool compile(const std::vector<std::string>& paths, const std::vector<Bytes>& imported,
             const std::vector<std::string>& importedPaths, Bytes& out)
{
    std::vector<scriptc::compiler::SourceFile> files;
    for (const std::string& path : paths) {
        scriptc::compiler::SourceFile f;
        f.name = path;
        if (!readFile(path, f.text))
            return false;
        files.push_back(std::move(f));
    }
    std::vector<scriptc::Block> models(2 + imported.size());
    const BuiltinByteCodeDescriptor& vm = VmBuiltins::kDescriptor;
    const BuiltinByteCodeDescriptor& host = ovmrun::OvmrunHost::kDescriptor;
    if (!modelOf("VM library", vm.block, vm.blockLength, models[0]) ||
        !modelOf("host library", host.block, host.blockLength, models[1]))
        return false;
    for (size_t i = 0; i < imported.size(); ++i)
        if (!modelOf(importedPaths[i].c_str(), imported[i].data(), imported[i].size(), models[2 + i]))
            return false;
    scriptc::compiler::CompileOptions options;
    for (const scriptc::Block& b : models)
        options.imports.push_back(&b);
    try {
        out = scriptc::writeBlock(scriptc::compiler::compileSources(files, options));
    } catch (const scriptc::compiler::CompileError& e) {
        uint32_t file = e.loc().file < files.size() ? e.loc().file : 0;
        std::fprintf(stderr, "%s:%u:%u: %s\n", files[file].name.c_str(), e.loc().line, e.loc().col, e.text().c_str());
        return false;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ovmrun: compiling failed: %s\n", e.what());
        return false;
    }
    return true;
}

void printString(String* s)
{
    UTF8String* text = s ? s->toUTF8() : nullptr;
    if (text)
        std::fwrite(text->c_str(), 1, size_t(text->length()), stderr);
}

// The uncaught value as a string (an error object's toString()), then the
// stack trace of an error object or, failing that, of the throw.
void reportUncaught(OvmCore* core, Exception* e)
{
    std::fflush(stdout);
    String* volatile text = nullptr;
    String* volatile trace = nullptr;
    TRY(core)
    {
        text = core->string(e->atom);
        StackTrace* st = ObjectModel::errorStackTrace(core, e->atom);
        if (!st)
            st = e->stackTrace;
        if (st)
            trace = st->format(core);
    }
    CATCH(Exception * ignored)
    {
        (void)ignored;
    }
    END_CATCH
    if (text)
        printString(text);
    else
        std::fputs("uncaught exception (its string conversion failed)", stderr);
    std::fputc('\n', stderr);
    if (trace && trace->length() > 0) {
        printString(trace);
        std::fputc('\n', stderr);
    }
}

// Registers the libraries and runs the blocks in order; 1 when a script
// error escapes. No C++ object with a destructor lives in the TRY frame.
int runBlocks(OvmCore* core, const BlockRef* blocks, size_t count)
{
    volatile int rc = 0;
    TRY(core)
    {
        DomainContext* vmEnv = nullptr;
        Toplevel* toplevel = newVmEnvironment(core, vmEnv);
        core->registerHostLibrary(ovmrun::OvmrunHost::kDescriptor, vmEnv, toplevel);
        Domain* domain = Domain::create(core, core->builtinDomain);
        DomainContext* env = DomainContext::create(core, domain, vmEnv);
        for (size_t i = 0; i < count; ++i) {
            ObcPool* pool = core->parseObcBlock(blocks[i].data, blocks[i].length, toplevel, domain);
            core->executeObcPool(pool, env, toplevel, 0);
        }
    }
    CATCH(Exception * e)
    {
        reportUncaught(core, e);
        rc = 1;
    }
    END_CATCH
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sources, blockPaths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (endsWith(arg, ".es"))
            sources.push_back(arg);
        else if (endsWith(arg, ".obc"))
            blockPaths.push_back(arg);
        else
            return usage();
    }
    if (sources.empty() && blockPaths.empty())
        return usage();

    std::vector<Bytes> blocks;
    for (const std::string& path : blockPaths) {
        std::string data;
        if (!readFile(path, data))
            return 2;
        blocks.emplace_back(data.begin(), data.end());
    }
    Bytes program;
    if (!sources.empty() && !compile(sources, blocks, blockPaths, program))
        return 2;

    std::vector<BlockRef> run;
    for (const Bytes& b : blocks)
        run.push_back({b.data(), uint32_t(b.size())});
    if (!sources.empty())
        run.push_back({program.data(), uint32_t(program.size())});

    KVgc::SizeClassMalloc::createInstance();
    auto* gc = new KVgc::GC(KVgc::PageHeap::instance());
    auto* core = new OvmCore(gc);
    StderrOutput diagnostics;
    core->setConsoleOutput(&diagnostics);
    auto* engine = new ExecutionEngine(core);

    int rc = runBlocks(core, run.data(), run.size());
    std::fflush(stdout);

    delete engine;
    delete core;
    delete gc;
    return rc;
}
