// The `kordel` command line end to end, as a user runs it: parameters, rendering, MIDI learn across two runs.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/cli/CommandLineSupport.h"
#include "tests/support/BrokenLayoutBundle.h"

using namespace cli_test;

TEST_F(CommandLine, ParamsListsTheTableAsTextAndJson)
{
    Result text = Kordel({"params"}, dir);
    ASSERT_EQ(text.status, 0) << text.err;
    std::map<std::string, std::string> rows;  // by name, the rest of the line
    // The name starts at column 4 and runs to the first double space, so a name with single spaces
    // such as "Playback Speed" stays whole. The other columns start at 23; shorter lines are
    // skipped.
    std::istringstream lines(text.out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 23) rows[line.substr(4, line.find("  ", 4) - 4)] = line.substr(23);
    // The count is checked before the lookups below, because operator[] on the map adds an empty
    // row for a name it does not find.
    ASSERT_EQ(rows.size(), 33u) << text.out;  // the header and 32 entries
    struct Row {
        const char* name;
        std::vector<const char*> says;
    } const expected[] = {
        {"Playback Speed", {"×", "0.25×", "4.00×", "1.00×", "read-write", "Speed of the read head"}},
        {"Gain", {"dB", "0.0 dB", "Output gain"}},
        {"Tempo", {"BPM", "120.0 BPM"}},
        {"Loop length", {"beats", "4 beats"}},
        {"Sync", {"To Tempo", "0 No Sync, 1 To Tempo, 2 To Speed"}},
        {"Min Freq Left", {"Hz", "22.05 kHz"}},
        {"LAST", {"end of the parameter table", "cannot be set"}},
    };
    // A missing name yields an empty row, so the failure message shows the name with nothing after
    // it.
    for (const Row& row : expected)
        for (const char* says : row.says)
            EXPECT_NE(rows[row.name].find(says), std::string::npos) << row.name << ": " << rows[row.name];
    EXPECT_EQ(rows["Playback Speed"].find("Hz"), std::string::npos) << "a speed is no frequency";
    EXPECT_EQ(text.out.find("0x"), std::string::npos) << "flags are words";

    Result json = Kordel({"params", "--json"}, dir);
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json table = nlohmann::json::parse(json.out);
    ASSERT_EQ(table.size(), 32u);
    // An entry's place in the array is its parameter id: Playback Speed is 23 here and in the
    // Markdown table, and with 32 entries the end marker is 31.
    EXPECT_EQ(table[23]["name"], "Playback Speed");
    EXPECT_EQ(table[28]["values"], nlohmann::json({"No Sync", "To Tempo", "To Speed"}));
    EXPECT_EQ(table[23]["unit_text"], "×");
    // The number and the words must agree: this single bit stands for "has name string". The
    // marker has neither "readable" nor "writable", which goes with settable being false.
    EXPECT_EQ(table[31]["flags"], 0x08000000u);
    EXPECT_EQ(table[31]["flag_names"], nlohmann::json({"has name string"}));
    EXPECT_EQ(table[31]["settable"], false);
    EXPECT_EQ(table[31]["end_of_table"], true);
    EXPECT_EQ(table[0]["flag_names"], nlohmann::json({"readable", "writable", "has name string"}));
    // Scripts can look up each of these keys without testing for it first, so an entry must carry
    // them all, whatever their values.
    for (const char* key : {"id", "name", "unit", "unit_text", "min", "max", "default", "flags", "flag_names",
                            "settable", "end_of_table", "values", "description"})
        EXPECT_TRUE(table[0].contains(key)) << key;
    EXPECT_FALSE(table[0]["description"].get<std::string>().empty());
}

