// The SDK logger: formats a line, filters it by its level, prefixes it with a
// time stamp when asked and hands it with the current indentation to each of
// its outputs.
#pragma once
#include <cstdint>

#include "vqutil/Errors.h"
#include "vqutil/Iterator.h"
#include "vqutil/Text.h"

namespace VQPKI {
class PrefContextComposition;
}

namespace VQUtil {

class ILoggerSink : public VirtualDestructor, public CBase {
public:
    // Writes the text and ends the line.
    virtual void writeLine(const IConstText& text) = 0;
    // Writes `count` spaces without ending the line.
    virtual void writeIndent(int32_t count) = 0;
};

// Appends lines to a text file. A file that cannot be opened gives an output
// that writes nothing.
class FileLoggerSink : public ILoggerSink {
public:
    class Impl : public CBase, public VirtualDestructor {
    public:
        virtual void write(const IConstText& text, bool newline) = 0;
    };

    FileLoggerSink(const char* path, bool truncate, bool wide);
    ~FileLoggerSink() override;
    FileLoggerSink(const FileLoggerSink&) = delete;
    FileLoggerSink& operator=(const FileLoggerSink&) = delete;

    void writeLine(const IConstText& text) override;
    void writeIndent(int32_t count) override;

private:
    Impl* impl_;
};

struct LoggerState;

class Logger {
public:
    explicit Logger(uint32_t bufferSize);
    // The process logger: time stamps on, the level mask and the log file
    // from the "LogLevel" and "LogFilePath" settings of the chain builder.
    explicit Logger(const VQPKI::PrefContextComposition& prefs);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Formats one line printf-style (cut to the buffer size less one byte) and
    // writes it; never raises. The format must be a fixed text of the caller:
    // data such as certificate fields goes into the arguments ("%s").
    void log(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void write(uint32_t level, const IConstText& text);
    // Takes ownership of `sink`; the iterator is positioned at it.
    CIterator<ILoggerSink* const> addSink(ILoggerSink* sink);
    void setLevelMask(uint32_t mask);
    void setTimeStamps(bool on);
    int32_t indentation() const;
    void setIndentation(int32_t indent);

    // The logger of steps that have none at hand: no outputs.
    static Logger& fallback();

    // State inspection for diagnostics and tests.
    uint32_t levelMask() const;
    bool timeStamps() const;

private:
    LoggerState* state_;
};

}  // namespace VQUtil
