// `kordel live` on a private JACK server (dummy driver): a probe client plays a sine into it, sends MIDI,
// and reads the output back at the pitch of the tone (or of the note) and at the level that the same effect
// gives offline; SIGTERM then shuts it down cleanly, closing the
// effect so that the preferences are written.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hosts/lv2/BundleEffect.h"
#include "tests/hosts/jack/TestProcess.h"
#include "tests/support/TempConfigHome.h"

namespace {

constexpr float kAmplitude = 0.5f;
constexpr double kToneHz = 440.0;
constexpr size_t kRecordFrames = 44100 * 3 / 2;

// Plays the tone on both outputs, sends a note-on when asked, and records both inputs once armed.
struct Probe {
    jack_client_t* client = nullptr;
    jack_port_t* out[2] = {};
    jack_port_t* in[2] = {};
    jack_port_t* midi = nullptr;
    double phase = 0, rate = 44100;
    std::atomic<bool> armed{false};
    std::atomic<bool> sendNote{false};
    uint8_t note[3] = {0x90, 72, 100};
    std::vector<float> recorded[2] = {std::vector<float>(kRecordFrames), std::vector<float>(kRecordFrames)};
    std::atomic<size_t> frames{0};

    static int Process(jack_nframes_t n, void* arg)
    {
        auto* p = static_cast<Probe*>(arg);
        float* outs[2] = {static_cast<float*>(jack_port_get_buffer(p->out[0], n)),
                          static_cast<float*>(jack_port_get_buffer(p->out[1], n))};
        for (jack_nframes_t i = 0; i < n; ++i) {
            const float v = kAmplitude * float(std::sin(p->phase));
            outs[0][i] = outs[1][i] = v;
            p->phase = std::fmod(p->phase + 2 * M_PI * kToneHz / p->rate, 2 * M_PI);
        }
        void* midi = jack_port_get_buffer(p->midi, n);
        jack_midi_clear_buffer(midi);
        // Sent every period: a connection made just before may reach the graph a period late, and a repeated
        // note-on sets the same shift.
        if (p->sendNote.load()) jack_midi_event_write(midi, 0, p->note, 3);
        if (p->armed.load()) {
            const size_t at = p->frames.load();
            const size_t take = std::min<size_t>(n, kRecordFrames - at);
            for (int ch = 0; ch < 2; ++ch) {
                const auto* in = static_cast<const float*>(jack_port_get_buffer(p->in[ch], n));
                std::copy(in, in + take, p->recorded[ch].begin() + long(at));
            }
            p->frames.store(at + take);
        }
        return 0;
    }

    ~Probe()
    {
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }
};

struct Analysis {
    double rms;
    double frequency;
};

// Level and pitch of the last part of a recording, away from the latency and the start-up.
Analysis Analyse(const std::vector<float>& x, size_t from, double rate)
{
    double energy = 0;
    int crossings = 0;
    double first = -1, last = -1;
    for (size_t i = from; i + 1 < x.size(); ++i) {
        energy += double(x[i]) * x[i];
        if (x[i] <= 0 && x[i + 1] > 0) {
            const double t = double(i) + x[i] / (double(x[i]) - x[i + 1]);
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    const double rms = std::sqrt(energy / double(x.size() - from));
    const double frequency = crossings > 0 ? crossings * rate / (last - first) : 0;
    return {rms, frequency};
}

// The same tone through the same effect opened in this process, without JACK: the level the live client
// must reproduce.
Analysis Offline(float shift, double rate)
{
    std::string error;
    auto effect = BundleEffect::Open(KORDEL_BUNDLE_DIR, error);
    if (!effect || effect->Prepare(rate, 256) != noErr) {
        ADD_FAILURE() << "cannot open the effect offline: " << error;
        return {0, 0};
    }
    effect->SetParameter(0, shift);
    std::vector<float> tone(kRecordFrames), out(kRecordFrames), right(256);
    double phase = 0;
    for (float& v : tone) {
        v = kAmplitude * float(std::sin(phase));
        phase = std::fmod(phase + 2 * M_PI * kToneHz / rate, 2 * M_PI);
    }
    for (size_t pos = 0; pos < kRecordFrames; pos += 256) {
        const UInt32 n = UInt32(std::min<size_t>(256, kRecordFrames - pos));
        effect->Render(&tone[pos], &tone[pos], &out[pos], right.data(), n);
    }
    return Analyse(out, kRecordFrames / 2, rate);
}

class KordelLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"jackd", "jack_wait"})
            if (!testproc::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_FALSE(mTemp.Path().empty());
        ASSERT_TRUE(mServer.Start(mTemp.Path())) << mServer.Log();
    }
    void TearDown() override { mServer.Stop(); }

