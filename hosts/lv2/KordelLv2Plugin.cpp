// The LV2 plug-ins: an adapter, one descriptor per row of the table of plug-ins, that opens the row's effect in
// its own bundle folder and maps LV2's ports (the host's bypass among them), atom messages, state and worker
// onto the kit's host calls; what goes wrong is said through the host's log. Only lv2_descriptor is exported.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/HostedEffect.h"
#include "platform/au/AudioUnitHost.h"
#include "platform/prefs/Preferences.h"
#include "hosts/lv2/KordelLv2.h"
#include "hosts/lv2/KordelLv2Log.h"
#include "hosts/lv2/KordelLv2Plugins.h"

using namespace kordel_lv2;

namespace {

// Slices when the host names no maximum block length: run() cuts longer calls into slices of this size.
constexpr uint32_t kDefaultMaxSlice = 4096;
// How long bypassing (and un-bypassing) crossfades, in seconds.
constexpr double kBypassFadeSeconds = 0.02;
// What the plug-ins' lines begin with, in the host's log or on standard error.
constexpr const char* kLogName = "kordel_lv2";

struct Uris : MessageUrids {
    LV2_URID atomBlank, atomObject, atomFloat, atomDouble, atomInt, atomLong, atomString, atomSequence;
    LV2_URID midiEvent, timePosition, timeBeatsPerMinute;
    LV2_URID savedState;
    LV2_URID bufMaxBlockLength;

    void Map(LV2_URID_Map* map)
    {
        MapMessages(map);
        auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        atomBlank = m(LV2_ATOM__Blank);
        atomObject = m(LV2_ATOM__Object);
        atomFloat = m(LV2_ATOM__Float);
        atomDouble = m(LV2_ATOM__Double);
        atomInt = m(LV2_ATOM__Int);
        atomLong = m(LV2_ATOM__Long);
        atomString = m(LV2_ATOM__String);
        atomSequence = m(LV2_ATOM__Sequence);
        midiEvent = m(LV2_MIDI__MidiEvent);
        timePosition = m(LV2_TIME__Position);
        timeBeatsPerMinute = m(LV2_TIME__beatsPerMinute);
        savedState = m(KORDEL_LV2__savedState);
        bufMaxBlockLength = m(LV2_BUF_SIZE__maxBlockLength);
    }
};

// What run() hands to the worker: one property set (kReportOnly: none), done off the audio thread because
// property calls may take the kit's listener lock. The answer carries the MIDI-learn state back.
struct PropertyRequest {
    uint32_t property;
    int32_t value;
};
constexpr uint32_t kReportOnly = 0;

// The MIDI-learn state as the interface hears of it: the waiting parameter and the controllers' bindings.
struct LearnState {
    int32_t parameter = -1;
    int32_t controllers[kMidiControllers];
};

LearnState ReadLearnState(const HostedEffect& effect)
{
    LearnState state;
    SInt32 waiting = -1;
    if (effect.GetPropertyInt(kProperty_MidiLearn, waiting) == noErr) state.parameter = waiting;
    SInt16 table[kMidiControllers];
    UInt32 size = sizeof table;
    const bool read = AudioUnitGetProperty(effect.Unit(), kProperty_MidiLearnTable, kAudioUnitScope_Global, 0, table,
                                           &size) == noErr && size == sizeof table;
    for (uint32_t cc = 0; cc < kMidiControllers; ++cc) state.controllers[cc] = read ? table[cc] : -1;
    return state;
}

// The input delayed by the latency, for the bypass: the last `latency` input frames of each channel, then
// room for one slice.
struct DryDelay {
    std::vector<float> channel[2];
    uint32_t latency = 0;

    void Prepare(uint32_t frames, uint32_t maxSlice)
    {
        latency = frames;
        for (auto& c : channel) c.assign(latency + maxSlice, 0.0f);
    }
    void Clear()
    {
        for (auto& c : channel) std::fill(c.begin(), c.end(), 0.0f);
    }
    // Appends a slice (null: silence); the delayed input of its frame i is then channel[ch][i].
    void Push(const float* in[2], uint32_t n)
    {
        for (int ch = 0; ch < 2; ++ch) {
            float* tail = channel[ch].data() + latency;
            if (in[ch]) std::copy_n(in[ch], n, tail);
            else std::fill_n(tail, n, 0.0f);
        }
    }
    // Drops the slice's first n frames, keeping the last `latency`.
    void Advance(uint32_t n)
    {
        for (auto& c : channel) std::copy(c.begin() + n, c.begin() + n + latency, c.begin());
    }
};

struct Plugin {
    explicit Plugin(const Lv2Log& hostLog) : log(hostLog) {}

