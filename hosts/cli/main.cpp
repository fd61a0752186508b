// The `kordel` command line: loads the effect through the bundle and the component manager, the way a
// plug-in host does. render, params and demo run here and load no GUI, X11 or JACK library; editor, live
// and gallery are programs of their own beside this one (kordel-editor, kordel-live, kordel-gallery), which
// it runs in its place.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "hosts/cli/Commands.h"
#include "platform/vdsp/StoredPlans.h"

namespace {

const char* kHelp =
    "Kordel: a beat-looping, speed- and pitch-independent stereo effect.\n"
    "\n"
    "usage: kordel COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  demo      render the built-in demo loop through a few presets (--out DIR)\n"
    "  render    render an audio file: kordel render IN OUT [--set NAME=VALUE]... [--host-tempo BPM]\n"
    "            [--block N] [--compensate] [--midi FILE.mid] [--property ID=VALUE]... [--format NAME]\n"
    "            [--bits 16|24|32|float] [--report json]\n"
    "  params    list the effect's parameters with units, ranges and what each does (--json for JSON)\n"
    "  editor    open the effect with its editor: a window, or --snapshot OUT.png, --script FILE,\n"
    "            --list-controls, --compositing / --no-compositing (kordel editor --help)\n"
    "  live      run the effect live on JACK (kordel live --help)\n"
    "  gallery   one of every control of the editor's toolkit: --snapshot OUT.png [--no-compositing]\n"
    "\n"
    "  --help, --version\n"
    "Every command answers --help. To report a problem, see \"Reporting a problem\" in README.md.\n";

// Replaces this process with kordel-COMMAND from this program's folder; returns only on failure.
int RunBeside(const std::string& command, char** argv)
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return Fail(command + ": cannot find this program's folder: " + std::strerror(errno));
    self[n] = 0;
    std::string program(self);
    program.erase(program.rfind('/') + 1);
    program += "kordel-" + command;
    argv[1] = program.data();
    execv(program.c_str(), argv + 1);
    return Fail(command + ": cannot run " + program + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs(kHelp, stderr);
        return 2;
    }
    const std::string command = argv[1];
    const Arguments args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (command == "--version") {
        std::printf("kordel %s\n", KORDEL_VERSION);
        return 0;
    }
    // The effect plans its transforms as it opens; from the stored plans that takes about a tenth of the
    // time. Here, before any thread of ours or of the effect's could plan.
    if (command == "params" || command == "render" || command == "demo") VdspLoadStoredPlans();
    if (command == "params") return RunParams(args);
    if (command == "render") return RunRender(args);
    if (command == "demo") return RunDemo(args);
    if (command == "live" || command == "editor" || command == "gallery") return RunBeside(command, argv);
    return Fail("unknown command " + command + " (kordel --help lists them)", 2);
}
