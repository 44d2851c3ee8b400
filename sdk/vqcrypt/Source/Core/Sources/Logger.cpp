// The SDK logger and its file output.
#include "vqutil/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <new>
#include <vector>

#include "vqpki/ProviderPrefs.h"
#include "vqutil/Time.h"

namespace VQUtil {

namespace {
const char kFile[] = "Logger";
}

struct LoggerState : CBase {
    // The format buffer is allocated and zero-filled once here, then reused by every log call.
    explicit LoggerState(uint32_t size) : bufferSize(size), buffer(size, 64) { buffer.resize(size, 0); }

    std::vector<ILoggerSink*> sinks;
    // All bits are set, so every level passes until a mask is set.
    uint32_t levelMask = 0xFFFFFFFFu;
    int32_t indent = 0;
    bool enabled = true;
    bool timeStamps = false;
    uint32_t bufferSize;
    CMemBlob buffer;
};

namespace {

// Walks the outputs of a logger by position, so that adding further outputs
// does not invalidate it.
class SinkIterator : public CBase, public IIterator<ILoggerSink* const> {
public:
    SinkIterator(const std::vector<ILoggerSink*>& sinks, size_t index) : sinks_(sinks), index_(index) {}
    IIterator* clone() const override { return new SinkIterator(sinks_, index_); }
    ILoggerSink* const& get() const override { return sinks_[index_]; }
    bool equals(const IIterator& other) const override {
        auto* o = dynamic_cast<const SinkIterator*>(&other);
        // The vector is held by reference, so an iterator must not outlive its logger; two
        // iterators are equal only over the same vector at the same index.
        return o && &o->sinks_ == &sinks_ && o->index_ == index_;
    }
    IIterator& increment() override {
        ++index_;
        return *this;
    }

private:
    const std::vector<ILoggerSink*>& sinks_;
    size_t index_;
};

LoggerState* newState(uint32_t bufferSize) {
    try {
        return new LoggerState(bufferSize);
    } catch (...) {
        // Any allocation failure, including the buffer's, surfaces as Err::NoMemory.
        throw SimpleException(Err::NoMemory, kFile, __LINE__);
    }
}

// Bytes of `text` as IA5String when it can be written so, else as UTF-8, up
// to the first zero byte.
void writeText(std::ostream& out, const IConstText& text) {
    CText t(text);
    int type = t.isRepresentable(kIA5String) ? kIA5String : kUTF8String;
    CMemBlob bytes = t.toBlobTerminated(type);
    uint32_t n = 0;
    while (n < bytes.size() && bytes.data()[n] != 0) ++n;
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n));
}

class FileLoggerStdImpl : public FileLoggerSink::Impl {
public:
    FileLoggerStdImpl(const char* path, bool truncate) {
        // A failed allocation or a null path leaves the sink built but silent, since write returns
        // early when the stream is missing or closed.
        stream_ = new (std::nothrow) std::ofstream();
        if (!stream_ || !path) return;
        // truncate chooses between starting the file afresh and appending; binary mode keeps '\n'
        // untranslated.
        stream_->open(path, std::ios::out | std::ios::binary | (truncate ? std::ios::trunc : std::ios::app));
    }
    ~FileLoggerStdImpl() override { delete stream_; }

    void write(const IConstText& text, bool newline) override {
        if (!stream_ || !stream_->is_open()) return;
        try {
            writeText(*stream_, text);
            if (newline) {
                *stream_ << '\n';
                // Only completed lines are flushed; indentation written before a line waits in the
                // stream buffer.
                stream_->flush();
            }
        } catch (...) {
        }
    }

protected:
    std::ofstream* stream_ = nullptr;
};

// The wide output writes the same bytes as the narrow one: UTF-8 (plain ASCII
// where the line allows), so both kinds of log file read alike.
class FileLoggerWideImpl : public FileLoggerStdImpl {
public:
    using FileLoggerStdImpl::FileLoggerStdImpl;
};

}  // namespace

// ---- FileLoggerSink ----

FileLoggerSink::FileLoggerSink(const char* path, bool truncate, bool wide) : impl_(nullptr) {
    // If construction throws, impl_ stays null, and writeLine and writeIndent then do nothing.
    try {
        if (wide)
            impl_ = new FileLoggerWideImpl(path, truncate);
        else
            impl_ = new FileLoggerStdImpl(path, truncate);
    } catch (...) {
        impl_ = nullptr;
    }
}

