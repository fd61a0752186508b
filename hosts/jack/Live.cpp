// `kordel live`: a JACK client around the effect of the bundle folder.
#include "hosts/jack/Live.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "engine/KordelIdentifiers.h"
#include "hosts/common/HostedEffect.h"
#include "hosts/common/ParameterSetting.h"
#include "hosts/editor/EditorWindow.h"

namespace {

// The largest slice the effect is prepared for; longer JACK periods are rendered in several slices.
constexpr UInt32 kMaxSlice = 4096;

// The defaults stand for whatever the command line leaves out. An empty serverName means JACK's
// default server and an empty bundleDir means a search by DefaultBundleDir. The sets stay as text,
// because names can be resolved only after the effect is open and its parameters are known.
struct Options {
    std::string clientName = "kordel";
    std::string serverName;
    std::string bundleDir;
    bool connect = false;
    bool editor = true;
    uint32_t engineSubType = kKordelEngines[0].subType;
    std::vector<std::string> sets;
};

const char kUsage[] =
    "usage: kordel live [--name CLIENT] [--server NAME] [--connect] [--bundle DIR] [--engine classic|hq]\n"
    "                   [--set NAME=VALUE]...\n"
    "  --name CLIENT    JACK client name (default kordel)\n"
    "  --server NAME    JACK server to join (default: JACK's default server)\n"
    "  --connect        connect system:capture_1/2 and system:playback_1/2 when they exist\n"
    "  --bundle DIR     the kordel.lv2 bundle folder (default: next to this program or in its prefix's\n"
    "                   lib/lv2, then ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2)\n"
    "  --engine WORD    the engine the effect runs on: classic (the default) or hq (Kordel HQ)\n"
    "  --set NAME=VALUE a parameter by ID, name (any case) or LV2 port symbol; VALUE a number or one of its\n"
    "                   value names; repeatable\n"
    "  --no-editor      no editor window (without a display there is none anyway)\n"
    "  --help           this text\n"
    "Ctrl-C, SIGTERM or closing the editor's window stops it.\n";

// Stops at the first bad argument with error filled in, leaving o partly changed, so o is of use
// only after true. A repeated option overwrites the earlier one, except --set, which collects.
bool ParseOptions(const std::vector<std::string>& args, Options& o, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument and moves i onto it, so the loop carries on behind the value.
        // The value is not inspected: "--name --connect" names the client "--connect" and connects
        // nothing.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (a == "--name") {
            if (!value(o.clientName)) return false;
        } else if (a == "--server") {
            if (!value(o.serverName)) return false;
        } else if (a == "--bundle") {
            if (!value(o.bundleDir)) return false;
        } else if (a == "--engine") {
            std::string word;
            if (!value(word)) return false;
            const KordelEngineIdentity* engine = FindKordelEngine(word);
            if (!engine) {
                error = "--engine takes classic or hq, not \"" + word + "\"";
                return false;
            }
            o.engineSubType = engine->subType;
        } else if (a == "--connect") {
            o.connect = true;
        } else if (a == "--no-editor") {
            o.editor = false;
        } else if (a == "--set") {
            std::string s;
            if (!value(s)) return false;
            // Only the shape is checked here; the name and value are resolved by
            // ParseParameterSetting once the effect is open.
            if (s.find('=') == std::string::npos) {
                error = "--set: a setting is NAME=VALUE, not \"" + s + "\"";
                return false;
            }
            o.sets.push_back(s);
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    if (o.clientName.empty()) {
        error = "--name must not be empty";
        return false;
    }
    return true;
}

// stat follows symbolic links, so a linked bundle counts, while a folder that happens to be called
// Info.plist does not.
bool HasInfoFile(const std::string& dir)
{
    struct stat st;
    return stat((dir + "/Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The candidates run from the program's own surroundings through the user's folder to the
// system's, and the first with an Info.plist wins. The result is empty when none has one, which
// KordelLiveMain reports.
std::string DefaultBundleDir()
{
    std::vector<std::string> candidates;
    char exe[PATH_MAX];
    // readlink does not terminate its result, so one byte is held back for the zero written at
    // exe[n].
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        // Cuts the program's name off: /usr/bin/kordel becomes /usr/bin, and the second candidate
        // is then /usr/bin/../lib/lv2/kordel.lv2.
        dir.erase(dir.rfind('/'));
        candidates.push_back(dir + "/../kordel.lv2");
        candidates.push_back(dir + "/../lib/lv2/kordel.lv2");  // installed under a prefix
    }
    if (const char* home = std::getenv("HOME"); home && *home) candidates.push_back(std::string(home) + "/.lv2/kordel.lv2");
    candidates.push_back("/usr/local/lib/lv2/kordel.lv2");
    candidates.push_back("/usr/lib/lv2/kordel.lv2");
    for (const auto& c : candidates)
        if (HasInfoFile(c)) return c;
    return std::string();
}

// What jack_client_open's status says went wrong, in words.
std::string JackStatusText(jack_status_t status, const Options& o)
{
    const std::string server = o.serverName.empty() ? "the JACK server" : "the JACK server \"" + o.serverName + "\"";
    // Several bits can be set at once, so the order of the tests picks the message. The name clash
    // comes first, because KordelLiveMain adds that bit to whatever else the status holds.
    if (status & JackNameNotUnique) return "another JACK client is already called \"" + o.clientName + "\" (--name)";
    if (status & JackServerFailed)
        return "cannot connect to " + server + ": it is not running" +
               (o.serverName.empty() ? std::string(" (start jackd, or name one with --server)") : std::string());
    if (status & JackServerError) return server + " refused the client";
    if (status & JackVersionError) return server + " speaks another protocol version than this libjack";
    if (status & JackShmFailure) return "cannot reach " + server + "'s shared memory";
    if (status & JackInvalidOption) return server + " refused the client's options";
    if (status & (JackInitFailure | JackLoadFailure)) return server + " could not start the client";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", unsigned(status));
    return "cannot join " + server + " (status 0x" + hex + ")";
}

// libjack writes its own lines on standard error for every failure it also reports through its status;
// the reason this client gives is the one the user reads.
void QuietJack(const char*) {}

// What the JACK callbacks reach through their argument. The effect is borrowed and must outlive
// the open client. serverGone is atomic because a JACK thread sets it while the main loop reads
// it.
struct Client {
    jack_client_t* jack = nullptr;
    jack_port_t* in[2] = {};
    jack_port_t* out[2] = {};
    jack_port_t* midiIn = nullptr;
    HostedEffect* effect = nullptr;
    std::atomic<bool> serverGone{false};

    // Covers the early returns of KordelLiveMain; the normal way out closes the client itself and
    // sets jack to null, so nothing is closed twice.
    ~Client()
    {
        if (jack) {
            jack_deactivate(jack);
            jack_client_close(jack);
        }
    }
};

// Renders the frames from "from" up to but not including "to", in pieces no longer than MaxFrames,
// which must be above zero for the loop to advance. With a limit of 4096, 10000 frames go as 4096,
// 4096 and 1808.
void RenderSlices(HostedEffect& effect, const float* const in[2], float* const out[2], jack_nframes_t from,
                  jack_nframes_t to)
{
    while (from < to) {
        const jack_nframes_t n = std::min<jack_nframes_t>(to - from, effect.MaxFrames());
        // A failed slice is silenced, since the output buffer would otherwise play whatever it
        // held; the slices after it are still tried.
        if (effect.Render(in[0] + from, in[1] + from, out[0] + from, out[1] + from, n) != noErr) {
            std::fill_n(out[0] + from, n, 0.0f);
            std::fill_n(out[1] + from, n, 0.0f);
        }
        from += n;
    }
}

// The audio thread: the transport's tempo, then the period rendered up to each MIDI event in turn, so that
// every event lands on its frame.
int Process(jack_nframes_t frames, void* arg)
{
    auto* c = static_cast<Client*>(arg);
    HostedEffect& effect = *c->effect;
    jack_position_t position;
    jack_transport_query(c->jack, &position);
    // The tempo field means something only when the BBT bit is set. Without it no tempo is passed
    // on in this period.
    if ((position.valid & JackPositionBBT) && position.beats_per_minute > 0)
        effect.SetHostTempo(position.beats_per_minute);

    const float* in[2];
    float* out[2];
    for (int ch = 0; ch < 2; ++ch) {
        // JACK may hand out different buffers in each period, so they are fetched every time and
        // never kept in Client.
        in[ch] = static_cast<const float*>(jack_port_get_buffer(c->in[ch], frames));
        out[ch] = static_cast<float*>(jack_port_get_buffer(c->out[ch], frames));
    }
    void* midi = jack_port_get_buffer(c->midiIn, frames);
    const uint32_t events = midi ? jack_midi_get_event_count(midi) : 0;
    jack_nframes_t done = 0;
    // For 256 frames with events at 0, 100 and 100, the first event is delivered before any
    // rendering, the second after frames 0 to 99, the third straight after it, and the remaining
    // 156 frames follow the loop. This relies on JACK listing events in time order.
    for (uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, midi, i) != 0) continue;
        // Clamped to the period, so that an event time beyond it cannot make RenderSlices run past
        // the port buffers.
        const jack_nframes_t at = std::min(event.time, frames);
        if (at > done) {
            RenderSlices(effect, in, out, done, at);
            done = at;
        }
        effect.MidiEvent(event.buffer, uint32_t(event.size), 0);
    }
    // The tail after the last event, or the whole period when there were no events.
    if (done < frames) RenderSlices(effect, in, out, done, frames);
    // Anything but zero would make JACK drop the client, so a failed render is answered with
    // silence instead.
    return 0;
}

// Runs on a thread of JACK's, so it only raises the flag; the main loop notices it and does the
// closing.
void ServerShutdown(void* arg) { static_cast<Client*>(arg)->serverGone.store(true); }

// A missing port is skipped silently, as on a machine without capture. "from" must be an output
// port and "to" an input, and JACK connects the ports of a client only while that client is
// active.
void ConnectIfPresent(jack_client_t* jack, const std::string& from, const std::string& to)
{
    if (jack_port_by_name(jack, from.c_str()) && jack_port_by_name(jack, to.c_str()))
        jack_connect(jack, from.c_str(), to.c_str());
}

// Blocks SIGINT and SIGTERM for the life of the call, in this thread and in the threads JACK starts, so
// that the main loop receives them synchronously.
class SignalBlock {
public:
    SignalBlock()
    {
        sigemptyset(&mSet);
        sigaddset(&mSet, SIGINT);
        sigaddset(&mSet, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &mSet, &mOld);
    }
    ~SignalBlock() { pthread_sigmask(SIG_SETMASK, &mOld, nullptr); }
    // True when a stop signal arrived within the timeout.
    bool Wait(long milliseconds)
    {
        // Splits the time into whole seconds and nanoseconds: 1500 ms becomes 1 s and 500000000
        // ns.
        const timespec timeout = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        // sigtimedwait returns the signal's number, or -1 when the time runs out. A timeout of
        // zero only polls.
        return sigtimedwait(&mSet, nullptr, &timeout) > 0;
    }

private:
    sigset_t mSet, mOld;
};

// Returns the exit status for failures at run time, so callers can write "return Fail(...)";
// mistakes on the command line return 2 instead.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "kordel live: %s\n", message.c_str());
    return 1;
}

}  // namespace

