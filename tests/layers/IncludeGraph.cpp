// Reading the include graph out of the sources, and the order its units keep.
#include "tests/layers/IncludeGraph.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

// A unit includes only units of a lower rank, or itself. The platform's units include one another freely
// but in no cycle; every other unit of hosts/ and tools/ sits at the top, beside the others.
const std::map<std::string, int> kRanks = {
    {"engine", 1}, {"controls", 1}, {"plugin", 2}, {"editor", 2}, {"hosts/common", 3},
};
constexpr int kAdapterRank = 4;

// The edges between adapters: the command line runs the editor host, the gallery, the live client and the
// demo generator; the live client opens the editor host's window; the LV2 description describes the LV2
// adapter.
const std::set<std::pair<std::string, std::string>> kSideEdges = {
    {"hosts/cli", "hosts/editor"}, {"hosts/cli", "hosts/gallery"}, {"hosts/cli", "hosts/jack"},
    {"hosts/cli", "tools/demoloop"}, {"hosts/jack", "hosts/editor"}, {"tools/lv2ttl", "hosts/lv2"},
};

// The engine reaches the vector library and nothing else of the platform.
const std::set<std::string> kEngineReaches = {"platform/vdsp"};

// What the other units may read of the engine: its plain tables, never its state or its stages.
const std::set<std::string> kEngineTables = {"engine/CKordelParameters.h", "engine/KordelIdentifiers.h",
                                             "engine/KordelValueText.h"};

bool IsPlatform(const std::string& unit) { return unit.rfind("platform/", 0) == 0; }

int RankOf(const std::string& unit)
{
    if (IsPlatform(unit)) return 0;
    if (kRanks.count(unit)) return kRanks.at(unit);
    const bool adapter = unit.rfind("hosts/", 0) == 0 || unit.rfind("tools/", 0) == 0;
    return adapter ? kAdapterRank : -1;
}

bool IsSource(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".inl";
}

template <typename Visit>
void ForEachSource(const std::string& root, const std::vector<std::string>& folders, Visit visit)
{
    for (const std::string& folder : folders) {
        const fs::path top = fs::path(root) / folder;
        if (!fs::is_directory(top)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(top))
            if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) visit(fs::relative(file, root).generic_string(), file);
    }
}

}  // namespace

std::string UnitOf(const std::string& path)
{
    const size_t first = path.find('/');
    if (first == std::string::npos) return path;
    const std::string top = path.substr(0, first);
    const size_t second = path.find('/', first + 1);
    if ((top == "platform" || top == "hosts" || top == "tools") && second != std::string::npos)
        return path.substr(0, second);
    return top;
}

std::vector<IncludeEdge> ScanIncludes(const std::string& root, const std::vector<std::string>& folders)
{
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<IncludeEdge> edges;
    ForEachSource(root, folders, [&](const std::string& name, const fs::path& file) {
        std::ifstream in(file);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, include) && fs::is_regular_file(fs::path(root) / m[1].str()))
                edges.push_back({name, m[1].str()});
    });
    return edges;
}

std::vector<Definition> ScanForeignDefinitions(const std::string& root, const std::vector<std::string>& folders)
{
    // A class's body opens on its declaration's line (a forward declaration ends in a semicolon).
    static const std::regex declaration(R"(^\s*(?:class|struct)\s+(\w+)\b[^;]*$)");
    // A member defined at the start of a line: "Type Class::Member(", "Class::Class(", "T Class::sValue =".
    static const std::regex definition(R"(^[A-Za-z_][^(;=]*?\b(\w+)::~?\w+\s*[(\[={])");
    std::map<std::string, std::set<std::string>> headersOf;  // class -> headers declaring it
    ForEachSource(root, folders, [&](const std::string& name, const fs::path& file) {
        if (file.extension() != ".h") return;
        std::ifstream in(file);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, declaration)) headersOf[m[1].str()].insert(name);
    });
    std::vector<Definition> foreign;
    ForEachSource(root, folders, [&](const std::string& name, const fs::path& file) {
        if (file.extension() == ".h") return;
        std::ifstream in(file);
        std::string line;
        std::smatch m;
        std::set<std::string> reported;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, definition)) continue;
            const auto declared = headersOf.find(m[1].str());
            if (declared == headersOf.end() || reported.count(m[1].str())) continue;
            const bool own = std::any_of(declared->second.begin(), declared->second.end(),
                                         [&](const std::string& h) { return UnitOf(h) == UnitOf(name); });
            if (own) continue;
            reported.insert(m[1].str());
            foreign.push_back({name, m[1].str(), *declared->second.begin()});
        }
    });
    return foreign;
}

std::vector<std::string> OrderViolations(const std::vector<IncludeEdge>& edges)
{
    std::vector<std::string> out;
    for (const IncludeEdge& e : edges) {
        const std::string from = UnitOf(e.from), to = UnitOf(e.to);
        const std::string edge = e.from + " includes " + e.to + ": ";
        if (RankOf(from) < 0) {
            out.push_back(edge + from + " has no place in the order of units");
            continue;
        }
        if (from == to) continue;
        if (RankOf(to) < 0)
            out.push_back(edge + to + " has no place in the order of units");
        else if (RankOf(to) > RankOf(from) ||
                 (RankOf(to) == RankOf(from) && !IsPlatform(from) && !kSideEdges.count({from, to})))
            out.push_back(edge + from + " may not reach " + to + ", which sits at its level or above it");
        else if (from == "engine" && !kEngineReaches.count(to))
            out.push_back(edge + "the engine reaches the vector library alone");
        else if (to == "engine" && from != "plugin" && !kEngineTables.count(e.to))
            out.push_back(edge + "outside the effect only the engine's tables may be read");
    }
    return out;
}

std::vector<std::string> PlatformCycles(const std::vector<IncludeEdge>& edges)
{
    std::map<std::string, std::set<std::string>> graph;
    for (const IncludeEdge& e : edges) {
        const std::string from = UnitOf(e.from), to = UnitOf(e.to);
        if (from != to && IsPlatform(from) && IsPlatform(to)) graph[from].insert(to);
    }
    // Tarjan's strongly connected components: a component of more than one unit is a cycle.
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::string> cycles;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        for (const std::string& w : graph[v]) {
            if (!index.count(w)) {
                visit(w);
                low[v] = std::min(low[v], low[w]);
            } else if (onStack.count(w)) {
                low[v] = std::min(low[v], index[w]);
            }
        }
        if (low[v] != index[v]) return;
        std::vector<std::string> component;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            component.push_back(w);
        } while (w != v);
        if (component.size() < 2) return;
        std::sort(component.begin(), component.end());
        std::string text;
        for (const std::string& u : component) text += (text.empty() ? "" : " <-> ") + u;
        cycles.push_back(text);
    };
    std::vector<std::string> units;
    for (const auto& [unit, to] : graph) units.push_back(unit);
    for (const std::string& unit : units)
        if (!index.count(unit)) visit(unit);
    return cycles;
}
