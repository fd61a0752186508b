// A host's log (log:log) for the tests of the LV2 plug-ins and their interface: it keeps every line it is
// given with its message type.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// Hands a plug-in an LV2 log feature whose callbacks find their way back to this object through
// the handle, so each message ends up in `lines` for the test to read.
class Lv2LogRecorder {
public:
    struct Line {
        LV2_URID type;
        std::string text;
    };

    Lv2LogRecorder()
    {
        mLog.handle = this;
        mLog.printf = Printf;
        mLog.vprintf = VPrintf;
        mFeature = {LV2_LOG__log, &mLog};
    }
    // mFeature points at mLog and mLog.handle at this object, so a copy would still log into the
    // original.
    Lv2LogRecorder(const Lv2LogRecorder&) = delete;
    Lv2LogRecorder& operator=(const Lv2LogRecorder&) = delete;

    const LV2_Feature* Feature() const { return &mFeature; }

    std::vector<Line> lines;

private:
    static int VPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args)
    {
        // The measuring pass uses up `args`; the writing pass needs its own copy.
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        std::string text(n > 0 ? size_t(n) : 0, '\0');
        // For "abc" n is 3: four bytes are written, the last being the string's own terminator.
        // With n zero or negative, an empty line is recorded.
        if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
        va_end(again);
        static_cast<Lv2LogRecorder*>(handle)->lines.push_back({type, std::move(text)});
        return n;
    }
    static int Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int n = VPrintf(handle, type, format, args);
        va_end(args);
        return n;
    }

    LV2_Log_Log mLog{};
    LV2_Feature mFeature{};
};
