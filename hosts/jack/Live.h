// `kordel live`: the effect as a JACK client with stereo audio in and out, MIDI in, and the transport's
// tempo answering the effect's beat-and-tempo query. It runs until Ctrl-C or SIGTERM (or until the server
// goes away), then shuts down cleanly: the client is closed first, then the effect, which writes its
// preferences.
#pragma once

#include <string>
#include <vector>

// args are the words after "live": [--name CLIENT] [--server NAME] [--connect] [--bundle DIR]
// [--set NAME=VALUE]... Returns the process's exit status: 0 after a clean shutdown, 1 when something
// failed (one line on standard error says what), 2 for a usage error.
int KordelLiveMain(const std::vector<std::string>& args);
