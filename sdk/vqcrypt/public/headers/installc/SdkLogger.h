// The host's slot for the process-wide SDK logger. It lives with the crypto
// SDK until the application host's runtime exists; the runtime takes the slot
// over then.
#pragma once
#include "vqpki/PrefContext.h"
#include "vqutil/Logger.h"

namespace installc {

// The slot holding the process logger. The first call in the process
// registers the slot's clean-up at exit (the logger is deleted then).
// Whenever the slot is empty a logger is made from `prefs` and stored, so the
// first caller's settings (log level, log file) hold for the whole process;
// otherwise the slot is returned unchanged. An exception from making the
// logger passes to the caller and leaves the slot empty.
VQUtil::Logger*& sdkLogger(const VQPKI::IPrefContext& prefs);

}  // namespace installc