// The parameter reference in docs/ is what the table says today.
TEST_F(CommandLine, TheParameterReferenceMatchesTheTable)
{
    const Result r = Kordel({"params", "--markdown"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // A file that cannot be opened reads as an empty string, which then fails the comparison
    // below.
    std::ifstream file(std::string(KORDEL_SOURCE_DIR) + "/docs/parameters.md");
    const std::string written((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(written, r.out) << "docs/parameters.md is out of date: build/bin/kordel params --markdown > docs/parameters.md";
    // These are looked for in the program's output as well, so writing the document anew from a
    // wrong table is not enough to pass.
    for (const char* says : {"| 23 | Playback Speed | `playback_speed` | 0.25 to 4 | 0.25× to 4.00× | 1 (1.00×) |",
                             "0 \"No Sync\", 1 \"To Tempo\", 2 \"To Speed\"", "\"LAST\": the end marker"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says;
}

// Each mistake gives one line that says what failed and why, a non-zero exit, and no output file.
TEST_F(CommandLine, MistakesGiveOneLineWithTheReason)
{
    WriteWav(Path("in.wav"), Sine(440, 4410), Sine(440, 4410));
    std::ofstream(Path("notes.txt")) << "not audio";
    std::filesystem::create_directory(Path("folder"));
    struct Case {
        std::vector<std::string> args;
        // 2 is for arguments that cannot be accepted as they stand, 1 for a file or folder that
        // fails when used. The folder as OUT shows both: without --format it has no extension (2);
        // with --format wav it gets past that check and turns out to be a directory (1).
        int status;
        // A part of the message, searched for anywhere in standard error, so the wording around it
        // may change.
        std::string says;
    } const cases[] = {
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"render", Path("missing.wav"), Path("out.wav")}, 1, Path("missing.wav") + ": No such file or directory"},
        {{"render", Path("folder"), Path("out.wav")}, 1, Path("folder") + ": is a directory"},
        {{"render", Path("notes.txt"), Path("out.wav")}, 1, Path("notes.txt") + ": not a sound file libsndfile reads"},
        {{"render", Path("in.wav"), Path("folder")}, 2, Path("folder") + ": no extension"},
        {{"render", Path("in.wav"), Path("folder"), "--format", "wav"}, 1, Path("folder") + ": is a directory"},
        {{"render", Path("in.wav"), Path("nowhere/out.wav")}, 1,
         Path("nowhere/out.wav") + ": cannot create a file in " + Path("nowhere") + ": No such file or directory"},
        {{"render", Path("in.wav"), Path("out.xyz")}, 2, ".xyz is not a format kordel writes (wav, "},
        {{"render", Path("in.wav"), Path("out.mp3"), "--format", "flac"}, 2, "names a mp3 file, not flac"},
        {{"render", Path("in.wav"), Path("out.wav"), "--format", "m4a"}, 2, "--format m4a is not a format kordel writes"},
        {{"render", Path("in.wav"), "-"}, 2, "- (standard output) needs --format, one of au, raw, flac, ogg, opus, mp3"},
        {{"render", Path("in.wav"), "-", "--format", "wav"}, 2, "wav cannot be written to standard output"},
        {{"render", Path("in.wav"), "-", "--format", "au", "--report", "json"}, 2, "--report prints on standard output"},
        {{"render", Path("in.wav"), Path("out.flac"), "--bits", "32"}, 2, "--bits 32 is not a depth flac stores (16 or 24)"},
        {{"render", Path("in.wav"), Path("out.ogg"), "--bits", "16"}, 2, "--bits does not apply to ogg, a lossy format"},
        {{"render", Path("in.wav"), Path("out.wav"), "--bits", "8"}, 2, "--bits takes 16, 24, 32 or float, not 8"},
        {{"render", Path("in.wav"), Path("out.opus")}, 2, "libsndfile cannot write opus at 44100 Hz"},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "Wobble=1"}, 2, "no parameter \"Wobble\""},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "Shift=13"}, 2, "Shift takes -12 to 12, not 13"},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "Sync=Sometimes"}, 2, "\"To Tempo\""},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "Sync=1.5"}, 2, "Sync takes whole numbers"},
        {{"render", Path("in.wav"), Path("out.wav"), "--set", "LAST=1"}, 2, "marks the end of the parameter table"},
        {{"render", Path("in.wav"), Path("out.wav"), "--block", "0"}, 2, "--block needs a whole number"},
        {{"render", Path("in.wav"), Path("out.wav"), "--engine", "turbo"}, 2, "--engine takes classic or hq, not \"turbo\""},
        {{"render", Path("in.wav"), Path("out.wav"), "--bogus"}, 2, "unknown option --bogus"},
        {{"render", Path("in.wav")}, 2, "needs IN and OUT"},
        {{"params", "--bogus"}, 2, "params: unknown option --bogus"},
        {{"demo", "--out", Path("notes.txt")}, 1, "cannot create the folder " + Path("notes.txt") + ": Not a directory"},
        {{"demo", "--out", Path("nowhere/deeper")}, 1, "No such file or directory"},
    };
    for (const Case& c : cases) {
        const Result r = Kordel(c.args, dir);
        // A label for failures: the command and its last argument, which in many cases is the one
        // at fault.
        const std::string line = c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : "");
        EXPECT_EQ(r.status, c.status) << line << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << ": " << r.err;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("kordel: ", 0), 0u) << r.err;
        // "No Error" is libsndfile's text when it has no error set; in a message it would mean
        // that the real reason was lost.
        EXPECT_EQ(r.err.find("No Error"), std::string::npos) << r.err;
        // Every case looks for the same file, and none of them may create it, so one left by an
        // earlier case would also fail the later ones.
        EXPECT_FALSE(std::filesystem::exists(Path("out.wav"))) << "nothing is rendered after a mistake";
    }
    EXPECT_EQ(Kordel({"--help"}, dir).status, 0);
    // KORDEL_VERSION is a string literal that the compiler joins with its neighbours, so the whole
    // output is compared, line end included.
    EXPECT_EQ(Kordel({"--version"}, dir).out, "kordel " KORDEL_VERSION "\n");
}

