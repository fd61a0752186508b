// kordel editor end to end: the effect and its editor loaded from the bundle folder through the component
// manager, the control list, a replayed script and its JSON, snapshots of both window kinds, and mistakes.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <set>

#include "engine/CKordelParameters.h"
#include "hosts/editor/EditorHost.h"
#include "tests/support/TempConfigHome.h"

namespace {

class EditorHostTest : public ::testing::Test {
protected:
    int Run(const std::vector<std::string>& args)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = KordelEditorMain(args);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return status;
    }
    std::string Script(const std::string& text)
    {
        const std::string path = home.Path() + "/script.txt";
        std::ofstream(path) << text;
        return path;
    }
    // Width and height from a PNG file's header.
    static std::pair<int, int> PngSize(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        unsigned char header[24] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        if (!in || header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return {0, 0};
        auto word = [&](int at) { return (header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) | header[at + 3]; };
        return {word(16), word(20)};
    }

    TempConfigHome home;
    std::string out, err;
};

nlohmann::json FindControl(const nlohmann::json& controls, const std::string& signature, int number)
{
    for (const auto& c : controls["controls"])
        if (c["id"][0] == signature && c["id"][1] == number) return c;
    return nullptr;
}

}  // namespace

TEST_F(EditorHostTest, ListsEveryControlWithItsParameterAndWindowBounds)
{
    ASSERT_EQ(Run({"--list-controls"}), 0) << err;
    const auto list = nlohmann::json::parse(out);
    std::set<int> bound;
    for (const auto& c : list["controls"])
        if (!c["parameter"].is_null()) bound.insert(c["parameter"].get<int>());
    for (int p = 0; p < 32; ++p) {
        if (kKordelParameters[p].flags & kKordelParFlagWritable) {
            EXPECT_TRUE(bound.count(p)) << p;
        }
    }
    const auto sync = FindControl(list, "SYNC", 0);
    ASSERT_FALSE(sync.is_null());
    EXPECT_EQ(sync["bounds"], nlohmann::json({188, 218, 76, 28}));
    EXPECT_EQ(sync["visible"], true);
    EXPECT_EQ(sync["parameter"], nullptr);
    const auto pad = FindControl(list, "XYpn", 0);
    EXPECT_EQ(pad["kind"], "vemo:xypn");
    EXPECT_EQ(pad["class"], "org.kordel.Kordel.xy");
    // The hidden source pages are listed too.
    const auto centreGain = FindControl(list, "AUid", 5);
    EXPECT_EQ(centreGain["visible"], false);
    EXPECT_EQ(centreGain["parameter"], 5);
}

TEST_F(EditorHostTest, ScriptDrivesTheEditorAndPrintsTheState)
{
    const std::string script = Script(
        "# comments and blank lines are skipped\n"
        "\n"
        "drag 61 146 61 136 10\n"
        "context-click 151 146\n"
        "click 360 442\n"
        "set-param 0 7.5\n"
        "click 588 296\n"
        "wait 10\n");
    const std::string png = home.Path() + "/after.png";
    ASSERT_EQ(Run({"--no-compositing", "--script", script, "--snapshot", png}), 0) << err;
    const auto state = nlohmann::json::parse(out);
    EXPECT_NEAR(state["params"]["23"].get<double>(), 0.25 * std::pow(16.0, 0.7), 0.02);
    EXPECT_EQ(state["params"]["27"], 1.0);
    EXPECT_EQ(state["params"]["0"], 7.5);
    EXPECT_EQ(state["property_100000"], 24);
    EXPECT_EQ(state["params"].size(), 32u);
    EXPECT_EQ(PngSize(png), std::make_pair(760, 520));
}

TEST_F(EditorHostTest, SnapshotsOfBothWindowKinds)
{
    for (const char* kind : {"--compositing", "--no-compositing"}) {
        const std::string png = home.Path() + "/" + (kind + 2) + ".png";
        ASSERT_EQ(Run({kind, "--snapshot", png}), 0) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(PngSize(png), std::make_pair(760, 520)) << kind;
    }
}

TEST_F(EditorHostTest, MistakesFailWithOneLine)
{
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--bogus"}, 2, "unknown option --bogus"},
        {{"--snapshot"}, 2, "--snapshot needs a file name"},
        {{"--script", "/nonexistent/script"}, 1, "cannot read the script"},
        {{"--script", "SCRIPT:jump 1 2\n"}, 2, ":1: unknown command \"jump\""},
        {{"--script", "SCRIPT:click 1\n"}, 2, ":1: needs X Y"},
        {{"--script", "SCRIPT:wait 10\ndrag 1 2 3 4 5 hyper\n"}, 2, ":2: unknown modifier \"hyper\""},
        {{"--script", "SCRIPT:set-param 32 1\n"}, 2, "needs a parameter ID from 0 to 31"},
        {{"--script", "SCRIPT:key f13\n"}, 2, "unknown key \"f13\""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        for (auto& a : args)
            if (a.rfind("SCRIPT:", 0) == 0) a = Script(a.substr(7));
        EXPECT_EQ(Run(args), c.status) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}
