// Plain types, constants and status codes of the audio-unit kit: what an effect, its editor and a host
// exchange. Only standard headers and the core objects; no behaviour lives here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/CoreObjects.h"

// ---------------------------------------------------------------------------------------------------------
// Four-character codes and status codes.

constexpr uint32_t FourCC(const char (&s)[5])
{
    // The first character lands in the top byte, so "aufx" (bytes 61 75 66 78) becomes 0x61756678.
    // Each character goes through uint8_t first, because a negative char would otherwise
    // sign-extend and set the higher bytes. The widening to uint32_t keeps the shift by 24 out of
    // the sign bit of an int. The array of five is four characters and the terminator, so a
    // literal of another length does not compile.
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// The underlying type is OSStatus, so a function can return these directly and a caller can
// compare them with noErr. The numbers cross the border between separately built objects and must
// not be changed.
enum : OSStatus {
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidOfflineRender = -10848,
    kAudioUnitErr_Unauthorized = -10847,
    // Written in decimal because 0x80008001 is 2147516417, which does not fit a signed 32-bit
    // value; less 4294967296 it is -2147450879. The component manager returns it for an instance
    // that is null or lacks the live mark.
    badComponentInstance = -2147450879,  // 0x80008001
    // The component manager's answer to an open or close request sent through the general dispatch
    // call.
    badComponentSelector = -2147450878,  // 0x80008002
    // Returned for a null component, and for a loaded object that lacks the entry symbol its info
    // file names.
    invalidComponentID = -3000,
    // Returned when a component's object file is missing or the dynamic loader rejects it.
    resFNotFound = -193,
    memFullErr = -108,
    paramErr = -50,
    eventNotHandledErr = -9874,
    errControlDataNotSupported = -30581,  // the same value as the view system's "tag not supported"
    errCouldNotAcceptFocus = -30585,
    errDataSizeMismatch = -30591,
    // The component manager uses it when an open reports success but leaves the instance without
    // storage.
    kGenericFailure = -1,
};

// ---------------------------------------------------------------------------------------------------------
// Scopes, elements, parameters.

typedef uint32_t AudioUnitScope;
// Scope, element, parameter and property numbers are all plain uint32_t under different names. The
// compiler therefore accepts them in the wrong order, and argument order has to be checked by eye.
typedef uint32_t AudioUnitElement;
typedef uint32_t AudioUnitParameterID;
typedef float AudioUnitParameterValue;
typedef uint32_t AudioUnitPropertyID;

// An element number has meaning only together with its scope: element 0 of the input scope and
// element 0 of the output scope are different things.
enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

typedef uint32_t AudioUnitParameterUnit;
// The values run from 0 to 25 without a gap. They are part of the binary interface between host
// and effect, so a new unit needs a new number and an existing one keeps its own.
enum : AudioUnitParameterUnit {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
    kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
    kAudioUnitParameterUnit_Pan = 18,
    kAudioUnitParameterUnit_Meters = 19,
    kAudioUnitParameterUnit_AbsoluteCents = 20,
    kAudioUnitParameterUnit_Octaves = 21,
    kAudioUnitParameterUnit_BPM = 22,
    kAudioUnitParameterUnit_Beats = 23,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
};

// One bit each, combined with OR in the flags field of AudioUnitParameterInfo. The constants are
// unsigned because bit 31 would not fit a signed int; readable and writable together give
// 0xC0000000.
enum : uint32_t {
    kAudioUnitParameterFlag_HasName = 1u << 20,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_NonRealTime = 1u << 24,
    kAudioUnitParameterFlag_CanRamp = 1u << 25,
    kAudioUnitParameterFlag_ExpertMode = 1u << 26,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28,
    kAudioUnitParameterFlag_IsElementMeta = 1u << 29,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

// The parameter-information record, field by field in the platform's public order.
struct AudioUnitParameterInfo {
    // A fixed field that holds 51 bytes of text and the terminator. On a 64-bit target four bytes
    // of padding follow, so that the next pointer starts at byte 56.
    char name[52];
    CFStringRef unitName;
    uint32_t clumpID;
    // The string form of the name, not bound by the 52 bytes above.
    // kAudioUnitParameterFlag_HasCFNameString in flags says that it is filled in, so test that bit
    // before using the pointer.
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    // Expressed in the same unit as minValue and maxValue, and expected to lie between them.
    AudioUnitParameterValue defaultValue;
    uint32_t flags;
};

// ---------------------------------------------------------------------------------------------------------
// Components.

struct ComponentRecord;
// The record is defined inside the component manager, so other code can hold and pass the pointer
// but not reach its fields. The next two names are the same pointer type: the compiler does not
// tell an effect instance from an editor instance.
typedef ComponentRecord* ComponentInstance;
typedef ComponentInstance AudioUnit;
typedef ComponentInstance AudioUnitCarbonView;

// Serves both as a component's identity and as a search pattern. In a pattern, a zero type,
// subtype or manufacturer matches every value. The five 32-bit fields leave no padding, which the
// component manager relies on when it compares two descriptions byte by byte.
struct ComponentDescription {
    uint32_t componentType;
    uint32_t componentSubType;
    uint32_t componentManufacturer;
    uint32_t componentFlags;
    // Used from the pattern's side in a search: the flag bits set here must agree, and the others
    // are ignored. A mask of zero therefore accepts whatever flags a component has.
    uint32_t componentFlagsMask;
};

// Built with the first character in the top byte, the order in which the component manager packs
// the strings of an info file, so a code from either source compares equal.
enum : uint32_t {
    kAudioUnitType_Effect = FourCC("aufx"),
    kAudioUnitType_MusicEffect = FourCC("aumf"),
    kAudioUnitCarbonViewComponentType = FourCC("auvw"),
};

// A request to a component entry. The selector is the signed 16-bit field at bytes 2-3. The parameter
// words are pointer-sized so that a 64-bit host can pass pointers through them; they follow the header at
// the next pointer-aligned offset (byte 8 on x86-64, byte 4 on a 32-bit target).
struct ComponentParameters {
    uint8_t flags;
    // One byte limits a request to 255 bytes of parameters, which is 31 whole words of eight bytes
    // on a 64-bit target.
    uint8_t paramSize;  // bytes of parameter words that follow
    int16_t what;
    // Declared with one entry but followed by as many words as paramSize covers, so sizeof gives
    // the size of a one-word request, not of a longer one. In open, close and dispatched requests
    // word 0 is the instance.
    intptr_t params[1];
};

// The storage argument is null during open, since the object does not exist yet. Later calls
// receive the pointer that the component stored on its instance.
typedef OSStatus (*ComponentEntryProc)(ComponentParameters* params, void* storage);

// Selectors of the component entry. Open and close are the component manager's own; the rest are the kit's,
// one per call a host makes.
enum : int16_t {
    // Sent by the component manager itself while it creates an instance; the general dispatch call
    // refuses this selector and the close selector.
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,

    // Host and component may be built separately and agree only on these numbers. They have gaps
    // and are not listed in strict order, so take a free number by searching the whole list, not
    // by adding one to the last line.
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitAddPropertyListenerSelect = 10,
    kAudioUnitRemovePropertyListenerSelect = 11,
    kAudioUnitAddRenderNotifySelect = 15,
    kAudioUnitRemoveRenderNotifySelect = 16,
    kAudioUnitRenderSelect = 14,
    kAudioUnitScheduleParametersSelect = 17,
    kMusicDeviceMIDIEventSelect = 0x0101,
    kMusicDeviceSysExSelect = 0x0102,

    // The offset of 0x100 gives 0x0201 here and 0x0202 below, clear of the music device selectors
    // 0x0101 and 0x0102, so one switch can hold both groups.
    kAudioUnitCarbonViewCreateSelect = 0x0101 + 0x100,  // the editor component's own selector
    kAudioUnitCarbonViewSetEventListenerSelect = 0x0102 + 0x100,
};

// ---------------------------------------------------------------------------------------------------------
// Properties.

enum : AudioUnitPropertyID {
    // Property numbers are shared by host and effect across the binary border. Each one also fixes
    // the type of the data passed with it, so a reused number would make one side read the other's
    // bytes as the wrong structure.
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_GetUIComponentList = 18,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_ParameterStringFromValue = 33,
    kAudioUnitProperty_ParameterValueFromString = 38,
    kAudioUnitProperty_ParameterIDName = 34,
    kAudioUnitProperty_ParameterClumpName = 35,
    kAudioUnitProperty_PresentPreset = 36,
    // A second name for number 33. The two names cannot both be case labels in one switch.
    kAudioUnitProperty_ParameterValueName = kAudioUnitProperty_ParameterStringFromValue,
};

// ---------------------------------------------------------------------------------------------------------
// Audio data.

typedef double Float64;
// Buffers, formats and records are laid out in these fixed widths. The format check compares frame
// sizes with sizeof(Float32), which is 4.
typedef float Float32;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint8_t UInt8;
typedef float AudioSampleType;

enum : uint32_t {
    kAudioFormatLinearPCM = FourCC("lpcm"),
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    // The big-endian bit stays clear, so native means little-endian here. The value is 1 + 8 = 9;
    // with the non-interleaved bit added, as in the canonical format, it becomes 41.
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

// The byte counts describe one buffer, not the whole stream. Non-interleaved stereo float has 4
// bytes per frame because each channel has its own buffer; the same audio interleaved would have
// 8.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

// A view of sample memory with no ownership: nothing here frees mData. A slice of 512 frames of
// one float channel has an mDataByteSize of 2048.
struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];  // mNumberBuffers entries; allocate with AudioBufferListSize()
};

// Counts from the offset of mBuffers, so the padding after mNumberBuffers is included. On a 64-bit
// target that offset is 8 and an AudioBuffer takes 16 bytes, so two buffers need 40.
constexpr size_t AudioBufferListSize(UInt32 buffers)
{
    // Zero buffers are sized as one, so the result is not smaller than the declared structure.
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers ? buffers : 1);
}

