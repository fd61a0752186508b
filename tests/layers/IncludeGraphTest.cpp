// The sources keep their include graph pointing one way: hosts, then the editor and the effect, then the
// controls, then the platform, with the engine on the vector library alone; no unit defines what another
// declares; the platform's units form no cycle. The rules themselves are checked on small made-up graphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/layers/IncludeGraph.h"

namespace {

// Both scans of the real sources walk these top folders. A name that is no directory is skipped
// without an error, so a misspelt entry quietly drops its files from the checks. "tests" has no
// rank, so adding it here would report each of its includes of a repository file.
const std::vector<std::string> kFolders = {"engine", "plugin", "editor", "controls", "platform", "hosts", "tools"};

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) text += "  " + l + "\n";
    return text;
}

}  // namespace

TEST(IncludeGraph, TheSourcesHaveNoBackEdgeAndNoPlatformCycle)
{
    const auto edges = ScanIncludes(KORDEL_SOURCE_DIR, kFolders);
    // A wrong root yields no edges, and both checks below would then pass on an empty list.
    ASSERT_GT(edges.size(), 100u) << "the scan found almost no includes under " KORDEL_SOURCE_DIR;
    const auto violations = OrderViolations(edges);
    EXPECT_TRUE(violations.empty()) << Lines(violations);
    // The order rules let platform units include one another in either direction, so a loop among
    // them shows up only here.
    const auto cycles = PlatformCycles(edges);
    EXPECT_TRUE(cycles.empty()) << Lines(cycles);
}

TEST(IncludeGraph, NoUnitDefinesMembersOfAClassAnotherUnitDeclares)
{
    std::vector<std::string> lines;
    // The scan reports a class once per source file, and not at all when some header of the file's
    // own unit declares the same name.
    for (const Definition& d : ScanForeignDefinitions(KORDEL_SOURCE_DIR, kFolders))
        lines.push_back(d.file + " defines members of " + d.className + ", declared in " + d.declaredIn);
    EXPECT_TRUE(lines.empty()) << Lines(lines);
}

TEST(IncludeGraph, AMemberDefinedOutsideItsClasssUnitIsFound)
{
    const std::filesystem::path root = std::filesystem::path(KORDEL_BINARY_DIR) / "tests" / "include_graph_tree";
    // A failed ASSERT_EQ below returns before the last remove_all, so an earlier run may have left
    // its tree here.
    std::filesystem::remove_all(root);
    const auto write = [&](const std::string& name, const std::string& text) {
        std::filesystem::create_directories((root / name).parent_path());
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the scan reads it.
        std::ofstream(root / name) << text;
    };
    // The forward declaration of TEditor ends in a semicolon and so doesn't count as declaring it;
    // the definition of TEditor::sCount below then has no header to be foreign to.
    write("controls/TBase.h", "class TBase : public TView {\npublic:\n    static void Proc();\n};\nclass TEditor;\n");
    write("controls/TBase.cpp", "void TBase::Other() {}\n");
    write("editor/CView.h", "class CView {\n};\n");
    // Only TBase::Proc should be found: CView is declared in its own unit, and the indented call
    // to TBase::Other doesn't start its line.
    write("editor/CView.cpp", "void CView::Draw() {}\nvoid TBase::Proc()\n{\n    TBase::Other();\n}\n"
                              "int TEditor::sCount = 0;\n");
    const auto found = ScanForeignDefinitions(root.string(), {"controls", "editor"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "editor/CView.cpp");
    EXPECT_EQ(found[0].className, "TBase");
    EXPECT_EQ(found[0].declaredIn, "controls/TBase.h");
    std::filesystem::remove_all(root);
}

TEST(IncludeGraph, TheRulesFlagTheEdgesThatPointBack)
{
    struct Case {
        IncludeEdge edge;
        bool flagged;
    };
    // Ranks decide most cases: controls (1) may not reach editor (2), and editor and plugin tie at
    // 2 with no side edge. The engine's include of platform/au passes on rank (1 over 0) but fails
    // its own list, which holds platform/vdsp alone.
    const Case cases[] = {
        {{"hosts/jack/Live.cpp", "hosts/lv2/KordelLv2.h"}, true},       // one adapter on another
        {{"hosts/lv2/ui/KordelUiProxy.cpp", "engine/CKordelEngine.h"}, true},  // the engine's state
        {{"controls/TKnobControl.cpp", "editor/CAUCarbonViewNib.h"}, true},
        {{"platform/views/Views.h", "controls/TView.h"}, true},
        {{"engine/CKordelEngine.h", "platform/au/AudioUnitTypes.h"}, true},
        {{"editor/CKordelView.cpp", "plugin/CKordel.h"}, true},         // side by side, not below
        {{"plugin/CKordel.h", "hosts/common/HostedEffect.h"}, true},
        {{"newfolder/A.cpp", "platform/core/CoreObjects.h"}, true},     // a unit with no place
        {{"engine/CKordelEngine.h", "platform/vdsp/VectorLibrary.h"}, false},
        {{"editor/CKordelView.cpp", "engine/KordelIdentifiers.h"}, false},
        {{"hosts/jack/Live.cpp", "hosts/editor/EditorWindow.h"}, false},
        {{"hosts/cli/main.cpp", "hosts/jack/Live.h"}, false},
        {{"plugin/CKordel.h", "engine/KordelEngine.h"}, false},
        {{"hosts/lv2/KordelLv2Plugin.cpp", "hosts/common/HostedEffect.h"}, false},
        {{"platform/views/Views.cpp", "platform/draw/DrawInternal.h"}, false},
    };
    // Each edge is judged alone and adds at most one line, so the count is exactly 1 or 0.
    for (const Case& c : cases)
        EXPECT_EQ(OrderViolations({c.edge}).size(), c.flagged ? 1u : 0u) << c.edge.from << " -> " << c.edge.to;
}

TEST(IncludeGraph, ACycleAmongPlatformUnitsIsNamedOnce)
{
    // The loops are between units, not files: draw includes TextInternal.h while TextLayout.h
    // includes Draw.h. The edge to platform/core has no way back and must not join a cycle.
    const std::vector<IncludeEdge> edges = {
        {"platform/draw/Draw.cpp", "platform/text/TextInternal.h"},
        {"platform/text/TextLayout.h", "platform/draw/Draw.h"},
        {"platform/views/HIToolbox.h", "platform/layout/Nib.h"},
        {"platform/layout/Nib.h", "platform/views/Windows.h"},
        {"platform/layout/Nib.h", "platform/core/Bundle.h"},
    };
    const auto cycles = PlatformCycles(edges);
    ASSERT_EQ(cycles.size(), 2u);
    // Units are sorted within a cycle's text, so the string is fixed; the search leaves the order
    // of the cycles open.
    EXPECT_NE(std::find(cycles.begin(), cycles.end(), "platform/draw <-> platform/text"), cycles.end());
    EXPECT_NE(std::find(cycles.begin(), cycles.end(), "platform/layout <-> platform/views"), cycles.end());
    // With one edge of each loop left out, text to draw and layout to views have no return path.
    EXPECT_TRUE(PlatformCycles({edges[1], edges[3], edges[4]}).empty());
}