    const Lv2PluginRow* row = nullptr;
    Lv2Log log;
    std::unique_ptr<HostedEffect> effect;
    LV2_URID_Map* map = nullptr;
    LV2_Worker_Schedule* schedule = nullptr;
    Uris uris{};
    LV2_Atom_Forge forge{};

    const float* parameterPorts[kParameterPorts] = {};
    const float* audioIn[2] = {};
    float* audioOut[2] = {};
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    float* latency = nullptr;
    float latencyFrames = 0;  // what the effect reports, asked once it is prepared
    float* tempoOut = nullptr;
    float* loopLengthOut = nullptr;
    float* bufferLengthOut = nullptr;
    const float* enabledPort = nullptr;

    // Bypass: the effect's share of the output (1 on, 0 bypassed), moving towards the enabled port by one
    // step a frame; NaN until the first run takes the port as it stands.
    float wet = NAN;
    float wetStep = 0;
    DryDelay dry;

    // The declared range of each parameter: a host may write anything to a control port.
    float minimum[kParameterPorts];
    float maximum[kParameterPorts];
    // The last value each control port had (NaN: never read), compared with the port, never with the
    // parameter, so that what the effect sets itself is not overwritten by an unchanged port.
    float portSeen[kParameterPorts];
    // The last value of each parameter that the interface was told (NaN: tell it at the next slice).
    float known[kParameterPorts];
    // Set by a state restore: the next run tells the interface every parameter.
    bool restored = false;
    // The MIDI-learn state to report at the next run. Set by work_response or, without a worker, by run():
    // both in the audio thread's context.
    LearnState learnToReport;
    bool learnPending = false;
    // The parameter last reported waiting: a controller that comes then binds it, and the interface hears.
    int32_t learnWaiting = -1;
    bool notifyOpen = false;
    LV2_Atom_Forge_Frame notifyFrame{};
    // Requests the host's worker had no room for, counted in run() and said by the next worker job or the
    // cleanup, which may use the log.
    std::atomic<uint32_t> lostRequests{0};
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "counted on the audio thread");
};

void ResetTracking(Plugin* p)
{
    std::fill(std::begin(p->portSeen), std::end(p->portSeen), NAN);
    std::fill(std::begin(p->known), std::end(p->known), NAN);
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
    const Lv2Log log(kLogName, features);
    const Lv2PluginRow* row = descriptor ? FindLv2Plugin(descriptor->URI) : nullptr;
    if (!row || !bundlePath) {
        log.Error(row ? "the host named no bundle folder to open the effect from"
                      : std::string("no plug-in of this bundle has the URI ") + (descriptor ? descriptor->URI : "(none)"));
        return nullptr;
    }
    std::unique_ptr<Plugin> p(new (std::nothrow) Plugin(log));
    if (!p) return nullptr;
    p->row = row;
    const LV2_Options_Option* options = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_URID__map)) p->map = static_cast<LV2_URID_Map*>(features[i]->data);
        if (!std::strcmp(features[i]->URI, LV2_WORKER__schedule))
            p->schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
        if (!std::strcmp(features[i]->URI, LV2_OPTIONS__options))
            options = static_cast<const LV2_Options_Option*>(features[i]->data);
    }
    if (p->map) {
        p->uris.Map(p->map);
        lv2_atom_forge_init(&p->forge, p->map);
    }
    uint32_t maxSlice = kDefaultMaxSlice;
    for (int i = 0; p->map && options && options[i].key; ++i) {
        if (options[i].key == p->uris.bufMaxBlockLength && options[i].type == p->uris.atomInt && options[i].value) {
            const int32_t frames = *static_cast<const int32_t*>(options[i].value);
            if (frames > 0 && frames <= (1 << 20)) maxSlice = uint32_t(frames);
        }
    }

    // Instantiation is not real time: a refusal says why in one line.
    std::string error;
    p->effect = HostedEffect::OpenFromBundle(bundlePath, error, row->effectSubType);
    if (!p->effect) {
        log.Error(error);
        return nullptr;
    }
    if (OSStatus s = p->effect->Prepare(sampleRate, maxSlice)) {
        log.Error(p->effect->PrepareFailure(sampleRate, s) + ", in slices of " + std::to_string(maxSlice) + " frames");
        return nullptr;
    }
    p->latencyFrames = float(p->effect->LatencyFrames());
    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        p->minimum[id] = -INFINITY;
        p->maximum[id] = INFINITY;
    }
    for (const auto& parameter : p->effect->Parameters()) {
        if (parameter.id >= kParameterPorts) continue;
        p->minimum[parameter.id] = parameter.info.minValue;
        p->maximum[parameter.id] = parameter.info.maxValue;
    }
    ResetTracking(p.get());
    p->dry.Prepare(uint32_t(p->latencyFrames), maxSlice);
    p->wetStep = float(1.0 / std::max(1.0, kBypassFadeSeconds * sampleRate));
    return p.release();
}

