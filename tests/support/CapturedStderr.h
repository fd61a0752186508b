// This process's standard error caught in a file from construction to Release(), for the tests of what a
// plug-in loaded into the process says there.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace kordel_test {

class CapturedStderr {
public:
    explicit CapturedStderr(std::string file) : mFile(std::move(file))
    {
        std::fflush(stderr);
        const int fd = open(mFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) return;
        mSaved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedStderr() { Release(); }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;

    bool Ok() const { return mSaved >= 0; }

    // Gives standard error back and returns what was written to it meanwhile.
    std::string Release()
    {
        if (mSaved >= 0) {
            std::fflush(stderr);
            dup2(mSaved, STDERR_FILENO);
            close(mSaved);
            mSaved = -1;
        }
        std::ifstream in(mFile);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string mFile;
    int mSaved = -1;
};

}  // namespace kordel_test
