// kordel-live: `kordel live` as a program of its own.
#include "hosts/jack/Live.h"

int main(int argc, char** argv) { return KordelLiveMain(std::vector<std::string>(argv + 1, argv + argc)); }
