// A small in-process LV2 host for the plug-in's tests, on lilv: loads the built bundle, instantiates the
// plug-in with a URID map, options, (optionally) a worker that the test drives between runs and a feature of
// the test's own (a log), connects every port, builds the atom input and reads back the atom output.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hosts/lv2/KordelLv2.h"

// Runs one plug-in instance in the test's own process and plays the host's side of each LV2
// exchange. The URID map numbers URIs as they come, and the forge, the features and the reading of
// notifications share those numbers. Events are forged into an open sequence until Run() closes
// it, runs the plug-in, collects what it reported and opens a new sequence. Jobs scheduled during
// that run are worked off before Run() returns, their answers handed over last. Tests set the
// control fields before a run and read the output fields and notifications after it.
class UridMap {
public:
    UridMap()
    {
        // The handle is this object's own address, so the map must stay where it was built for as
        // long as the plug-in may call it.
        mMap.handle = this;
        mMap.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*>(h)->Map(uri); };
    }
    LV2_URID Map(const char* uri)
    {
        auto it = mIds.find(uri);
        if (it != mIds.end()) return it->second;
        // Ids start at 1 because LV2 reserves 0 for "no URID". Entries are not removed, so the
        // size plus one is unused: with two URIs known, the next new one gets 3.
        const LV2_URID id = LV2_URID(mIds.size() + 1);
        mIds.emplace(uri, id);
        return id;
    }
    LV2_URID_Map* Feature() { return &mMap; }

private:
    LV2_URID_Map mMap{};
    std::map<std::string, LV2_URID> mIds;
};

// One object read from the notify port. The value is 0 when the object carries none, and the frame
// is the event's offset within the run that reported it.
struct Lv2Notification {
    enum Kind { kParameterChange, kMidiLearn } kind;
    int32_t parameter;
    float value;
    int64_t frame;
    std::vector<int32_t> controllers;  // a learn state's bindings, one per controller
};

