// Runs a call as an unprivileged user, so that folder permissions hold even when the tests run as root.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <unistd.h>

#include "tests/platform/core/InChildProcess.h"

// The call's result; when running as root, it runs in a child process under the "nobody" ids.
inline int32_t RunUnprivileged(const std::function<int32_t()>& call)
{
    if (geteuid() != 0) return call();
    return InChildProcess([&] { return setgid(65534) == 0 && setuid(65534) == 0 ? call() : INT32_MIN; }, 60);
}
