// The `kordel` command line: loads the effect (and its editor) through the bundle and the component manager,
// the way a plug-in host does.
#include <cstdio>
#include <cstring>

#include "hosts/cli/Commands.h"
#include "hosts/editor/EditorHost.h"
#include "hosts/gallery/Gallery.h"
#include "hosts/jack/Live.h"

namespace {

const char* kHelp =
    "Kordel: a beat-looping, speed- and pitch-independent stereo effect.\n"
    "\n"
    "usage: kordel COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  demo      render the built-in demo loop through a few presets (--out DIR)\n"
    "  render    render an audio file: kordel render IN OUT [--set NAME=VALUE]... [--host-tempo BPM]\n"
    "            [--block N] [--compensate] [--midi FILE.mid] [--property ID=VALUE]... [--report json]\n"
    "  params    list the effect's parameters (--json for JSON)\n"
    "  editor    open the effect with its editor: a window, or --snapshot OUT.png, --script FILE,\n"
    "            --list-controls, --compositing / --no-compositing (kordel editor --help)\n"
    "  live      run the effect live on JACK (kordel live --help)\n"
    "  gallery   one of every control of the editor's toolkit: --snapshot OUT.png [--no-compositing]\n"
    "\n"
    "  --help, --version\n";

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
        std::printf("kordel 1.0.0\n");
        return 0;
    }
    if (command == "params") return RunParams(args);
    if (command == "render") return RunRender(args);
    if (command == "demo") return RunDemo(args);
    if (command == "live") return KordelLiveMain(args);
    if (command == "editor") return KordelEditorMain(args);
    if (command == "gallery") return KordelGalleryMain(argc - 1, argv + 1);
    return Fail("unknown command " + command + " (kordel --help lists them)", 2);
}
