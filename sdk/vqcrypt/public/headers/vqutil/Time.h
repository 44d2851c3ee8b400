// SDK time values: instants kept as the script VM's date value (milliseconds
// since 1970-01-01T00:00:00Z), read and written as UTCTime (23) and
// GeneralizedTime (24) text.
#pragma once
#include <cstdint>

#include "vqutil/Mem.h"
#include "vqutil/Text.h"

namespace VQUtil {

struct TimeRecord;
using TimeHandle = TimeRecord*;

enum TimeType : int { kUTCTime = 23, kGeneralizedTime = 24 };

TimeHandle timeImplCreate(uint32_t seconds) noexcept;
TimeHandle timeImplCopy(TimeHandle h) noexcept;
// Null for a type other than 23 and 24, and for text that breaks the rules of
// the type (so that no instant is ever made up from malformed text).
TimeHandle timeImplFromText(const uint8_t* bytes, uint32_t length, int type) noexcept;
void timeImplToText(TimeHandle h, CMemBlob& out, int type);
int timeImplCompare(TimeHandle a, TimeHandle b) noexcept;
void timeImplAdd(TimeHandle h, uint32_t seconds) noexcept;
void timeImplDestroy(TimeHandle h) noexcept;
// Milliseconds since 1970 (NaN for a null handle); for tests and diagnostics.
double timeImplValue(TimeHandle h) noexcept;

// A time whose handle is null (allocation failure, malformed text) behaves as
// an invalid instant: it compares equal to everything, `add` leaves it alone
// and formatting it raises 0x10000009.
class CTime {
public:
    explicit CTime(uint32_t seconds = 0);
    CTime(const CTime& other);
    CTime& operator=(const CTime& other);
    ~CTime();

    void add(uint32_t seconds) { timeImplAdd(handle_, seconds); }
    bool operator<(const CTime& o) const { return timeImplCompare(handle_, o.handle_) < 0; }
    bool operator>(const CTime& o) const { return timeImplCompare(handle_, o.handle_) > 0; }
    CMemBlob toBlob(int type) const;
    CText toText(int type) const;
    // Returns whether the text was a valid time of that type.
    bool fromBytes(const IConstMem& mem, int type);
    bool isValid() const { return handle_ != nullptr; }
    double millis() const { return timeImplValue(handle_); }

private:
    TimeHandle handle_;
};

}  // namespace VQUtil