int KordelLiveMain(const std::vector<std::string>& args)
{
    // Looked for before parsing, so help is printed even when other arguments are wrong.
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
        std::fprintf(stderr, "kordel live: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.bundleDir.empty()) options.bundleDir = DefaultBundleDir();
    if (options.bundleDir.empty())
        return Fail("no kordel.lv2 bundle found next to the program or in ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2");

    // Must come before anything that may start threads, because a new thread inherits the signal
    // mask. A thread with these signals unblocked could receive Ctrl-C and end the process without
    // the orderly shutdown below.
    SignalBlock signals;
    std::unique_ptr<HostedEffect> effect = HostedEffect::OpenFromBundle(options.bundleDir, error, options.engineSubType);
    if (!effect) return Fail(error);
    const auto parameters = effect->Parameters(true);
    for (const std::string& text : options.sets) {
        ParameterSetting setting;
        // A setting that cannot be understood is a usage mistake and returns 2; one that is
        // understood but refused by the effect returns 1. Both happen before the client is active,
        // so no audio thread is rendering meanwhile.
        if (!ParseParameterSetting(parameters, text, setting, error)) {
            std::fprintf(stderr, "kordel live: %s\n", error.c_str());
            return 2;
        }
        if (OSStatus s = effect->SetParameter(setting.id, setting.value))
            return Fail("--set " + text + ": the effect refused the value (status " + std::to_string(s) + ")");
    }

    // The client is declared after the effect, so it is closed before the effect goes.
    Client client;
    client.effect = effect.get();
    // Installed before the client is opened, since a failed open is itself an occasion for libjack
    // to print.
    jack_set_error_function(&QuietJack);
    jack_set_info_function(&QuietJack);
    jack_status_t status{};
    // Without JackUseExactName a taken name is renamed rather than refused, and the status says so, which
    // tells a clash apart from the server's other refusals.
    const int flags = JackNoStartServer | (options.serverName.empty() ? 0 : JackServerName);
    client.jack = options.serverName.empty()
                      ? jack_client_open(options.clientName.c_str(), jack_options_t(flags), &status)
                      : jack_client_open(options.clientName.c_str(), jack_options_t(flags), &status,
                                         options.serverName.c_str());
    if (!client.jack) return Fail(JackStatusText(status, options));
    // A client that asked for "kordel" and got "kordel-01" is given up, and its destructor closes
    // it. The bit is added for the case where only the names differ, so that the message still
    // speaks of the clash.
    if ((status & JackNameNotUnique) || options.clientName != jack_get_client_name(client.jack))
        return Fail(JackStatusText(jack_status_t(status | JackNameNotUnique), options));

    // The rate is known only once the client is open, and the effect must be prepared before
    // jack_activate, after which Process may call it at any moment.
    const double rate = jack_get_sample_rate(client.jack);
    if (OSStatus s = effect->Prepare(rate, kMaxSlice))
        return Fail("the effect refused " + std::to_string(rate) + " Hz stereo (status " + std::to_string(s) + ")");

    const char* const inNames[2] = {"in_l", "in_r"};
    const char* const outNames[2] = {"out_l", "out_r"};
    for (int ch = 0; ch < 2; ++ch) {
        client.in[ch] = jack_port_register(client.jack, inNames[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        client.out[ch] = jack_port_register(client.jack, outNames[ch], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    }
    client.midiIn = jack_port_register(client.jack, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    // Process uses all five ports without checking them, so a single missing one ends the start
    // here.
    if (!client.in[0] || !client.in[1] || !client.out[0] || !client.out[1] || !client.midiIn)
        return Fail("cannot register the JACK ports");
    // JACK wants its callbacks set before activation. They keep the address of client, which
    // therefore has to stay in place until the client is closed.
    jack_set_process_callback(client.jack, &Process, &client);
    jack_on_shutdown(client.jack, &ServerShutdown, &client);
    if (jack_activate(client.jack) != 0) return Fail("cannot activate the JACK client");

    // Full port names are the client's name and the port's, as in "kordel:in_l". This step follows
    // activation because connecting needs an active client.
    const std::string self = jack_get_client_name(client.jack);
    if (options.connect) {
        ConnectIfPresent(client.jack, "system:capture_1", self + ":in_l");
        ConnectIfPresent(client.jack, "system:capture_2", self + ":in_r");
        ConnectIfPresent(client.jack, self + ":out_l", "system:playback_1");
        ConnectIfPresent(client.jack, self + ":out_r", "system:playback_2");
    }
    std::printf("kordel live: running as %s at %.0f Hz (ports in_l, in_r, midi_in, out_l, out_r); Ctrl-C stops\n",
                self.c_str(), rate);
    // Without the flush the line could sit in the buffer until exit when the output goes to a pipe
    // or a file.
    std::fflush(stdout);

    // The editor runs on this thread's run loop: its drawing, its timers and the parameter listeners, which
    // hear what the engine and MIDI change on the audio thread.
    std::unique_ptr<EditorWindow> editor;
    const char* display = std::getenv("DISPLAY");
    if (options.editor && display && *display) {
        // The desktop's scale (GDK_SCALE, else Xft.dpi): the editor draws at it from the start.
        KSetBackingScale(KDesktopBackingScale(display));
        editor = EditorWindow::Open(effect->Unit(), true, error, options.bundleDir);
        // Either failure leaves the audio running. Only a null editor comes with a text in error,
        // so the other case gets a fixed wording.
        if (!editor || !editor->ShowOnDisplay()) {
            std::fprintf(stderr, "kordel live: no editor window (%s); running without it\n",
                         editor ? "the display refused it" : error.c_str());
            editor.reset();
        }
    }
    if (editor) {
        // The signal test only polls, leaving this thread's time to the editor's events. The loop
        // ends on a stop signal, a lost server or a closed window, whichever comes first.
        while (!signals.Wait(0) && !client.serverGone.load() && editor->IsOpen())
            PumpEditorEvents(0.05);
    } else {
        // With no events to serve, the thread sleeps inside Wait, and a lost server is noticed
        // after about 100 ms at the latest.
        while (!signals.Wait(100))
            if (client.serverGone.load()) break;
    }
    // Taken down in order of use: the editor works on the effect's unit and Process renders
    // through the effect, so both must be finished before the effect is released.
    editor.reset();
    // Read once, so that the choice to deactivate and the exit status agree even if the server
    // goes away in between.
    const bool serverGone = client.serverGone.load();
    if (!serverGone) jack_deactivate(client.jack);
    jack_client_close(client.jack);
    // Keeps the destructor of client from closing the same handle again.
    client.jack = nullptr;
    effect.reset();
    if (serverGone) return Fail("the JACK server shut down");
    std::printf("kordel live: stopped\n");
    return 0;
}