// The plug-in and the features hold pointers into this object (controls, atom buffers, options,
// schedule handle), so it must not move while the instance lives. Check Ok() after construction,
// before anything that uses the instance.
class Lv2TestHost {
public:
    explicit Lv2TestHost(bool withWorker = true, int32_t maxBlock = 4096, double rate = 44100,
                         const LV2_Feature* extra = nullptr)
    {
        mWorld = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(mWorld, nullptr, (std::string(KORDEL_BUNDLE_DIR) + "/").c_str());
        lilv_world_load_bundle(mWorld, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(mWorld, kordel_lv2::kPluginUri);
        mPlugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(mWorld), uri);
        lilv_node_free(uri);
        // Leaves mInstance null, which Ok() reports and the destructor allows for.
        if (!mPlugin) return;

        mMaxBlock = maxBlock;
        // The option points at mMaxBlock rather than holding the number, so a member is used that
        // outlives the constructor.
        mOptions[0] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), Map(LV2_ATOM__Int),
                       &mMaxBlock};
        // An entry with key 0 and a null value ends the options array.
        mOptions[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        mSchedule.handle = this;
        // Called inside run(): it copies into room made beforehand, as a real host's ring buffer would.
        mSchedule.schedule_work = [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
            auto* self = static_cast<Lv2TestHost*>(h);
            // Refuses a job when all 16 slots are taken or when it is larger than the room
            // reserved per slot. Within these limits the assign below does not allocate, so run()
            // stays free of allocation here.
            if (self->mWorkCount == self->mWork.size() || size > self->mWork[0].capacity())
                return LV2_WORKER_ERR_NO_SPACE;
            auto& job = self->mWork[self->mWorkCount++];
            job.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            return LV2_WORKER_SUCCESS;
        };
        for (auto& job : mWork) job.reserve(64);
        mMapFeature = {LV2_URID__map, mMap.Feature()};
        mOptionsFeature = {LV2_OPTIONS__options, mOptions};
        mWorkerFeature = {LV2_WORKER__schedule, &mSchedule};
        int n = 0;
        mFeatures[n++] = &mMapFeature;
        mFeatures[n++] = &mOptionsFeature;
        if (withWorker) mFeatures[n++] = &mWorkerFeature;
        // The test's own feature comes last. With both optional ones present, four entries and the
        // closing null fill mFeatures exactly.
        if (extra) mFeatures[n++] = extra;
        mFeatures[n] = nullptr;
        mInstance = lilv_plugin_instantiate(mPlugin, rate, mFeatures);
        if (!mInstance) return;

        // The forge must use the same map as the plug-in, or the atom types it writes would carry
        // numbers the plug-in does not recognise.
        lv2_atom_forge_init(&mForge, mMap.Feature());
        // Parameter ports come first, so the port index is also the index into controls. Each
        // control starts at the default from the bundle's description, or at 0 if none is given.
        for (uint32_t id = 0; id < kordel_lv2::kParameterPorts; ++id) {
            const LilvPort* port = lilv_plugin_get_port_by_index(mPlugin, id);
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(mPlugin, port, &def, &min, &max);
            controls[id] = def ? lilv_node_as_float(def) : 0.0f;
            lilv_node_free(def);
            lilv_node_free(min);
            lilv_node_free(max);
            lilv_instance_connect_port(mInstance, id, &controls[id]);
        }
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortLatency, &latency);
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortTempoOut, &tempoOut);
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortLoopLengthOut, &loopLengthOut);
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortBufferLengthOut, &bufferLengthOut);
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortEnabled, &enabled);
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortControl, mControl.data());
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortNotify, mNotify.data());
        // Null if the plug-in offers no worker interface, and Run() then skips the worker step.
        // Without the schedule feature no job gets queued, so that step finds nothing to do.
        mWorker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(mInstance, LV2_WORKER__interface));
        mState = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(mInstance, LV2_STATE__interface));
        Activate();
        // Opens the sequence now, so that events can be added before the first Run().
        BeginEvents();
    }

    ~Lv2TestHost()
    {
        if (mInstance) {
            // LV2 wants an activated instance deactivated before it is freed. The world goes last,
            // since the plug-in description belongs to it.
            Deactivate();
            lilv_instance_free(mInstance);
        }
        lilv_world_free(mWorld);
    }

    bool Ok() const { return mInstance != nullptr; }
    LilvInstance* Instance() const { return mInstance; }
    LV2_URID_Map* MapFeature() { return mMap.Feature(); }
    const LV2_Feature* const* Features() const { return mFeatures; }
    void Activate()
    {
        // The flag keeps activate and deactivate paired however often a test calls either one.
        if (!mActive) lilv_instance_activate(mInstance);
        mActive = true;
    }
    void Deactivate()
    {
        if (mActive) lilv_instance_deactivate(mInstance);
        mActive = false;
    }
    const LilvPlugin* Plugin() const { return mPlugin; }
    LilvWorld* World() const { return mWorld; }
    LV2_URID Map(const char* uri) { return mMap.Map(uri); }

    // Events for the next run.
    void AddMidi(int64_t frame, std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> message(bytes);
        // The forge appends and does not sort, so events must be added in ascending frame order,
        // with frames inside the next run.
        lv2_atom_forge_frame_time(&mForge, frame);
        lv2_atom_forge_atom(&mForge, uint32_t(message.size()), Map(LV2_MIDI__MidiEvent));
        // The write pads the body to 8 bytes, but the atom's size stays that of the message: a
        // 3-byte note takes 5 bytes of padding.
        lv2_atom_forge_write(&mForge, message.data(), uint32_t(message.size()));
    }
    // A time:Position as an atom:Object, or as an atom:Blank (a blank node) like older hosts send it.
    void AddPosition(int64_t frame, float bpm, bool blank = false)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&mForge, frame);
        if (blank) {
            LV2_Atom_Object_Body body = {1, Map(LV2_TIME__Position)};
            lv2_atom_forge_push(&mForge, &object, lv2_atom_forge_atom(&mForge, sizeof body, Map(LV2_ATOM__Blank)));
            lv2_atom_forge_write(&mForge, &body, sizeof body);
        } else {
            lv2_atom_forge_object(&mForge, &object, 0, Map(LV2_TIME__Position));
        }
        lv2_atom_forge_key(&mForge, Map(LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float(&mForge, bpm);
        // Closes the object only. The sequence around it stays open for further events.
        lv2_atom_forge_pop(&mForge, &object);
    }
    // One of the interface's requests; parameter < -1 sends none.
    void AddRequest(int64_t frame, const char* type, int32_t parameter = -2)
    {
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_frame_time(&mForge, frame);
        lv2_atom_forge_object(&mForge, &object, 0, Map(type));
        if (parameter >= -1) {
            lv2_atom_forge_key(&mForge, Map(KORDEL_LV2__parameter));
            lv2_atom_forge_int(&mForge, parameter);
        }
        lv2_atom_forge_pop(&mForge, &object);
    }

    // Runs `frames` frames of the given audio (null: silence), then lets the worker's jobs run and answer, as
    // a host's worker thread would between two runs.
    void Run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames)
    {
        std::vector<float> silence;
        if (!inL || !inR) {
            // At least one sample, so that the port gets a valid pointer even for a run of 0
            // frames.
            silence.assign(frames ? frames : 1, 0.0f);
            inL = inR = silence.data();
        }
        std::vector<float> scratchL, scratchR;
        if (!outL || !outR) {
            scratchL.assign(frames ? frames : 1, 0.0f);
            scratchR.assign(frames ? frames : 1, 0.0f);
            outL = scratchL.data();
            outR = scratchR.data();
        }
        // Audio ports are connected anew for each run, because the buffers belong to the caller or
        // to this call and may be gone afterwards.
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortInLeft, const_cast<float*>(inL));
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortInRight, const_cast<float*>(inR));
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortOutLeft, outL);
        lilv_instance_connect_port(mInstance, kordel_lv2::kPortOutRight, outR);
        // Ends the sequence opened by BeginEvents(). Objects inside it must be closed by now, as
        // the forge closes frames innermost first.
        lv2_atom_forge_pop(&mForge, &mSequenceFrame);
        auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(mNotify.data());
        // Before each run an atom output must state its free space, as a Chunk. The plug-in
        // overwrites this header with its sequence, so it is set again each time: 8192 * 8 - 8 =
        // 65528 bytes.
        notify->atom.size = uint32_t(mNotify.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        notify->atom.type = Map(LV2_ATOM__Chunk);
        // The hook encloses run() alone; the preparation above and the worker's jobs below fall
        // outside it.
        if (runHook) runHook(true);
        lilv_instance_run(mInstance, frames);
        if (runHook) runHook(false);
        ReadNotifications();
        BeginEvents();
        if (mWorker) {
            for (size_t i = 0; i < mWorkCount; ++i) {
                mWorker->work(lilv_instance_get_handle(mInstance), &Lv2TestHost::Respond, this,
                              uint32_t(mWork[i].size()), mWork[i].data());
            }
            // Reset before the answers go out, so a job scheduled from work_response() takes the
            // first slot and waits for the next Run().
            mWorkCount = 0;
            auto answers = std::move(mAnswers);
            mAnswers.clear();
            for (const auto& a : answers)
                mWorker->work_response(lilv_instance_get_handle(mInstance), uint32_t(a.size()), a.data());
        }
    }
    void Run(uint32_t frames) { Run(nullptr, nullptr, nullptr, nullptr, frames); }

    // Everything the plug-in reported since the last call.
    std::vector<Lv2Notification> TakeNotifications() { return std::exchange(mNotifications, {}); }

    // The state as the plug-in stores it, key by key, and a restore from such a map.
    std::map<LV2_URID, std::pair<LV2_URID, std::string>> SaveState()
    {
        // Maps key to type and bytes. The string is only a byte container, built with an explicit
        // size so that zero bytes survive. Keys and types are this host's URIDs, and another host
        // has the same numbers only if it mapped the URIs in the same order.
        std::map<LV2_URID, std::pair<LV2_URID, std::string>> out;
        auto store = [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                        uint32_t) -> LV2_State_Status {
            (*static_cast<std::map<LV2_URID, std::pair<LV2_URID, std::string>>*>(h))[key] = {
                type, std::string(static_cast<const char*>(value), size)};
            return LV2_STATE_SUCCESS;
        };
        mSaveStatus = mState->save(lilv_instance_get_handle(mInstance), store, &out, LV2_STATE_IS_POD, nullptr);
        return out;
    }
    LV2_State_Status RestoreState(const std::map<LV2_URID, std::pair<LV2_URID, std::string>>& state)
    {
        auto retrieve = [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                           uint32_t* flags) -> const void* {
            auto& m = *static_cast<const std::map<LV2_URID, std::pair<LV2_URID, std::string>>*>(h);
            auto it = m.find(key);
            // Null tells the plug-in that the key is not in the state, so a test can drop an entry
            // to try a partial restore.
            if (it == m.end()) return nullptr;
            *size = it->second.second.size();
            *type = it->second.first;
            *flags = LV2_STATE_IS_POD;
            // Points into the caller's map, which stays unchanged and alive until restore()
            // returns.
            return it->second.second.data();
        };
        return mState->restore(lilv_instance_get_handle(mInstance), retrieve,
                               const_cast<std::map<LV2_URID, std::pair<LV2_URID, std::string>>*>(&state), 0, nullptr);
    }
    LV2_State_Status LastSaveStatus() const { return mSaveStatus; }

    // Called just before (true) and after (false) the plug-in's run().
    void (*runHook)(bool entering) = nullptr;

    float controls[kordel_lv2::kParameterPorts] = {};
    // The -1 stays until the plug-in writes the port.
    float latency = -1, tempoOut = -1, loopLengthOut = -1, bufferLengthOut = -1;
    float enabled = 1;

