// Runs a call in a child process: as another program sharing a file would, and so that a call that would block
// forever ends the child instead of the test run.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// The call's result, or INT32_MIN when the child did not answer within `seconds` or died.
inline int32_t InChildProcess(const std::function<int32_t()>& call, unsigned seconds = 5)
{
    int ends[2];
    if (pipe(ends) != 0) return INT32_MIN;
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        alarm(seconds);
        const int32_t result = call();
        _exit(write(ends[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    close(ends[1]);
    int32_t result = INT32_MIN;
    if (child < 0 || read(ends[0], &result, sizeof result) != sizeof result) result = INT32_MIN;
    close(ends[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return result;
}
