// A copy of the built bundle whose window layout is broken (its first <window> lacks a width), for the
// tests that check that each host names the layout file and line of such a bundle.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace kordel_test {

struct BrokenLayoutBundle {
    std::filesystem::path bundle;  // the copy
    std::filesystem::path layout;  // its broken layout file
    int line = 0;                  // the line of the broken <window>; 0 when the copy could not be made
};

inline BrokenLayoutBundle CopyBundleBreakingItsLayout(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    BrokenLayoutBundle made{to, to / "Resources/window.layout", 0};
    std::error_code failed;
    fs::create_directories(to.parent_path(), failed);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, failed);
    if (failed) return made;
    std::ifstream in(made.layout);
    std::string text, line;
    int broken = 0;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!broken && line.find("<window ") != std::string::npos) {
            const size_t width = line.find(" width=\"");
            if (width == std::string::npos) return made;
            line.erase(width, line.find('"', width + 8) + 1 - width);
            broken = n;
        }
        text += line + "\n";
    }
    in.close();
    if (broken && std::ofstream(made.layout, std::ios::trunc) << text) made.line = broken;
    return made;
}

}  // namespace kordel_test
