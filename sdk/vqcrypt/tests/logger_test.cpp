/*
 * Tests the logger: how the LogLevel and LogFilePath preferences become a level mask and a file
 * output, how messages are filtered by level bit, formatted into a fixed buffer, indented and
 * time-stamped, and handed to each output in turn. CaptureSink stands in as an output and records
 * each line with the indent announced just before it, so a test can check both the text and the
 * writeIndent-then-writeLine order. TempFile gives each file test its own path under the temp
 * directory and deletes it before and after. prefsWith builds the preference composition that the
 * Logger constructor reads.
 */
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "vqpki/PrefContext.h"
#include "vqutil/Logger.h"

using namespace VQUtil;

namespace {

// One line as an output saw it: the indent from the last writeIndent call, or -1 if none came
// before the line.
struct Captured {
    int32_t indent;
    std::string line;
};

// Records what the logger hands to an output.
class CaptureSink : public ILoggerSink {
public:
    explicit CaptureSink(std::vector<Captured>& out) : out_(out) {}
    // Only remembers the count; writeLine attaches it to the line and resets it, so a line
    // recorded with -1 reached this output without an indent call.
    void writeIndent(int32_t count) override { pending_ = count; }
    void writeLine(const IConstText& text) override {
        CMemBlob bytes = CText(text).toBlob(kUTF8String);  // zero-terminated
        out_.push_back({pending_, std::string(reinterpret_cast<const char*>(bytes.data()))});
        pending_ = -1;
    }

private:
    // The test's vector, which must outlive every use of the sink.
    std::vector<Captured>& out_;
    int32_t pending_ = -1;
};

class TempFile {
public:
    // The process id in the name keeps concurrent runs apart, and the remove makes each test start
    // without a file.
    explicit TempFile(const char* tag)
        : path_(std::string(P_tmpdir) + "/vqlogger_" + tag + "_" + std::to_string(getpid()) + ".log") {
        std::remove(path_.c_str());
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }
    // The tests call this after the logger's block has closed, so the file output has been
    // destroyed before its bytes are compared.
    std::string contents() const {
        auto b = vqtest::readFile(path_);
        return std::string(b.begin(), b.end());
    }

private:
    std::string path_;
};

// Builds one preference section; a null level or path leaves that key out, and levelAsText stores
// the level as text instead of an integer, which the logger fails to read.
VQPKI::PrefContextComposition prefsWith(const char* level, const char* path, bool levelAsText = false) {
    CCab section;
    if (levelAsText) section.setText("LogLevel", level);
    else if (level) section.setInt("LogLevel", std::stoi(level));
    if (path) section.setText("LogFilePath", path);
    CCab cab;
    cab.setCab("Vorlane_ChainBuilder", section);
    VQPKI::PrefContextComposition prefs;
    prefs.append(VQPKI::CabPrefContext(cab));
    return prefs;
}

// Splits on newlines without keeping them; text after the last newline is reported as a failure
// and left out, so "a\nb" yields only "a".
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1) out.push_back(s.substr(start, nl - start));
    EXPECT_EQ(start, s.size()) << "unterminated last line";
    return out;
}

TEST(Logger, LevelMaskFromTheLogLevelSetting) {
    // For the listed levels the mask is 2*level-1 (3 gives 5, 8 gives 15); an absent or zero level
    // gives 3, the same as level 2, and every case starts with time stamps on and indentation 0.
    struct Case {
        const char* level;
        uint32_t mask;
    } cases[] = {{nullptr, 3}, {"0", 3}, {"1", 1}, {"2", 3}, {"3", 5}, {"4", 7}, {"8", 15}};
    for (const Case& c : cases) {
        Logger logger(prefsWith(c.level, nullptr));
        EXPECT_EQ(logger.levelMask(), c.mask) << (c.level ? c.level : "absent");
        EXPECT_TRUE(logger.timeStamps());
        EXPECT_EQ(logger.indentation(), 0);
    }
}

TEST(Logger, DefaultsWriteOnlyLevelTwoAndNowhere) {
    std::vector<Captured> got;
    Logger logger(prefsWith(nullptr, nullptr));
    logger.setTimeStamps(false);
    logger.addSink(new CaptureSink(got));  // the only output is ours
    // With mask 3 a message is kept only when its level is a bit of the mask: 2 passes, 4 and 8
    // are dropped.
    logger.log(2, "reject %d", 1);
    logger.log(4, "frame");
    logger.log(8, "detail");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line, "reject 1");
}

TEST(Logger, AFailingSettingKeepsWhatWasSetBefore) {
    TempFile file("failing");
    Logger logger(prefsWith("8", file.path(), /*levelAsText=*/true));
    EXPECT_TRUE(logger.timeStamps());
    // All ones rather than the default 3: the text LogLevel failed to read, setup stopped with the
    // mask as it was, and the file path was never applied.
    EXPECT_EQ(logger.levelMask(), 0xFFFFFFFFu);
    logger.log(2, "lost");
    EXPECT_EQ(vqtest::readFile(file.path()).size(), 0u);  // no output was added
}

