// Points XDG_CONFIG_HOME at a fresh folder of the test's own for its lifetime, so that parallel test runs
// never share a preferences file or touch the user's.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/prefs/Preferences.h"

class TempConfigHome {
public:
    TempConfigHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kordel-test-XXXXXX").string();
        mPath = mkdtemp(pattern.data()) ? pattern : std::string();
        const char* old = getenv("XDG_CONFIG_HOME");
        mHadOld = old != nullptr;
        if (old) mOld = old;
        setenv("XDG_CONFIG_HOME", mPath.c_str(), 1);
        KPreferencesForgetCache();
    }
    ~TempConfigHome()
    {
        KPreferencesForgetCache();
        if (mHadOld)
            setenv("XDG_CONFIG_HOME", mOld.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    const std::string& Path() const { return mPath; }
    std::string PreferencesFile(const std::string& id) const { return mPath + "/kordel/" + id + ".plist"; }

private:
    std::string mPath, mOld;
    bool mHadOld = false;
};