FileLoggerSink::~FileLoggerSink() { delete impl_; }

void FileLoggerSink::writeLine(const IConstText& text) {
    if (impl_) impl_->write(text, true);
}

void FileLoggerSink::writeIndent(int32_t count) {
    if (count <= 0 || !impl_) return;
    // The indentation is plain ASCII spaces with no line break, so it prefixes the line written
    // next.
    std::string spaces(size_t(count), ' ');
    CText text(CConstMem(spaces.data(), uint32_t(spaces.size())), kIA5String);
    impl_->write(text, false);
}

// ---- Logger ----

Logger::Logger(uint32_t bufferSize) : state_(newState(bufferSize)) {}

Logger::Logger(const VQPKI::PrefContextComposition& prefs) : state_(newState(1024)) {
    try {
        setTimeStamps(true);
        int32_t n = VQPKI::getLogLevel(prefs);
        // Preference level n maps to the mask 2n - 1, so level 1 gives 1, level 2 gives 3 and
        // level 3 gives 5; level 0 gives 3.
        setLevelMask(n == 0 ? 3u : 2u * uint32_t(n) - 1u);
        std::string path = VQPKI::getLogFilePath(prefs);
        // The preference file is truncated each time a logger is built from it; a failure anywhere
        // here leaves the logger running with whatever settings were already applied.
        if (!path.empty()) addSink(new FileLoggerSink(path.c_str(), true, false));
    } catch (...) {
    }
}

Logger::~Logger() {
    // The logger owns its sinks and deletes each one.
    for (ILoggerSink* s : state_->sinks) delete s;
    delete state_;
}

void Logger::log(uint32_t level, const char* format, ...) {
    if (!state_->enabled || (level & state_->levelMask) == 0) return;
    try {
        uint32_t size = state_->bufferSize;
        if (size == 0) return;
        char* buf = reinterpret_cast<char*>(state_->buffer.writableData());
        va_list args;
        va_start(args, format);
        // Long messages are truncated to size - 1 characters; a null format logs an empty message.
        std::vsnprintf(buf, size, format ? format : "", args);
        va_end(args);
        // Forces a terminator even when vsnprintf reports an error and leaves the buffer contents
        // unspecified.
        buf[size - 1] = 0;
        CText text(buf);
        write(level, text);
    } catch (...) {
    }
}

void Logger::write(uint32_t level, const IConstText& text) {
    if (!state_->enabled || (level & state_->levelMask) == 0) return;
    CText line;
    if (state_->timeStamps) {
        // With time stamps on, a line reads as the current time in GeneralizedTime form, then ":
        // ", then the text.
        line = CTime().toText(kGeneralizedTime);
        line.append(CText(": "));
        line.append(text);
    } else {
        line = CText(text);
    }
    for (ILoggerSink* s : state_->sinks) {
        // Each sink receives the current indentation and then the full line, in the order the
        // sinks were added.
        s->writeIndent(state_->indent);
        s->writeLine(line);
    }
}

CIterator<ILoggerSink* const> Logger::addSink(ILoggerSink* sink) {
    try {
        state_->sinks.push_back(sink);
    } catch (...) {
        // The sink is deleted if it cannot be stored, so the logger owns it whether or not addSink
        // succeeds.
        delete sink;
        throw SimpleException(Err::NoMemory, kFile, __LINE__);
    }
    // The returned iterator reaches the new sink through its index in the vector.
    return CIterator<ILoggerSink* const>(new SinkIterator(state_->sinks, state_->sinks.size() - 1));
}

void Logger::setLevelMask(uint32_t mask) { state_->levelMask = mask; }
void Logger::setTimeStamps(bool on) { state_->timeStamps = on; }
int32_t Logger::indentation() const { return state_->indent; }
void Logger::setIndentation(int32_t indent) { state_->indent = indent; }
uint32_t Logger::levelMask() const { return state_->levelMask; }
bool Logger::timeStamps() const { return state_->timeStamps; }

Logger& Logger::fallback() {
    // Created on first use with a 1024-byte buffer and no sinks, so its messages go nowhere until
    // a sink is added.
    static Logger logger(1024);
    return logger;
}

}  // namespace VQUtil