// The counts are signed because the platform's convention uses negative numbers, such as -1, as
// wildcards. Test the sign before converting to an unsigned channel count.
struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

struct SMPTETime {
    SInt16 mSubframes, mSubframeDivisor;
    UInt32 mCounter, mType, mFlags;
    SInt16 mHours, mMinutes, mSeconds, mFrames;
};

// Only the members whose bit is set in mFlags carry a meaning. The others may hold leftovers and
// must not be used in a calculation.
struct AudioTimeStamp {
    Float64 mSampleTime;
    uint64_t mHostTime;
    Float64 mRateScalar;
    uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

enum : UInt32 {
    kAudioTimeStampSampleTimeValid = 1u << 0,
};

typedef UInt32 AudioUnitRenderActionFlags;
// Separate bits in a word that the render callback receives by pointer, so it carries information
// both ways. Test one with a bitwise AND, since several may be set at once.
enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
    kAudioOfflineUnitRenderAction_Preflight = 1u << 5,
    kAudioOfflineUnitRenderAction_Render = 1u << 6,
    kAudioOfflineUnitRenderAction_Complete = 1u << 7,
    kAudioUnitRenderAction_PostRenderError = 1u << 8,
};

// The host's input: called by the effect base to pull a slice of input.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                                     AudioBufferList* ioData);

