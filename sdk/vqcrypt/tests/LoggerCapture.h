// A capture of the process-wide SDK logger for tests: the host's logger slot
// is given a logger without time stamps whose only output records each line
// (prefixed by its indentation) and can be made to fail.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "installc/SdkLogger.h"
#include "vqutil/Text.h"

namespace vqtest {

struct LogCapture {
    std::vector<std::string> lines;
    // While set, writing a line raises.
    bool fail = false;

    bool has(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

inline LogCapture& logCapture() {
    static LogCapture capture;
    return capture;
}

inline std::string utf8(const VQUtil::IConstText& t) {
    VQUtil::CMemBlob b;
    VQUtil::textImplToBytes(t.handle(), b, VQUtil::kUTF8String);
    std::string s = str(b);
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

class CaptureSink : public VQUtil::ILoggerSink {
public:
    void writeLine(const VQUtil::IConstText& t) override {
        if (logCapture().fail) throw std::runtime_error("output failed");
        logCapture().lines.push_back(indent_ + utf8(t));
    }
    void writeIndent(int32_t count) override { indent_ = std::string(size_t(count), ' '); }

private:
    std::string indent_;
};

// Puts a capturing logger with the level mask into the host's slot, once per
// process (later calls keep the first logger).
inline void installCaptureLogger(uint32_t levelMask) {
    static bool installed = false;
    if (installed) return;
    VQUtil::Logger*& slot = installc::sdkLogger(VQPKI::DefaultPrefContext());
    auto* logger = new VQUtil::Logger(1024);
    logger->setLevelMask(levelMask);
    logger->addSink(new CaptureSink);
    delete slot;
    slot = logger;
    installed = true;
}

}  // namespace vqtest
