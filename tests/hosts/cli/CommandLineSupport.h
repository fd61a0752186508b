// What the command line's end-to-end tests share: running build/bin/kordel as a user does, and writing and
// reading the audio and MIDI files they hand it.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/TempConfigHome.h"

namespace cli_test {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs build/bin/kordel with these arguments; stdout and stderr are captured through files, so that a large
// output never blocks the child. inChild runs in the child before the program starts; whilePid in the parent
// while it runs.
inline Result Kordel(const std::vector<std::string>& args, const std::string& folder,
                     const std::function<void()>& inChild = {}, const std::function<void(pid_t)>& whilePid = {})
{
    const std::string outPath = folder + "/stdout", errPath = folder + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        freopen(outPath.c_str(), "w", stdout);
        freopen(errPath.c_str(), "w", stderr);
        if (inChild) inChild();
        std::vector<char*> argv;
        std::string program = std::string(KORDEL_BINARY_DIR) + "/bin/kordel";
        argv.push_back(program.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (whilePid) whilePid(pid);
    Result r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream o(outPath), e(errPath);
    r.out.assign(std::istreambuf_iterator<char>(o), {});
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    return r;
}

// Interleaved samples in a file of libsndfile's format code.
inline void WriteSamples(const std::string& path, const std::vector<float>& interleaved, int channels, int rate,
                         int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, interleaved.data(), sf_count_t(interleaved.size() / size_t(channels)));
    sf_close(f);
}

inline void WriteWav(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate = 44100)
{
    std::vector<float> interleaved;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    WriteSamples(path, interleaved, 2, rate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

// Every sample of a file, interleaved.
inline std::vector<float> ReadSamples(const std::string& path, int* channels = nullptr)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    std::vector<float> all(size_t(info.frames) * info.channels);
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    if (channels) *channels = info.channels;
    return all;
}

inline std::vector<float> ReadLeft(const std::string& path, int* channels = nullptr)
{
    int n = 1;
    const std::vector<float> all = ReadSamples(path, &n);
    if (channels) *channels = n;
    std::vector<float> left(all.size() / size_t(n));
    for (size_t i = 0; i < left.size(); ++i) left[i] = all[i * size_t(n)];
    return left;
}

// The frequency of the strongest partial in x[from, from + n), to a small fraction of a hertz: a coarse scan of
// the DFT followed by a golden-section refinement of the peak.
inline double PeakFrequency(const std::vector<float>& x, size_t from, size_t n, double rate)
{
    auto power = [&](double f) {
        double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n - 1));
            const double a = 2 * M_PI * f * double(i) / rate;
            re += w * x[from + i] * std::cos(a);
            im -= w * x[from + i] * std::sin(a);
        }
        return re * re + im * im;
    };
    double best = 50, bestPower = 0;
    for (double f = 50; f < 2000; f += 5) {
        const double p = power(f);
        if (p > bestPower) bestPower = p, best = f;
    }
    double lo = best - 5, hi = best + 5;
    for (int i = 0; i < 40; ++i) {
        const double a = hi - (hi - lo) * 0.618, b = lo + (hi - lo) * 0.618;
        if (power(a) > power(b)) hi = b; else lo = a;
    }
    return (lo + hi) / 2;
}

inline std::vector<float> Sine(double hz, size_t frames, double amplitude = 0.5, int rate = 44100)
{
    std::vector<float> x(frames);
    for (size_t i = 0; i < frames; ++i) x[i] = float(amplitude * std::sin(2 * M_PI * hz * double(i) / rate));
    return x;
}

// A format-0 Standard MIDI File at 120 BPM, 480 ticks per quarter, holding the given (delta ticks, bytes) events.
inline void WriteMidi(const std::string& path, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& events)
{
    std::vector<uint8_t> track;
    for (const auto& [delta, bytes] : events) {
        uint32_t v = delta;
        uint8_t vlq[4];
        int n = 0;
        vlq[n++] = v & 0x7f;
        while (v >>= 7) vlq[n++] = uint8_t(0x80 | (v & 0x7f));
        while (n) track.push_back(vlq[--n]);
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const uint32_t len = uint32_t(track.size());
    for (int s = 24; s >= 0; s -= 8) file.push_back(uint8_t(len >> s));
    file.insert(file.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}


class CommandLine : public ::testing::Test {
protected:
    TempConfigHome config;  // the child inherits XDG_CONFIG_HOME
    std::string dir = config.Path();
    std::string Path(const std::string& name) const { return dir + "/" + name; }
};

}  // namespace cli_test