// The two members belong together: inputProcRefCon is handed back as the first argument of
// inputProc. What it points to has to live as long as the callback can be called.
struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
};

// Host callbacks (property kAudioUnitProperty_HostCallbacks). Any entry may be null.
typedef OSStatus (*HostCallback_GetBeatAndTempo)(void* inHostUserData, Float64* outCurrentBeat,
                                                 Float64* outCurrentTempo);
// Like its neighbours, it returns a status and writes its answers through pointers. Give the
// variables a value beforehand and use the answers only when the status is noErr.
typedef OSStatus (*HostCallback_GetMusicalTimeLocation)(void* inHostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
                                                        Float32* outTimeSig_Numerator,
                                                        UInt32* outTimeSig_Denominator,
                                                        Float64* outCurrentMeasureDownBeat);
typedef OSStatus (*HostCallback_GetTransportState)(void* inHostUserData, Boolean* outIsPlaying,
                                                   Boolean* outTransportStateChanged,
                                                   Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                   Float64* outCycleStartBeat, Float64* outCycleEndBeat);

// One user pointer serves the three procedures and is passed as their first argument.
struct HostCallbackInfo {
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
};

// The listener learns which property changed and where, but not the new value, which it must fetch
// itself. Closing an instance drops its listeners before the component's own close runs.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

// One parameter of one unit, as the host API names it.
struct AudioUnitParameter {
    // The four members identify a parameter only together: the same ID under another scope or
    // element is another parameter. The unit is a plain pointer and does not keep the instance
    // open.
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

// A parameter's value strings (kAudioUnitProperty_ParameterValueStrings): the caller releases the array.
// Value formatting through the property kAudioUnitProperty_ParameterStringFromValue.
struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;  // the caller releases it
};

// The reverse conversion. One record carries the question and the answer: the caller fills in the
// ID and the text, and the number comes back in outValue.
struct AudioUnitParameterValueFromString {
    AudioUnitParameterID inParamID;
    CFStringRef inString;
    AudioUnitParameterValue outValue;
};
