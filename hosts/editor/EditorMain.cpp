// kordel-editor: the editor host on its own (the command line's `kordel editor` runs the same code).
#include <string>
#include <vector>

#include "hosts/editor/EditorHost.h"

int main(int argc, char** argv) { return KordelEditorMain(std::vector<std::string>(argv + 1, argv + argc)); }
