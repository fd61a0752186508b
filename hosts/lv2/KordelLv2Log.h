// Where the LV2 plug-ins and their interface say what went wrong: the host's log (log:log) when it offers one
// together with the URID map that names the log's message types, else standard error; either way one line,
// "<who>: <what>". Hosts show their log in a window of their own, where standard error is lost. Never called
// from run(): the host's log may lock or allocate for every type but Trace.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace kordel_lv2 {

class Lv2Log {
public:
    Lv2Log(const char* who, const LV2_Feature* const* features) : mWho(who)
    {
        LV2_URID_Map* map = nullptr;
        LV2_Log_Log* log = nullptr;
        for (int i = 0; features && features[i]; ++i) {
            if (!std::strcmp(features[i]->URI, LV2_URID__map)) map = static_cast<LV2_URID_Map*>(features[i]->data);
            if (!std::strcmp(features[i]->URI, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>(features[i]->data);
        }
        if (!map || !log || !log->printf) return;
        mLog = log;
        mError = map->map(map->handle, LV2_LOG__Error);
        mWarning = map->map(map->handle, LV2_LOG__Warning);
    }

    void Error(const std::string& line) const { Say(mError, line); }
    void Warning(const std::string& line) const { Say(mWarning, line); }

private:
    void Say(LV2_URID type, const std::string& line) const
    {
        if (mLog) mLog->printf(mLog->handle, type, "%s: %s\n", mWho, line.c_str());
        else std::fprintf(stderr, "%s: %s\n", mWho, line.c_str());
    }

    const char* mWho;
    LV2_Log_Log* mLog = nullptr;
    LV2_URID mError = 0, mWarning = 0;
};

}  // namespace kordel_lv2