TEST(Logger, FileGetsIndentedTimeStampedLinesOfEveryEnabledLevel) {
    TempFile file("levels");
    {
        // Level 8 gives mask 15, so levels 2, 4 and 8 reach the file and 16 is dropped.
        Logger logger(prefsWith("8", file.path()));
        logger.log(2, "failure %s", "A");
        logger.setIndentation(logger.indentation() + 5);
        logger.log(4, "frame %u", 7u);
        logger.setIndentation(logger.indentation() - 5);
        logger.log(8, "detail");
        logger.log(16, "filtered");
    }
    std::vector<std::string> got = lines(file.contents());
    ASSERT_EQ(got.size(), 3u);
    // Each line is the indent in spaces, then fourteen digits and Z, a colon and the message; the
    // second line's five spaces show the indent comes before the stamp.
    EXPECT_TRUE(std::regex_match(got[0], std::regex("\\d{14}Z: failure A"))) << got[0];
    EXPECT_TRUE(std::regex_match(got[1], std::regex("     \\d{14}Z: frame 7"))) << got[1];
    EXPECT_TRUE(std::regex_match(got[2], std::regex("\\d{14}Z: detail"))) << got[2];
}

// A logger opening an existing file empties it first, so only the second run's line remains.
TEST(Logger, ASecondProcessLoggerEmptiesTheFile) {
    TempFile file("truncate");
    {
        Logger first(prefsWith("2", file.path()));
        first.log(2, "first run");
    }
    {
        Logger second(prefsWith("2", file.path()));
        second.log(2, "second run");
    }
    std::vector<std::string> got = lines(file.contents());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("second run"), std::string::npos);
}

TEST(Logger, AppendingSinkKeepsEarlierLinesAndWritesUtf8WhenNeeded) {
    TempFile file("append");
    {
        FileLoggerSink sink(file.path(), true, false);
        sink.writeLine(CText("one"));
    }
    {
        // Built with false as its second argument, this sink keeps the first sink's line, so that
        // flag decides whether the file is emptied on open.
        FileLoggerSink sink(file.path(), false, false);
        // Zero and negative indents write no spaces, 2 puts two spaces before x, and the multibyte
        // bytes come out unchanged.
        sink.writeIndent(0);
        sink.writeIndent(-3);
        sink.writeLine(CText("Gr\xC3\xBC\xC3\x9F" "e"));
        sink.writeIndent(2);
        sink.writeLine(CText("x"));
    }
    EXPECT_EQ(file.contents(), "one\nGr\xC3\xBC\xC3\x9F" "e\n  x\n");
}

// Passes only by not throwing: neither the sink nor a logger whose file cannot be opened reports
// the failure.
TEST(Logger, UnopenableFileWritesNothingAndRaisesNothing) {
    FileLoggerSink sink("/nonexistent-folder/x/y.log", true, false);
    sink.writeIndent(3);
    sink.writeLine(CText("lost"));
    Logger logger(prefsWith("8", "/nonexistent-folder/x/y.log"));
    logger.log(2, "lost too");
}

TEST(Logger, LongMessagesAreCutToTheBufferLessOne) {
    std::vector<Captured> got;
    // The number is the message buffer size, so formatted text keeps at most 1023 characters; this
    // constructor leaves time stamps off, as the bare lines below show.
    Logger logger(1024);
    logger.addSink(new CaptureSink(got));
    std::string big(1500, 'x');
    logger.log(2, "%s", big.c_str());
    logger.log(2, "short");  // the shared buffer does not leak the earlier tail
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].line, std::string(1023, 'x'));
    EXPECT_EQ(got[1].line, "short");
    // 0 rather than -1 shows writeIndent is called even when indentation is 0.
    EXPECT_EQ(got[0].indent, 0);
}

// Percent signs inside an argument are copied, not read as directives, and write() sends text with
// no formatting at all.
TEST(Logger, CertificateTextGoesThroughArgumentsVerbatim) {
    std::vector<Captured> got;
    Logger logger(1024);
    logger.addSink(new CaptureSink(got));
    const char* subject = "CN=%s%n%x%%";
    logger.log(2, "subject %s", subject);
    logger.write(2, CText(subject));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].line, "subject CN=%s%n%x%%");
    EXPECT_EQ(got[1].line, "CN=%s%n%x%%");
}

TEST(Logger, EveryOutputGetsIndentThenLineInOrder) {
    std::vector<Captured> a, b;
    Logger logger(64);
    // addSink returns an iterator to the new output; advancing the first reaches the second, so
    // outputs keep the order they were added in.
    CIterator<ILoggerSink* const> first = logger.addSink(new CaptureSink(a));
    CIterator<ILoggerSink* const> second = logger.addSink(new CaptureSink(b));
    EXPECT_TRUE(first != second);
    ++first;
    EXPECT_TRUE(first == second);
    logger.setIndentation(5);
    // A mask of only bit 4 drops the level 2 message from both outputs.
    logger.setLevelMask(4);
    logger.log(2, "filtered");
    logger.log(4, "kept");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].indent, 5);
    EXPECT_EQ(b[0].line, "kept");
    // Stamps were off for this logger until now; turning them on stamps text sent by write() as
    // well.
    logger.setTimeStamps(true);
    logger.write(4, CText("stamped"));
    EXPECT_TRUE(std::regex_match(a.back().line, std::regex("\\d{14}Z: stamped"))) << a.back().line;
}

TEST(Logger, FallbackIsOneLoggerWithoutOutputs) {
    // fallback returns the same logger on every call; it passes every level, adds no stamps and,
    // having no outputs, writes nowhere.
    Logger& f = Logger::fallback();
    EXPECT_EQ(&f, &Logger::fallback());
    EXPECT_EQ(f.levelMask(), 0xFFFFFFFFu);
    EXPECT_FALSE(f.timeStamps());
    f.log(8, "nowhere %d", 1);
}

}  // namespace