    // Runs kordel-live with these extra arguments, plays the tone through it, and answers the recording.
    void PlayThrough(const std::vector<std::string>& extra, bool withNote, Probe& probe)
    {
        std::vector<std::string> argv = {std::string(KORDEL_BINARY_DIR) + "/bin/kordel-live", "--name", "kordellive"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(mLive.Start(argv, {}, mTemp / "live.log"));

        jack_status_t status{};
        probe.client = jack_client_open("kordelprobe", JackNoStartServer, &status);
        ASSERT_TRUE(probe.client) << "status " << status;
        probe.rate = jack_get_sample_rate(probe.client);
        const char* outs[2] = {"out_l", "out_r"};
        const char* ins[2] = {"in_l", "in_r"};
        for (int ch = 0; ch < 2; ++ch) {
            probe.out[ch] = jack_port_register(probe.client, outs[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            probe.in[ch] = jack_port_register(probe.client, ins[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        probe.midi = jack_port_register(probe.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(probe.client, &Probe::Process, &probe);
        ASSERT_EQ(jack_activate(probe.client), 0);

        bool ready = false;
        for (int i = 0; i < 200 && !ready && mLive.Running(); ++i) {
            ready = jack_port_by_name(probe.client, "kordellive:out_r") &&
                    jack_port_by_name(probe.client, "kordellive:midi_in");
            if (!ready) usleep(50000);
        }
        ASSERT_TRUE(ready) << mLive.Output();
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(jack_connect(probe.client, (std::string("kordelprobe:") + outs[ch]).c_str(),
                                   (std::string("kordellive:") + ins[ch]).c_str()),
                      0);
            ASSERT_EQ(jack_connect(probe.client, (std::string("kordellive:") + outs[ch]).c_str(),
                                   (std::string("kordelprobe:") + ins[ch]).c_str()),
                      0);
        }
        ASSERT_EQ(jack_connect(probe.client, "kordelprobe:midi_out", "kordellive:midi_in"), 0);
        if (withNote) probe.sendNote.store(true);
        probe.armed.store(true);
        for (int i = 0; i < 500 && probe.frames.load() < kRecordFrames; ++i) usleep(10000);
        ASSERT_EQ(probe.frames.load(), kRecordFrames);

        EXPECT_TRUE(mLive.Running()) << mLive.Output();
        mLive.Signal(SIGTERM);
        EXPECT_EQ(mLive.Wait(10), 0) << mLive.Output();
        EXPECT_NE(mLive.Output().find("kordel live: stopped"), std::string::npos) << mLive.Output();
        EXPECT_TRUE(std::filesystem::exists(mConfig.PreferencesFile("org.kordel.Kordel")))
            << "the effect was closed and wrote its preferences";
    }

    TempConfigHome mConfig;
    testproc::TempDir mTemp;
    testproc::JackServer mServer;
    testproc::Child mLive;
};

}  // namespace

TEST_F(KordelLive, PlaysTheInputBackAtItsLevelAndPitch)
{
    Probe probe;
    PlayThrough({}, false, probe);
    if (HasFatalFailure()) return;
    const Analysis expected = Offline(0, probe.rate);
    for (int ch = 0; ch < 2; ++ch) {
        const Analysis a = Analyse(probe.recorded[ch], kRecordFrames / 2, probe.rate);
        EXPECT_NEAR(a.frequency, kToneHz, kToneHz * 0.01) << "channel " << ch;
        EXPECT_NEAR(20 * std::log10(a.rms / expected.rms), 0.0, 0.5) << "channel " << ch;
    }
}

// A note-on with Keyboard Pitch on shifts the whole output by the note's distance from middle C.
TEST_F(KordelLive, MidiNoteOnShiftsThePitch)
{
    Probe probe;
    PlayThrough({"--set", "Keyboard Pitch=1"}, true, probe);
    if (HasFatalFailure()) return;
    const Analysis expected = Offline(12, probe.rate);
    EXPECT_NEAR(expected.frequency, 2 * kToneHz, 2 * kToneHz * 0.01);
    for (int ch = 0; ch < 2; ++ch) {
        const Analysis a = Analyse(probe.recorded[ch], kRecordFrames / 2, probe.rate);
        EXPECT_NEAR(a.frequency, 2 * kToneHz, 2 * kToneHz * 0.01) << "channel " << ch;
        EXPECT_NEAR(20 * std::log10(a.rms / expected.rms), 0.0, 0.5) << "channel " << ch;
    }
}

TEST_F(KordelLive, RefusesBadOptionsWithAReason)
{
    const std::string live = std::string(KORDEL_BINARY_DIR) + "/bin/kordel-live";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    for (const Case& c : {Case{{"--bogus"}, 2, "unknown option"}, Case{{"--set", "Shift"}, 2, "NAME=VALUE"},
                          Case{{"--set", "Nope=1"}, 1, "no parameter \"Nope\""},
                          Case{{"--set", "Shift=99"}, 1, "outside"}, Case{{"--bundle", "/nonexistent"}, 1, "/nonexistent"}}) {
        std::vector<std::string> argv = {live, "--name", "kordelbad"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(testproc::RunToEnd(argv, {}, mTemp / "bad.log", 10), c.status) << c.args[0];
        EXPECT_NE(testproc::ReadFile(mTemp / "bad.log").find(c.says), std::string::npos)
            << testproc::ReadFile(mTemp / "bad.log");
    }
}
