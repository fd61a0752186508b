// The unit the editor edits inside the LV2 interface: a small component of the interface's own, not an
// effect instance (so it writes no preferences). Its parameter list and information come from the effect's
// parameter table; its values are what the host last told the interface; the editor's parameter and
// property sets go to a sink (the interface, which turns them into port writes and messages).
//
// Everything here runs on the interface's thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/CKordelParameters.h"
#include "platform/au/AudioUnitHost.h"

class KordelUiProxy {
public:
    static constexpr UInt32 kCount = kKordelParameterCount;
    static constexpr UInt32 kControllers = 128;

    // Receives what the editor sets on the unit.
    class Sink {
    public:
        virtual void ParameterSet(AudioUnitParameterID id, Float32 value) = 0;
        virtual void PropertySet(AudioUnitPropertyID id, SInt32 value) = 0;

    protected:
        ~Sink() = default;
    };

    // Registers the component of the bundle's plug-in `row` (an index into kLv2Plugins) once per process and
    // returns it (null for no such row or when the component manager refuses).
    static Component Registered(size_t row);
    // The proxy behind an instance of the registered component, or null for any other instance.
    static KordelUiProxy* FromInstance(AudioUnit unit);
    static OSStatus Entry(ComponentParameters* params, void* storage);

    explicit KordelUiProxy(AudioUnit unit);
    KordelUiProxy(const KordelUiProxy&) = delete;
    KordelUiProxy& operator=(const KordelUiProxy&) = delete;

    void SetSink(Sink* sink) { mSink = sink; }

    // A value the host reports (a port event, a change the effect made itself): stored, clamped to the
    // parameter's range, and announced to the editor's listeners; never sent back to the host. False for an
    // unknown parameter or a value that is not a number.
    bool HostChangedParameter(AudioUnitParameterID id, Float32 value);
    // The parameter waiting for a controller, as the plug-in reports it (-1: none).
    void HostChangedMidiLearn(SInt32 parameter) { mMidiLearn = parameter; }
    // The parameter each controller is bound to (-1: none), as the plug-in reports it; the editor reads it
    // as the learn table.
    void HostChangedLearnTable(const SInt16 (&table)[kControllers]) { std::copy_n(table, kControllers, mLearnTable); }

    Float32 Value(AudioUnitParameterID id) const { return id < kCount ? mValues[id] : 0.0f; }
    SInt32 MidiLearn() const { return mMidiLearn; }


private:
    OSStatus Dispatch(ComponentParameters* params);
    OSStatus PropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, UInt32* outSize,
                          Boolean* outWritable) const;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData,
                         UInt32* ioSize) const;
    OSStatus SetProperty(AudioUnitPropertyID id, const void* data, UInt32 size);
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, Float32 value);

    AudioUnit mUnit;
    Sink* mSink = nullptr;
    Float32 mValues[kCount];
    SInt32 mMidiLearn = -1;
    SInt16 mLearnTable[kControllers];
};