void ConnectPort(LV2_Handle instance, uint32_t port, void* data)
{
    auto* p = static_cast<Plugin*>(instance);
    if (port < kParameterPorts) {
        p->parameterPorts[port] = static_cast<const float*>(data);
        return;
    }
    switch (port) {
    case kPortInLeft: p->audioIn[0] = static_cast<const float*>(data); break;
    case kPortInRight: p->audioIn[1] = static_cast<const float*>(data); break;
    case kPortOutLeft: p->audioOut[0] = static_cast<float*>(data); break;
    case kPortOutRight: p->audioOut[1] = static_cast<float*>(data); break;
    case kPortControl: p->control = static_cast<const LV2_Atom_Sequence*>(data); break;
    case kPortNotify: p->notify = static_cast<LV2_Atom_Sequence*>(data); break;
    case kPortLatency: p->latency = static_cast<float*>(data); break;
    case kPortTempoOut: p->tempoOut = static_cast<float*>(data); break;
    case kPortLoopLengthOut: p->loopLengthOut = static_cast<float*>(data); break;
    case kPortBufferLengthOut: p->bufferLengthOut = static_cast<float*>(data); break;
    case kPortEnabled: p->enabledPort = static_cast<const float*>(data); break;
    default: break;
    }
}

void Activate(LV2_Handle instance)
{
    auto* p = static_cast<Plugin*>(instance);
    p->effect->Reset();
    p->dry.Clear();
    p->wet = NAN;
}

void ApplyControlPorts(Plugin* p)
{
    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        const float* port = p->parameterPorts[id];
        if (!port) continue;
        const float v = *port;
        if (v == p->portSeen[id] || std::isnan(v)) continue;
        p->portSeen[id] = v;
        p->effect->SetParameter(id, std::clamp(v, p->minimum[id], p->maximum[id]));
        p->known[id] = p->effect->GetParameter(id);
    }
    if (p->restored) std::fill(std::begin(p->known), std::end(p->known), NAN);
    p->restored = false;
}

// Moves the output from the effect to the input delayed by the latency, or back, over the fade: both are
// in time with each other, so bypassing neither clicks nor shifts the sound.
void MixBypass(Plugin* p, float* out[2], uint32_t n)
{
    const float target = !p->enabledPort || *p->enabledPort > 0.0f ? 1.0f : 0.0f;
    if (std::isnan(p->wet)) p->wet = target;
    if (p->wet == 1.0f && target == 1.0f) return;
    float wet = p->wet;
    for (uint32_t i = 0; i < n; ++i) {
        wet = target > wet ? std::min(target, wet + p->wetStep) : std::max(target, wet - p->wetStep);
        for (int ch = 0; ch < 2; ++ch) {
            const float dry = p->dry.channel[ch][i];
            out[ch][i] = dry + wet * (out[ch][i] - dry);
        }
    }
    p->wet = wet;
}

