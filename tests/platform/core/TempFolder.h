// A fresh folder of one test's own under /tmp, removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/kordel-test-XXXXXX";
        if (mkdtemp(pattern)) mPath = pattern;
    }
    ~TempFolder()
    {
        if (mPath.empty()) return;
        std::error_code ignored;
        for (auto& entry : std::filesystem::recursive_directory_iterator(mPath, ignored))
            if (entry.is_directory(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }

private:
    std::string mPath;
};
