// Runs a call as an unprivileged user, so that folder permissions hold even when the tests run as root.
#pragma once

#include <cstdint>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

// The call's result; when running as root, it runs in a child process under the "nobody" ids.
inline int32_t RunUnprivileged(const std::function<int32_t()>& call)
{
    if (geteuid() != 0) return call();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return INT32_MIN;
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        int32_t result = INT32_MIN;
        if (setgid(65534) == 0 && setuid(65534) == 0) result = call();
        ssize_t written = write(pipeEnds[1], &result, sizeof result);
        _exit(written == sizeof result ? 0 : 1);
    }
    close(pipeEnds[1]);
    int32_t result = INT32_MIN;
    if (child < 0 || read(pipeEnds[0], &result, sizeof result) != sizeof result) result = INT32_MIN;
    close(pipeEnds[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return result;
}