void ForgeParameterChange(Plugin* p, uint32_t frame, uint32_t id, float value)
{
    LV2_Atom_Forge_Frame object;
    if (!lv2_atom_forge_frame_time(&p->forge, frame)) return;
    lv2_atom_forge_object(&p->forge, &object, 0, p->uris.parameterChange);
    lv2_atom_forge_key(&p->forge, p->uris.parameter);
    lv2_atom_forge_int(&p->forge, int32_t(id));
    lv2_atom_forge_key(&p->forge, p->uris.value);
    lv2_atom_forge_float(&p->forge, value);
    lv2_atom_forge_pop(&p->forge, &object);
}

void ForgeMidiLearn(Plugin* p, uint32_t frame, const LearnState& state)
{
    LV2_Atom_Forge_Frame object;
    if (!lv2_atom_forge_frame_time(&p->forge, frame)) return;
    lv2_atom_forge_object(&p->forge, &object, 0, p->uris.midiLearn);
    lv2_atom_forge_key(&p->forge, p->uris.parameter);
    lv2_atom_forge_int(&p->forge, state.parameter);
    lv2_atom_forge_key(&p->forge, p->uris.controllers);
    lv2_atom_forge_vector(&p->forge, sizeof(int32_t), p->uris.atomInt, kMidiControllers, state.controllers);
    lv2_atom_forge_pop(&p->forge, &object);
}

void LearnStateRead(Plugin* p, const LearnState& state)
{
    p->learnToReport = state;
    p->learnPending = true;
    p->learnWaiting = state.parameter;
}

// Tells the interface every parameter the effect changed itself since it was last told.
void ReportChanges(Plugin* p, uint32_t frame)
{
    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        const float v = p->effect->GetParameter(id);
        if (v == p->known[id]) continue;
        p->known[id] = v;
        if (p->notifyOpen) ForgeParameterChange(p, frame, id, v);
    }
}

void RenderSlices(Plugin* p, uint32_t from, uint32_t to)
{
    const uint32_t maxSlice = p->effect->MaxFrames();
    while (from < to) {
        const uint32_t n = std::min(to - from, maxSlice);
        const float* inL = p->audioIn[0] ? p->audioIn[0] + from : nullptr;
        const float* inR = p->audioIn[1] ? p->audioIn[1] + from : nullptr;
        const float* in[2] = {inL && inR ? inL : nullptr, inL && inR ? inR : nullptr};
        // Before the render: a host may hand the same buffers for input and output.
        p->dry.Push(in, n);
        if (p->audioOut[0] && p->audioOut[1]) {
            OSStatus status;
            if (inL && inR) {
                status = p->effect->Render(inL, inR, p->audioOut[0] + from, p->audioOut[1] + from, n);
            } else {
                // Unconnected inputs play silence; the output buffers serve as the zeroed input.
                std::fill_n(p->audioOut[0] + from, n, 0.0f);
                std::fill_n(p->audioOut[1] + from, n, 0.0f);
                status = p->effect->Render(p->audioOut[0] + from, p->audioOut[1] + from, p->audioOut[0] + from,
                                           p->audioOut[1] + from, n);
            }
            // A render the effect refused leaves its buffers unwritten: the host hears silence, not them.
            if (status != noErr) {
                std::fill_n(p->audioOut[0] + from, n, 0.0f);
                std::fill_n(p->audioOut[1] + from, n, 0.0f);
            }
            float* out[2] = {p->audioOut[0] + from, p->audioOut[1] + from};
            MixBypass(p, out, n);
        }
        p->dry.Advance(n);
        ReportChanges(p, from);
        from += n;
    }
}

