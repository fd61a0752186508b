// The command line's sub-commands and what they share.
#pragma once

#include <string>
#include <vector>

typedef std::vector<std::string> Arguments;

int RunParams(const Arguments& args);
int RunRender(const Arguments& args);
int RunDemo(const Arguments& args);

// Prints "kordel: <message>" on standard error; returns the exit status to use.
int Fail(const std::string& message, int status = 1);

// True when args ask for help ("--help" or "-h" anywhere).
bool WantsHelp(const Arguments& args);
