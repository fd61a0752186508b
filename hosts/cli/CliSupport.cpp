// What the sub-commands share: how they fail and how they are asked for help.
#include <algorithm>
#include <cstdio>

#include "hosts/cli/Commands.h"

int Fail(const std::string& message, int status)
{
    std::fprintf(stderr, "kordel: %s\n", message.c_str());
    return status;
}

bool WantsHelp(const Arguments& args)
{
    return std::find(args.begin(), args.end(), "--help") != args.end() ||
           std::find(args.begin(), args.end(), "-h") != args.end();
}