// render, params and demo load no GUI, X11 or JACK library (the dynamic loader lists what it starts).
TEST_F(CommandLine, RenderParamsAndDemoLoadNoGuiOrJack)
{
    WriteWav(Path("in.wav"), Sine(440, 4410), Sine(440, 4410));
    const std::vector<std::vector<std::string>> commands = {
        {"params"}, {"render", Path("in.wav"), Path("out.wav")}, {"demo", "--out", Path("demo")}};
    for (const auto& args : commands) {
        // The variable is set in the child before execv, so the loader of the new program sees it
        // and this process does not. Its listing goes to standard error, which Kordel() captures.
        const Result r = Kordel(args, dir, [] { setenv("LD_DEBUG", "files", 1); });
        ASSERT_EQ(r.status, 0) << args[0];
        // Without this check a loader that printed no list would let the loop below pass with
        // nothing examined.
        ASSERT_NE(r.err.find("calling init"), std::string::npos) << "the loader's list";
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("calling init") == std::string::npos) continue;
            // Parts of names, matched anywhere in the line, so a version suffix such as
            // libcairo.so.2 makes no difference.
            for (const char* library : {"libcairo", "libpango", "libX11", "libxcb", "libjack", "kordel_editor", "libkordelui"})
                EXPECT_EQ(line.find(library), std::string::npos) << args[0] << " loads " << line;
        }
    }
}

// Every command answers --help with its usage on standard output and exit 0, including the commands that
// run programs of their own.
TEST_F(CommandLine, EveryCommandAnswersHelp)
{
    for (const char* command : {"render", "params", "demo", "editor", "live", "gallery"}) {
        const Result r = Kordel({command, "--help"}, dir);
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_EQ(r.out.rfind(std::string("usage: kordel ") + command, 0), 0u) << command << ": " << r.out;
        EXPECT_EQ(r.err, "") << command;
    }
    const Result all = Kordel({"--help"}, dir);
    // The two spaces before and the one after look for the name as an entry in the command list,
    // not as a word inside a sentence.
    for (const char* command : {"render", "params", "demo", "editor", "live", "gallery"})
        EXPECT_NE(all.out.find(std::string("  ") + command + " "), std::string::npos) << command;
}

// A broken layout in the bundle: the editor says which file and line, not only the layout reader's status.
TEST_F(CommandLine, TheEditorNamesTheFileAndLineOfABrokenLayout)
{
    // The layout is broken in a copy under the test's own folder, so the built bundle stays whole
    // for other tests.
    const kordel_test::BrokenLayoutBundle broken = kordel_test::CopyBundleBreakingItsLayout(
        std::filesystem::path(KORDEL_BINARY_DIR) / "kordel.lv2", std::filesystem::path(dir) / "bundles/kordel.lv2");
    // The rest of the test expects this line number in the message, so it stops here if the helper
    // found no width to remove.
    ASSERT_GT(broken.line, 0) << "the layout's first <window> has a width to take away";

    // The search path is the folder that holds the bundle, here "bundles", not kordel.lv2 itself.
    const std::string path = broken.bundle.parent_path().string();
    const Result r = Kordel({"editor", "--list-controls"}, dir, [&] { setenv("KORDEL_BUNDLE_PATH", path.c_str(), 1); });
    EXPECT_EQ(r.status, 1) << r.err;
    // The message must give path, line and reason in the form file:line: reason, with the line the
    // helper changed.
    EXPECT_NE(r.err.find(broken.layout.string() + ":" + std::to_string(broken.line) +
                         ": a <window> needs width and height"),
              std::string::npos)
        << r.err;
}

