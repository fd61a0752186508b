// A JACK probe client for the host tests: it plays a sine on two outputs (and a note-on when asked), records
// two inputs once armed, and analyses a recording's level and pitch; and the level the same tone gets from
// the same effect opened in this process without JACK, as the reference a live host must reproduce.
#pragma once

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "hosts/common/HostedEffect.h"

namespace jackprobe {

inline constexpr float kAmplitude = 0.5f;
inline constexpr double kToneHz = 440.0;
inline constexpr size_t kRecordFrames = 44100 * 3 / 2;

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
    std::atomic<uint64_t> cycles{0};

    static int Process(jack_nframes_t n, void* arg)
    {
        auto* p = static_cast<Probe*>(arg);
        p->cycles.fetch_add(1);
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

    // Opens the probe as a client of the default server with ports out_l, out_r, in_l, in_r, midi_out.
    bool Open(const char* name)
    {
        jack_status_t status{};
        client = jack_client_open(name, JackNoStartServer, &status);
        if (!client) return false;
        rate = jack_get_sample_rate(client);
        const char* outs[2] = {"out_l", "out_r"};
        const char* ins[2] = {"in_l", "in_r"};
        for (int ch = 0; ch < 2; ++ch) {
            out[ch] = jack_port_register(client, outs[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            in[ch] = jack_port_register(client, ins[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        }
        midi = jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client, &Probe::Process, this);
        return out[0] && out[1] && in[0] && in[1] && midi && jack_activate(client) == 0;
    }

    // Limits of the waits below, for a loaded machine: each ends as soon as its condition holds.
    static constexpr auto kPatience = std::chrono::seconds(60);
    static bool Before(std::chrono::steady_clock::time_point end) { return std::chrono::steady_clock::now() < end; }

    // Waits for a port of another client, while `alive` says that client still runs.
    template <typename Alive>
    bool WaitForPort(const std::string& port, Alive&& alive)
    {
        for (const auto end = std::chrono::steady_clock::now() + kPatience; Before(end) && alive(); usleep(20000))
            if (jack_port_by_name(client, port.c_str())) return true;
        return false;
    }

    // Probe outputs to the host's in_l/in_r, its out_l/out_r to the probe's inputs, and the MIDI output to
    // `midiIn` when given. A client's ports exist before it is active, and only an active client's ports
    // connect: the connections are retried until they hold.
    bool ConnectTo(const std::string& host, const std::string& midiIn = std::string())
    {
        const std::string self = jack_get_client_name(client);
        std::vector<std::pair<std::string, std::string>> links;
        for (const char* ch : {"_l", "_r"}) {
            links.emplace_back(self + ":out" + ch, host + ":in" + ch);
            links.emplace_back(host + ":out" + ch, self + ":in" + ch);
        }
        if (!midiIn.empty()) links.emplace_back(self + ":midi_out", midiIn);
        for (const auto end = std::chrono::steady_clock::now() + kPatience; Before(end);) {
            bool all = true;
            for (const auto& [from, to] : links) {
                const int rc = jack_connect(client, from.c_str(), to.c_str());
                all = all && (rc == 0 || rc == EEXIST);
            }
            if (all) return true;
            usleep(50000);
        }
        return false;
    }

    // Arms the recording and waits until it is full.
    bool Record()
    {
        armed.store(true);
        for (const auto end = std::chrono::steady_clock::now() + kPatience; Before(end) && frames.load() < kRecordFrames;)
            usleep(10000);
        return frames.load() == kRecordFrames;
    }
    // A new recording from now on: disarmed, and emptied once a whole cycle has passed since, so that no
    // cycle that saw the old recording armed writes into the new one.
    bool RecordAgain()
    {
        armed.store(false);
        const uint64_t seen = cycles.load();
        for (const auto end = std::chrono::steady_clock::now() + kPatience; Before(end) && cycles.load() < seen + 2;)
            usleep(1000);
        frames.store(0);
        return Record();
    }

    void Close()
    {
        if (client) {
            jack_deactivate(client);
            jack_client_close(client);
        }
        client = nullptr;
    }
    ~Probe() { Close(); }
};

struct Analysis {
    double rms;
    double frequency;
};

// Level and pitch of the last part of a recording, away from the latency and the start-up.
inline Analysis Analyse(const std::vector<float>& x, size_t from, double rate)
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

// The same tone through the same effect opened in this process, without JACK, with Shift at `shift`.
inline Analysis Offline(float shift, double rate)
{
    std::string error;
    auto effect = HostedEffect::OpenFromBundle(KORDEL_BUNDLE_DIR, error);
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

}  // namespace jackprobe
