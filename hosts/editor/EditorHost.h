// `kordel editor`: opens the effect and its editor through the component manager in a host window of ours,
// live in an X11 window until it is closed, or offscreen for a snapshot, a replayed script or a list of the
// editor's controls.
#pragma once

#include <string>
#include <vector>

// args are the words after the command name (`kordel editor --snapshot out.png` passes {"--snapshot",
// "out.png"}). Returns the process exit status; errors are one line on standard error.
int KordelEditorMain(const std::vector<std::string>& args);