TEST_F(CommandLine, RenderShiftsAFifthUpAndKeepsPitchAtDoubleSpeed)
{
    // Two seconds, so that the measurements below can start one second in, well past the start of
    // the output, and still have 8192 frames to read.
    const size_t frames = 44100 * 2;
    WriteWav(Path("sine.wav"), Sine(440, frames), Sine(440, frames));
    // The name is given in lower case here, while the report below uses the table's spelling,
    // "Shift": names on the command line match without regard to case.
    Result r = Kordel({"render", Path("sine.wav"), Path("fifth.wav"), "--set", "shift=7", "--report", "json"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["frames"], frames);
    EXPECT_EQ(report["params"]["Shift"], nlohmann::json({{"id", 0}, {"value", 7.0}}));
    EXPECT_EQ(report["params"]["Tempo"]["value"], 120.0);
    EXPECT_FALSE(report["params"].contains("LAST"));
    const std::vector<float> fifth = ReadLeft(Path("fifth.wav"));
    ASSERT_EQ(fifth.size(), frames);
    // Seven semitones up from 440 Hz is 440 × 2^(7/12), about 659.26 Hz. Neighbouring DFT bins for
    // 8192 frames lie 5.4 Hz apart, so the 0.5 Hz tolerance relies on the refinement in
    // PeakFrequency.
    EXPECT_NEAR(PeakFrequency(fifth, 44100, 8192, 44100), 440 * std::pow(2.0, 7 / 12.0), 0.5);

    r = Kordel({"render", Path("sine.wav"), Path("fast.wav"), "--set", "Playback Speed=2", "--set", "Sync=No Sync"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Plain resampling at double speed would move the tone to 880 Hz. That lies inside the range
    // PeakFrequency scans, so it would be found and fail here.
    EXPECT_NEAR(PeakFrequency(ReadLeft(Path("fast.wav")), 44100, 8192, 44100), 440, 0.5);
}

TEST_F(CommandLine, CompensateLinesAnImpulseUpWithTheInput)
{
    // 8192 frames leave room for the delayed peak: 3000 + 2048 = 5048, still inside the file
    // without --compensate.
    std::vector<float> impulse(8192, 0.0f);
    impulse[3000] = 1.0f;
    WriteWav(Path("impulse.wav"), impulse, impulse);
    for (bool compensate : {false, true}) {
        std::vector<std::string> args = {"render", Path("impulse.wav"), Path("out.wav")};
        if (compensate) args.push_back("--compensate");
        ASSERT_EQ(Kordel(args, dir).status, 0);
        const std::vector<float> out = ReadLeft(Path("out.wav"));
        // The output keeps the input's length in both runs; compensation must not shorten it by
        // the frames it moves.
        ASSERT_EQ(out.size(), impulse.size());
        // Compared by magnitude, since the strongest sample may be negative.
        const size_t peak = size_t(std::max_element(out.begin(), out.end(), [](float a, float b) {
                                       return std::fabs(a) < std::fabs(b);
                                   }) - out.begin());
        // The read head trails the write head by half a sample, so the peak sits on either side of it.
        const size_t expected = compensate ? 3000 : 3000 + 2048;
        // Accepts 5048 or 5049 without compensation, and 3000 or 3001 with it.
        EXPECT_TRUE(peak == expected || peak == expected + 1) << peak;
    }
}

TEST_F(CommandLine, MonoInputFeedsBothChannelsAndHostTempoIsPublished)
{
    // Written through libsndfile directly because WriteWav makes stereo files.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path("mono.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const std::vector<float> x = Sine(330, 9600, 0.5, 48000);
    sf_writef_float(f, x.data(), sf_count_t(x.size()));
    sf_close(f);
    const Result r = Kordel({"render", Path("mono.wav"), Path("out.flac"), "--host-tempo", "100", "--report", "json"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json report = nlohmann::json::parse(r.out);
    // The rate comes from the input file: no option on the command line gives 48000.
    EXPECT_EQ(report["sample_rate"], 48000.0);
    // The table's default is 120, so 100 can only have come from --host-tempo.
    EXPECT_EQ(report["params"]["Tempo"]["value"], 100.0) << "Sync 1 follows the host";
    int channels = 0;
    // ReadLeft divides by the channel count, so 9600 is the number of frames and matches the mono
    // input.
    EXPECT_EQ(ReadLeft(Path("out.flac"), &channels).size(), 9600u);
    EXPECT_EQ(channels, 2);
}

// Learn through the property, bind with a controller, close; a second run with the same preferences folder drives
// the parameter with the same controller.
TEST_F(CommandLine, MidiLearnPersistsFromOneRunToTheNext)
{
    WriteWav(Path("quiet.wav"), std::vector<float>(44100, 0.0f), std::vector<float>(44100, 0.0f));
    // A control change (0xB0, channel 1) of controller 7 to value 100, at the very start of the
    // file.
    WriteMidi(Path("bind.mid"), {{0, {0xB0, 7, 100}}});
    // Property 100000 with value 3 makes parameter 3, Gain, wait for a controller; the first one
    // to arrive, from bind.mid, is bound to it.
    Result first = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--property", "100000=3", "--midi",
                           Path("bind.mid"), "--report", "json"},
                          dir);
    ASSERT_EQ(first.status, 0) << first.err;
    nlohmann::json report = nlohmann::json::parse(first.out);
    // An array with one object in it: nlohmann reads the inner list of name and value pairs as an
    // object.
    const nlohmann::json bound = {{{"controller", 7}, {"parameter", "Gain"}, {"id", 3}, {"relative", false}}};
    EXPECT_EQ(report["midi_learn"]["bound"], bound) << "only bound controllers; 100 is outside 40..87: absolute";
    EXPECT_TRUE(report["midi_learn"]["waiting"].is_null());
    // An absolute controller maps 0..127 onto Gain's 0..5, so 100 gives about 3.937. That is not
    // exact in binary, hence the float comparison; 127 in the second run gives exactly 5.
    EXPECT_FLOAT_EQ(report["params"]["Gain"]["value"].get<float>(), 5.0f * 100 / 127);

    // Sent on channel 4 (0xB3) although learnt on channel 1, so the binding must not depend on the
    // channel. At 120 BPM 480 ticks are half a second, which falls inside the one-second file, and
    // the later value is the one reported.
    WriteMidi(Path("drive.mid"), {{0, {0xB3, 7, 0}}, {480, {0xB3, 7, 127}}});
    // No --property this time: the binding can come only from the preferences folder that the
    // first run wrote to and this child inherits.
    Result second = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--midi", Path("drive.mid"), "--report", "json"}, dir);
    ASSERT_EQ(second.status, 0) << second.err;
    report = nlohmann::json::parse(second.out);
    EXPECT_EQ(report["params"]["Gain"]["value"], 5.0) << "the stored binding drives Gain, absolute";
    EXPECT_EQ(report["midi_learn"]["bound"], bound);

    // With no MIDI file nothing can complete the learn, so Gain is still waiting when the report
    // is made.
    Result waiting = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--property", "100000=3", "--report", "json"}, dir);
    report = nlohmann::json::parse(waiting.out);
    EXPECT_EQ(report["midi_learn"]["waiting"], nlohmann::json({{"parameter", "Gain"}, {"id", 3}}));
}

TEST_F(CommandLine, AFailedLearnSaveIsReported)
{
    WriteWav(Path("quiet.wav"), std::vector<float>(4410, 0.0f), std::vector<float>(4410, 0.0f));
    WriteMidi(Path("bind.mid"), {{0, {0xB0, 7, 100}}});
    const std::string prefs = config.PreferencesFile("org.kordel.Kordel");
    std::filesystem::create_directories(prefs);  // a folder where the file should be: nothing can be saved
    Result r = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--property", "100000=3", "--midi", Path("bind.mid"),
                       "--report", "json"},
                      dir);
    // A failed save does not fail the render: the exit status is 0 and the report alone carries
    // the news.
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["midi_learn"]["saved"], false);
    // The error must name the path, so that the user can see which file could not be written.
    EXPECT_NE(report["midi_learn"]["save_error"].get<std::string>().find(prefs), std::string::npos) << r.out;
    EXPECT_TRUE(report["midi_learn"]["bound"].empty()) << "the report shows what the next run will load";

    // remove takes away an empty folder as well as a file. The same command then succeeds, which
    // shows that the folder was what stopped the save.
    std::filesystem::remove(prefs);
    r = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--property", "100000=3", "--midi", Path("bind.mid"),
                "--report", "json"},
               dir);
    report = nlohmann::json::parse(r.out);
    EXPECT_EQ(report["midi_learn"]["saved"], true);
    // An ASSERT, because the next line reads element 0.
    ASSERT_EQ(report["midi_learn"]["bound"].size(), 1u) << r.out;
    EXPECT_EQ(report["midi_learn"]["bound"][0]["controller"], 7);
}

