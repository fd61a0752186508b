// Tests of kordel-demo-loop: the file it writes holds exactly the library's loop, and bad arguments fail clearly.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/demoloop/DemoLoop.h"

namespace {

// Runs the demo loop program through the shell in a temporary folder and checks its exit status,
// its error text and the file it writes. The expected samples come from calling the library in
// this process with the same options, so the program is tested as a faithful wrapper around it.
// Run is the one way in: it captures standard error in a log that is read back after the program
// ends.
class DemoLoopProgram : public testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/kordel-demo-loop-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        mFolder = folder;
    }
    // rmdir removes only an empty folder, so every file a test creates there must be unlinked here
    // first. Unlinking one that was never made fails harmlessly.
    void TearDown() override
    {
        unlink((mFolder + "/loop.wav").c_str());
        unlink((mFolder + "/stderr").c_str());
        rmdir(mFolder.c_str());
    }
    // Runs the program with `arguments`; returns its exit status and leaves its standard error in `errors`.
    int Run(const std::string& arguments, std::string& errors)
    {
        const std::string log = mFolder + "/stderr";
        // The shell splits `arguments` at spaces and truncates the log on each run, so no text is
        // left over from an earlier one.
        const int status =
            std::system((std::string(KORDEL_DEMO_LOOP_PROGRAM) + " " + arguments + " >/dev/null 2>" + log).c_str());
        errors.clear();
        if (FILE* f = std::fopen(log.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, f)) errors += line;
            std::fclose(f);
        }
        // std::system returns a wait status, not the exit code. -1 stands for an end without a
        // normal exit, which matches no expected status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string mFolder;
};

}  // namespace

TEST_F(DemoLoopProgram, WritesTheLoopAsStereoFloatWav)
{
    const std::string path = mFolder + "/loop.wav";
    std::string errors;
    ASSERT_EQ(0, Run(path + " --rate 22050 --bars 2 --tempo 100", errors)) << errors;
    // libsndfile wants the format field zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(SF_FORMAT_WAV | SF_FORMAT_FLOAT, info.format);
    EXPECT_EQ(2, info.channels);
    EXPECT_EQ(22050, info.samplerate);
    DemoLoopOptions options;
    options.sampleRate = 22050.0;
    options.bars = 2;
    options.tempoBpm = 100.0;
    const DemoLoop loop = KordelSynthesiseDemoLoop(options);
    // Fatal on a mismatch, because the buffer and the loop below are sized from the library's
    // frame count.
    ASSERT_EQ(sf_count_t(loop.left.size()), info.frames);
    std::vector<float> frames(2 * loop.left.size());
    EXPECT_EQ(info.frames, sf_readf_float(file, frames.data(), info.frames));
    sf_close(file);
    for (std::size_t i = 0; i < loop.left.size(); ++i) {
        // Float samples pass through a float WAV without rounding, so equality is exact. Channels
        // are interleaved: frame 3 holds left at 6 and right at 7.
        ASSERT_EQ(loop.left[i], frames[2 * i]) << i;
        ASSERT_EQ(loop.right[i], frames[2 * i + 1]) << i;
    }
}

TEST_F(DemoLoopProgram, BadArgumentsFailWithOneClearLine)
{
    // Status 2 marks an argument that is missing, malformed, out of range or unknown; 1 marks an
    // output file that cannot be created.
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    };
    const std::string out = mFolder + "/loop.wav";
    const Case cases[] = {
        {"", 2, "usage: kordel-demo-loop OUT.wav"},
        {out + " --rate", 2, "--rate needs a number"},
        {out + " --rate fast", 2, "--rate needs a number"},
        {out + " --rate 44100.5", 2, "--rate needs a whole number of hertz"},
        {out + " --bars 2.5", 2, "--bars needs a whole number"},
        {out + " --bars 0", 2, "0 bars is outside 1 to 64"},
        {out + " --tempo 20", 2, "tempo 20 BPM is outside 40 to 240"},
        {out + " --loud", 2, "unknown option --loud"},
        {mFolder + "/missing/loop.wav", 1, "cannot write " + mFolder + "/missing/loop.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string errors;
        EXPECT_EQ(c.status, Run(c.arguments, errors));
        EXPECT_NE(std::string::npos, errors.find(c.says)) << errors;
    }
}