// A number from a time:Position property: hosts send floats, doubles or integers.
bool NumberValue(const Uris& u, const LV2_Atom* atom, double& out)
{
    if (!atom) return false;
    if (atom->type == u.atomFloat) out = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    else if (atom->type == u.atomDouble) out = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    else if (atom->type == u.atomInt) out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    else if (atom->type == u.atomLong) out = double(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    else return false;
    return std::isfinite(out);
}

void RequestProperty(Plugin* p, uint32_t property, int32_t value)
{
    const PropertyRequest request{property, value};
    if (p->schedule) {
        if (p->schedule->schedule_work(p->schedule->handle, sizeof request, &request) != LV2_WORKER_SUCCESS)
            p->lostRequests.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Without a worker the request can only be made here; the kit's property lock is then uncontended.
    if (property != kReportOnly) p->effect->SetPropertyInt(property, value);
    LearnStateRead(p, ReadLearnState(*p->effect));
}

void HandleObject(Plugin* p, const LV2_Atom_Object* object)
{
    const Uris& u = p->uris;
    const LV2_URID type = object->body.otype;
    if (type == u.timePosition) {
        const LV2_Atom* bpm = nullptr;
        lv2_atom_object_get(object, u.timeBeatsPerMinute, &bpm, 0);
        double tempo = 0;
        if (NumberValue(u, bpm, tempo) && tempo > 0) p->effect->SetHostTempo(tempo);
    } else if (type == u.realign) {
        RequestProperty(p, kProperty_Sync, 0);
    } else if (type == u.phaseRestart) {
        RequestProperty(p, kProperty_Phase, 0);
    } else if (type == u.midiLearn) {
        const LV2_Atom* parameter = nullptr;
        lv2_atom_object_get(object, u.parameter, &parameter, 0);
        if (parameter && parameter->type == u.atomInt)
            RequestProperty(p, kProperty_MidiLearn, reinterpret_cast<const LV2_Atom_Int*>(parameter)->body);
    } else if (type == u.refresh) {
        // The effect's own values may differ from the ports': a new interface hears of all of them, and of
        // the learn state with its bindings.
        std::fill(std::begin(p->known), std::end(p->known), NAN);
        RequestProperty(p, kReportOnly, 0);
    }
}

void Run(LV2_Handle instance, uint32_t frames)
{
    auto* p = static_cast<Plugin*>(instance);
    if (p->latency) *p->latency = p->latencyFrames;

    p->notifyOpen = false;
    if (p->notify && p->map) {
        const uint32_t capacity = p->notify->atom.size;
        lv2_atom_forge_set_buffer(&p->forge, reinterpret_cast<uint8_t*>(p->notify), capacity);
        p->notifyOpen = lv2_atom_forge_sequence_head(&p->forge, &p->notifyFrame, 0) != 0;
    }

    ApplyControlPorts(p);
    if (p->learnPending && p->notifyOpen) ForgeMidiLearn(p, 0, p->learnToReport);
    p->learnPending = false;
    bool learnAsked = false;

    // Render up to each event, then take the event, so that MIDI lands on its frame.
    uint32_t done = 0;
    if (p->control && p->map) {
        LV2_ATOM_SEQUENCE_FOREACH (p->control, ev) {
            const int64_t t = ev->time.frames;
            const uint32_t at = t <= 0 ? 0 : std::min(uint32_t(std::min<int64_t>(t, frames)), frames);
            if (at > done) {
                RenderSlices(p, done, at);
                done = at;
            }
            if (ev->body.type == p->uris.midiEvent) {
                const auto* message = reinterpret_cast<const uint8_t*>(LV2_ATOM_BODY_CONST(&ev->body));
                p->effect->MidiEvent(message, ev->body.size, 0);
                // A controller while a parameter waits binds it: the interface then hears the new table.
                if (p->learnWaiting >= 0 && !learnAsked && ev->body.size > 0 && (message[0] & 0xF0) == 0xB0) {
                    RequestProperty(p, kReportOnly, 0);
                    learnAsked = true;
                }
            } else if (lv2_atom_forge_is_object_type(&p->forge, ev->body.type)) {
                HandleObject(p, reinterpret_cast<const LV2_Atom_Object*>(&ev->body));
            }
        }
    }
    if (done < frames) RenderSlices(p, done, frames);
    if (frames == 0) {
        static const float none[1] = {0};
        float scratch[2][1];
        p->effect->Render(none, none, scratch[0], scratch[1], 0);
        ReportChanges(p, 0);
    }

    if (p->notifyOpen) lv2_atom_forge_pop(&p->forge, &p->notifyFrame);
    p->notifyOpen = false;
    if (p->tempoOut) *p->tempoOut = p->effect->GetParameter(kKordelParTempo);
    if (p->loopLengthOut) *p->loopLengthOut = p->effect->GetParameter(kKordelParLoopLength);
    if (p->bufferLengthOut) *p->bufferLengthOut = p->effect->GetParameter(kKordelParBufferLength);
}

void SayLostRequests(Plugin* p)
{
    if (const uint32_t lost = p->lostRequests.exchange(0, std::memory_order_relaxed))
        p->log.Warning(std::to_string(lost) + (lost == 1 ? " request" : " requests") +
                       " (re-align, phase restart, MIDI learn) went unanswered: the host's worker had no room for them");
}

void Cleanup(LV2_Handle instance)
{
    std::unique_ptr<Plugin> p(static_cast<Plugin*>(instance));
    SayLostRequests(p.get());
    // Closing the effect stores its MIDI-learn table in the preferences.
    p->effect.reset();
    std::string why;
    if (KPreferencesLastStatus(CFSTR(kKordelBundleIdentifier), &why) != noErr)
        p->log.Warning("the MIDI learn table was not saved: " + why);
}

LV2_Worker_Status Work(LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data)
{
    auto* p = static_cast<Plugin*>(instance);
    if (size != sizeof(PropertyRequest) || !data) return LV2_WORKER_ERR_UNKNOWN;
    SayLostRequests(p);
    PropertyRequest request;
    std::memcpy(&request, data, sizeof request);
    if (request.property != kReportOnly) p->effect->SetPropertyInt(request.property, request.value);
    const LearnState answer = ReadLearnState(*p->effect);
    respond(handle, sizeof answer, &answer);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status WorkResponse(LV2_Handle instance, uint32_t size, const void* body)
{
    auto* p = static_cast<Plugin*>(instance);
    if (size != sizeof(LearnState) || !body) return LV2_WORKER_ERR_UNKNOWN;
    LearnState answer;
    std::memcpy(&answer, body, sizeof answer);
    LearnStateRead(p, answer);
    return LV2_WORKER_SUCCESS;
}

LV2_State_Status Save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*)
{
    auto* p = static_cast<Plugin*>(instance);
    if (!p->map) return LV2_STATE_ERR_NO_FEATURE;
    // The host keeps the control ports' values itself and sets them again on load: the state says what they
    // say now, even when no run has taken them yet (a plug-in edited while deactivated, or saved at once).
    std::vector<std::pair<AudioUnitParameterID, Float32>> ports;
    for (uint32_t id = 0; id < kParameterPorts; ++id) {
        if (!p->parameterPorts[id]) continue;
        const float v = std::atomic_ref<float>(*const_cast<float*>(p->parameterPorts[id])).load(std::memory_order_relaxed);
        if (!std::isnan(v)) ports.emplace_back(id, std::clamp(v, p->minimum[id], p->maximum[id]));
    }
    std::string xml;
    if (p->effect->SaveState(xml, ports) != noErr) return LV2_STATE_ERR_UNKNOWN;
    return store(handle, p->uris.savedState, xml.c_str(), xml.size() + 1, p->uris.atomString,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t, const LV2_Feature* const*)
{
    auto* p = static_cast<Plugin*>(instance);
    if (!p->map) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(handle, p->uris.savedState, &size, &type, &flags);
    if (!data) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != p->uris.atomString) return LV2_STATE_ERR_BAD_TYPE;
    const char* text = static_cast<const char*>(data);
    const size_t length = strnlen(text, size);
    if (p->effect->RestoreState(text, length) != noErr) return LV2_STATE_ERR_UNKNOWN;
    // What the knobs show wins: hosts set the ports before the restore or after it, and either way the next
    // run takes every connected port afresh; the interface hears of every parameter then.
    std::fill(std::begin(p->portSeen), std::end(p->portSeen), NAN);
    p->restored = true;
    return LV2_STATE_SUCCESS;
}

const void* ExtensionData(const char* uri)
{
    static const LV2_State_Interface state = {Save, Restore};
    static const LV2_Worker_Interface worker = {Work, WorkResponse, nullptr};
    if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
    if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
    return nullptr;
}

// One descriptor per plug-in of the bundle, all on the same functions; instantiate finds the row by URI.
template <size_t... I>
constexpr std::array<LV2_Descriptor, kLv2PluginCount> MakeDescriptors(std::index_sequence<I...>)
{
    return {{LV2_Descriptor{kLv2Plugins[I].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup,
                            ExtensionData}...}};
}
const std::array<LV2_Descriptor, kLv2PluginCount> kDescriptors = MakeDescriptors(std::make_index_sequence<kLv2PluginCount>());

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index < kDescriptors.size() ? &kDescriptors[index] : nullptr;
}