TEST_F(CommandLine, ABrokenMidiFileNamesItselfAndTheOffset)
{
    WriteWav(Path("quiet.wav"), std::vector<float>(4410, 0.0f), std::vector<float>(4410, 0.0f));
    std::ofstream(Path("bad.mid"), std::ios::binary) << "MThd\0\0\0\6";
    const Result r = Kordel({"render", Path("quiet.wav"), Path("out.wav"), "--midi", Path("bad.mid")}, dir);
    EXPECT_NE(r.status, 0);
    // The message must name the MIDI file, since the command also takes an audio file that could
    // be at fault.
    EXPECT_NE(r.err.find("bad.mid"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("byte"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Path("out.wav")));
}

TEST_F(CommandLine, TheSameRenderGivesTheSameSamplesInEveryProcess)
{
    // A sweep over noise, shifted with the separation on: every stage of the frame and both transforms work.
    const size_t frames = 44100 * 3;
    std::vector<float> left(frames), right(frames);
    uint32_t seed = 12345;
    for (size_t i = 0; i < frames; ++i) {
        // A linear congruential generator. Unsigned arithmetic wraps modulo 2^32 by definition, so
        // the fixed seed gives the same noise on each run of the test.
        seed = seed * 1664525u + 1013904223u;
        const double t = double(i) / 44100;
        // The upper 24 bits fit a float exactly; divided by 2^24 they give 0 up to but not
        // including 1, and the result is centred on zero.
        const float noise = float(seed >> 8) / float(1u << 24) - 0.5f;
        // The phase (200 + 400t)t has the derivative 200 + 800t, so the tone rises from 200 Hz to
        // 2600 Hz over the three seconds. The peak is about 0.45, below full scale.
        left[i] = float(0.4 * std::sin(2 * M_PI * (200 + 400 * t) * t)) + 0.1f * noise;
        // The same noise goes into both channels while the tones differ, so the input has a part
        // that is common to left and right and parts that are not.
        right[i] = float(0.3 * std::sin(2 * M_PI * 330 * t)) + 0.1f * noise;
    }
    WriteWav(Path("mix.wav"), left, right);
    std::vector<float> first;
    // Each call of Kordel() forks and starts the program afresh, so anything that varies from
    // process to process, such as memory addresses, has a chance to show in the samples.
    for (int run = 0; run < 3; ++run) {
        const std::string out = Path("run" + std::to_string(run) + ".wav");
        const Result r = Kordel({"render", Path("mix.wav"), out, "--set", "Shift=7", "--set", "Center Separation=1",
                                 "--set", "Shift Center=-5"},
                                dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<float> samples = ReadSamples(out);
        // The size is checked before the comparison, so that first[i] stays in range; ReadSamples
        // gives both channels interleaved, hence twice the frames.
        ASSERT_EQ(samples.size(), 2 * frames);
        if (run == 0) {
            first = samples;
            continue;
        }
        // Counted rather than stopped at the first, so that a failure tells one stray sample from
        // a wholly different render. memcmp compares the bits, so even a changed sign of zero
        // counts.
        size_t differing = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            differing += std::memcmp(&samples[i], &first[i], sizeof(float)) != 0;
        EXPECT_EQ(differing, 0u) << "run " << run << " differs from the first in " << differing << " samples";
    }
}
