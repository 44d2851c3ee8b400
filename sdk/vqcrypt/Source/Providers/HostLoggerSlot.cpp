// The host's slot for the process-wide SDK logger.
#include <cstdlib>

#include "installc/SdkLogger.h"

namespace installc {

namespace {

VQUtil::Logger* g_logger = nullptr;
bool g_cleanupRegistered = false;

void deleteSdkLogger() {
    VQUtil::Logger* logger = g_logger;
    g_logger = nullptr;
    delete logger;
}

}  // namespace

VQUtil::Logger*& sdkLogger(const VQPKI::IPrefContext& prefs) {
    if (!g_cleanupRegistered) {
        g_cleanupRegistered = true;
        std::atexit(deleteSdkLogger);
    }
    if (!g_logger) {
        // The logger reads its settings through a composition; a plain
        // context is wrapped in one.
        if (auto* composition = dynamic_cast<const VQPKI::PrefContextComposition*>(&prefs)) {
            g_logger = new VQUtil::Logger(*composition);
        } else {
            VQPKI::PrefContextComposition wrapped;
            wrapped.append(prefs);
            g_logger = new VQUtil::Logger(wrapped);
        }
    }
    return g_logger;
}

}  // namespace installc