private:
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Lv2TestHost*>(h);
        // Copies the answer, since the plug-in's data need only last for this call. A job may
        // answer several times; the order is kept.
        self->mAnswers.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return LV2_WORKER_SUCCESS;
    }

    void BeginEvents()
    {
        // Setting the buffer rewinds the forge to its start, which drops the events of the
        // previous run.
        lv2_atom_forge_set_buffer(&mForge, reinterpret_cast<uint8_t*>(mControl.data()),
                                  mControl.size() * sizeof(uint64_t));
        // Unit 0 means that time stamps count audio frames. The frame stays open so that each
        // event added enlarges the sequence.
        lv2_atom_forge_sequence_head(&mForge, &mSequenceFrame, 0);
    }

    void ReadNotifications()
    {
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(mNotify.data());
        const LV2_URID change = Map(KORDEL_LV2__ParameterChange), learn = Map(KORDEL_LV2__MidiLearn);
        const LV2_URID parameter = Map(KORDEL_LV2__parameter), value = Map(KORDEL_LV2__value);
        const LV2_URID controllers = Map(KORDEL_LV2__controllers), vectorType = Map(LV2_ATOM__Vector);
        LV2_ATOM_SEQUENCE_FOREACH (seq, ev) {
            if (!lv2_atom_forge_is_object_type(&mForge, ev->body.type)) continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            const LV2_Atom *p = nullptr, *v = nullptr, *c = nullptr;
            // Looks up the three keys in one pass; a key that is absent leaves its pointer null.
            // The pointers lead into mNotify, so what is kept must be copied before the next run.
            lv2_atom_object_get(object, parameter, &p, value, &v, controllers, &c, 0);
            if (!p) continue;
            Lv2Notification n{};
            n.kind = object->body.otype == learn ? Lv2Notification::kMidiLearn : Lv2Notification::kParameterChange;
            // The kind chosen above is provisional: objects that are neither a learn state nor a
            // parameter change are dropped here.
            if (object->body.otype != learn && object->body.otype != change) continue;
            n.parameter = reinterpret_cast<const LV2_Atom_Int*>(p)->body;
            n.value = v ? reinterpret_cast<const LV2_Atom_Float*>(v)->body : 0.0f;
            n.frame = ev->time.frames;
            if (c && c->type == vectorType) {
                const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(c);
                if (vector->body.child_type == Map(LV2_ATOM__Int) && vector->body.child_size == sizeof(int32_t)) {
                    const auto* first = reinterpret_cast<const int32_t*>(vector + 1);
                    // The elements follow the vector's header, and the atom's size counts the
                    // 8-byte vector body as well. A size of 16 gives (16 - 8) / 4 = 2 controllers,
                    // a size of 8 gives none.
                    n.controllers.assign(first, first + (c->size - sizeof vector->body) / sizeof(int32_t));
                }
            }
            mNotifications.push_back(n);
        }
    }

    LilvWorld* mWorld = nullptr;
    const LilvPlugin* mPlugin = nullptr;
    LilvInstance* mInstance = nullptr;
    bool mActive = false;
    UridMap mMap;
    int32_t mMaxBlock = 4096;
    LV2_Options_Option mOptions[2]{};
    LV2_Worker_Schedule mSchedule{};
    LV2_Feature mMapFeature{}, mOptionsFeature{}, mWorkerFeature{};
    const LV2_Feature* mFeatures[5] = {};
    const LV2_Worker_Interface* mWorker = nullptr;
    const LV2_State_Interface* mState = nullptr;
    LV2_State_Status mSaveStatus = LV2_STATE_SUCCESS;
    LV2_Atom_Forge mForge{};
    LV2_Atom_Forge_Frame mSequenceFrame{};
    // Elements of 64 bits give the 8-byte alignment that atoms need. The ports are connected to
    // this storage once, in the constructor, so neither vector may be resized later.
    std::vector<uint64_t> mControl = std::vector<uint64_t>(4096);
    std::vector<uint64_t> mNotify = std::vector<uint64_t>(8192);
    std::vector<std::vector<uint8_t>> mWork = std::vector<std::vector<uint8_t>>(16), mAnswers;
    size_t mWorkCount = 0;
    std::vector<Lv2Notification> mNotifications;
};
