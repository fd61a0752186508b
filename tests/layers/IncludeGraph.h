// The include graph of the sources, by unit (a top folder, or a subfolder of platform/, hosts/ and tools/),
// and the rules that keep it pointing one way: hosts, then the editor and the effect, then the controls,
// then the platform; the engine on the vector library alone.
#pragma once

#include <string>
#include <vector>

struct IncludeEdge {
    std::string from;  // a source file, relative to the repository
    std::string to;    // the file it includes, relative to the repository
};

// A class or struct defined in a file of one unit and declared in a header of another.
struct Definition {
    std::string file;       // where a member of className is defined
    std::string className;
    std::string declaredIn; // the header that declares the class
};

// The unit a repository path belongs to: "platform/views", "hosts/lv2", "editor"…
std::string UnitOf(const std::string& path);

// Every #include "…" of the sources under the given top folders that names a file of the repository.
std::vector<IncludeEdge> ScanIncludes(const std::string& root, const std::vector<std::string>& folders);
// Members defined in one unit of classes that another unit declares.
std::vector<Definition> ScanForeignDefinitions(const std::string& root, const std::vector<std::string>& folders);

// One line per edge that breaks the order of the units, or that leaves the files a unit may reach.
std::vector<std::string> OrderViolations(const std::vector<IncludeEdge>& edges);
// One line per cycle among the units of platform/ (each cycle named once, by its units).
std::vector<std::string> PlatformCycles(const std::vector<IncludeEdge>& edges);
