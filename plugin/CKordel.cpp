// The effect's lifecycle, stream rules, saved state and the render chain down to its engine.
#include "plugin/CKordel.h"

#include <algorithm>
#include <vector>

#include "platform/au/AudioUnitHost.h"
#include "platform/au/ComponentManager.h"
#include "platform/au/SavedState.h"

// Ties a stereo audio unit to one engine chosen at construction. A block enters at
// ProcessBufferLists, Process copies the parameters into m_sValues, and Filter hands waiting
// requests to the engine and runs it. Initialize and Reset take the change side of the guard whose
// render side a block holds, which keeps the engine from being altered while it renders. What
// cannot be done at once is left in atomic request words, which Filter reads at the start of a
// block. Restoring a state ends in a Reset, so the engine starts afresh with the new values.
const AUChannelInfo CKordel::s_asChannels[1] = {{2, 2}};

static_assert(std::all_of(std::begin(kKordelEngines), std::end(kKordelEngines),
                          [](const KordelEngineIdentity& e) {
                              return e.lowestRate >= CAStreamBasicDescription::kMinSampleRate &&
                                     e.highestRate <= CAStreamBasicDescription::kMaxSampleRate;
                          }),
              "an engine's rates are rates the kit takes");

CKordel::CKordel(ComponentInstance inInstance, KordelEngineKind inEngine)
    : AUMIDIEffectBase(inInstance, false), m_eEngine(inEngine), m_pEngine(MakeKordelEngine(inEngine))
{
    // When a constructor throws, the object's destructor does not run, so StoreMidiLearn is not
    // reached with tables that were never filled.
    if (!m_pEngine) throw OSStatus(kAudioUnitErr_InvalidProperty);
    // Storing the defaults in ID order also creates the parameters, so the host's list is exactly 0 to 31.
    for (UInt32 id = 0; id < s_nbPar; ++id) Globals()->SetParameter(id, s_asParInfo[id].defaultValue);

    // The slots get defined values before LoadMidiLearn runs; the other way round, this loop would
    // overwrite whatever that call puts there. The value -1 lies outside the parameter IDs, which
    // begin at 0.
    for (int n = 0; n < 128; ++n) {
        m_anMidiLearn[n].store(-1, std::memory_order_relaxed);
        m_abMidiLearnInc[n].store(1, std::memory_order_relaxed);
    }
    m_nMidiLearnPar.store(-1, std::memory_order_relaxed);
    // Both requests start raised, so the first block passes a sync and a phase restart to the
    // engine.
    m_bSyncRequest.store(1, std::memory_order_relaxed);
    m_bPhaseRequest.store(1, std::memory_order_relaxed);
    LoadMidiLearn();
}

CKordel::~CKordel() { StoreMidiLearn(); }

// The checks come before the engine is touched, and the base class is initialized last, so a
// refused format or a failed Prepare leaves the unit uninitialized.
OSStatus CKordel::Initialize()
{
    if (!GetElement(kAudioUnitScope_Input, 0) || !GetElement(kAudioUnitScope_Output, 0))
        throw OSStatus(kAudioUnitErr_InvalidElement);
    const UInt32 inChannels = GetStreamFormat(kAudioUnitScope_Input, 0).mChannelsPerFrame;
    const UInt32 outChannels = GetStreamFormat(kAudioUnitScope_Output, 0).mChannelsPerFrame;
    // Equal counts are not enough: one channel in and one out gets past ChangeStreamFormat but is
    // refused here.
    if (inChannels != outChannels || inChannels != 2) return kAudioUnitErr_FormatNotSupported;
    // The rates the hosts are told of are the ones refused here, whichever engine runs.
    if (!kKordelEngines[size_t(m_eEngine)].RunsAt(GetSampleRate())) return kAudioUnitErr_FormatNotSupported;
    if (!m_sRenderGuard.EnterChange()) return kAudioUnitErr_FailedInitialization;
    const bool prepared = m_pEngine->Prepare(GetSampleRate(), GetMaxFramesPerSlice());
    // Left before the result is looked at, so a failed Prepare does not keep the guard and silence
    // every later block.
    m_sRenderGuard.LeaveChange();
    if (!prepared) return kAudioUnitErr_FormatNotSupported;
    return AUEffectBase::Initialize();
}

// Scope and element are ignored: a reset concerns the whole engine. It reports success even when
// the engine's part is put off to the next block.
OSStatus CKordel::Reset(AudioUnitScope, AudioUnitElement)
{
    if (m_sRenderGuard.EnterChange()) {
        m_pEngine->Reset();
        m_sRenderGuard.LeaveChange();
    } else {
        // Asked for from within a block on the render thread: the next block starts with it.
        m_bResetRequest.store(1, std::memory_order_relaxed);
    }
    // Raised on both paths, so the first block after a reset also asks for sync and phase. With a
    // postponed reset, Filter resets the engine first and then passes these on.
    m_bSyncRequest.store(1, std::memory_order_relaxed);
    m_bPhaseRequest.store(1, std::memory_order_relaxed);
    return noErr;
}

OSStatus CKordel::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                   AudioUnitParameterInfo& outParameterInfo)
{
    // The ID is unsigned, so the upper bound is the only range check the table lookup needs.
    if (inScope != kAudioUnitScope_Global || inParameterID >= s_nbPar) return kAudioUnitErr_InvalidParameter;
    outParameterInfo = s_asParInfo[inParameterID];
    return noErr;
}

OSStatus CKordel::GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                           CFArrayRef* outStrings)
{
    if (inScope != kAudioUnitScope_Global || inParameterID != kKordelParSync) return kAudioUnitErr_InvalidProperty;
    // A null pointer asks only whether the parameter has value names, so no array is made.
    // Otherwise each successful call creates a new array, whose reference passes to the caller.
    if (!outStrings) return noErr;
    // Constant strings live as long as the process, so the array need not own them beyond its own life.
    static const CFStringRef names[kKordelSyncValueCount] = {KCFStringMakeConstant(kKordelSyncValueNames[0]),
                                                             KCFStringMakeConstant(kKordelSyncValueNames[1]),
                                                             KCFStringMakeConstant(kKordelSyncValueNames[2])};
    *outStrings = CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(const_cast<CFStringRef*>(names)),
                                kKordelSyncValueCount, &kCFTypeArrayCallBacks);
    return noErr;
}

namespace {

// The state without the end marker's value, which is neither readable nor writable; null when the state has
// none (or is no state of ours, which the kit then refuses as it stands).
CFPropertyListRef CopyStateWithoutEndMarker(CFPropertyListRef state, ComponentInstance instance, UInt32 version)
{
    ComponentDescription desc{};
    KComponentInstanceGetDescription(instance, &desc);
    std::vector<KSavedStateParameter> values;
    // The description of this instance goes into the read, and again into the state built below,
    // so the copy is labelled as the same component's.
    if (KSavedStateRead(state, desc, values) != noErr) return nullptr;
    // This moves the kept values forward in their order and returns the new end. If that is the
    // old end there was no marker, and null tells RestoreState to use the state as it came.
    const auto last = std::remove_if(values.begin(), values.end(),
                                     [](const KSavedStateParameter& v) { return v.id == kKordelParLast; });
    if (last == values.end()) return nullptr;
    // The tail behind the new end holds leftovers, which would otherwise be written into the new
    // state.
    values.erase(last, values.end());
    // The new state carries the version passed in, not the one it was saved with. The caller has
    // to release it.
    return KSavedStateCreate(desc, version, values);
}

}  // namespace

OSStatus CKordel::RestoreState(CFPropertyListRef inData)
{
    // A state may arrive before the host has initialized the unit. The result is dropped on
    // purpose: the parameters are restored even if the stream format is refused.
    if (!IsInitialized()) (void)DoInitialize();
    CFPropertyListRef filtered = CopyStateWithoutEndMarker(inData, GetComponentInstance(), Version());
    const OSStatus result = AUBase::RestoreState(filtered ? filtered : inData);
    // Only the filtered copy belongs to this method; the state passed in stays the caller's.
    if (filtered) CFRelease(filtered);
    // Done even after a failed restore, since some values may have changed by then.
    Reset(kAudioUnitScope_Global, 0);
    return result;
}

// Writes a single entry, so the array must have room for at least one.
void CKordel::GetUIComponentDescs(ComponentDescription* inDescArray)
{
    inDescArray[0].componentType = kAudioUnitCarbonViewComponentType;
    inDescArray[0].componentSubType = FourCC("Kord");
    inDescArray[0].componentManufacturer = FourCC("Vemo");
    inDescArray[0].componentFlags = 0;
    // A mask of zero means that no flag takes part when the component is looked up.
    inDescArray[0].componentFlagsMask = 0;
}

// The host wants seconds: 480 samples at 48000 Hz make 0.01.
Float64 CKordel::GetLatency() { return Float64(m_pEngine->LatencySamples()) / GetSampleRate(); }

UInt32 CKordel::SupportedNumChannels(const AUChannelInfo** outInfo)
{
    // The pointer is optional; a caller that passes null learns just the number of entries. The
    // table is static, so nothing has to be freed.
    if (outInfo) *outInfo = s_asChannels;
    return 1;
}

OSStatus CKordel::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                     const CAStreamBasicDescription& inPrevFormat,
                                     const CAStreamBasicDescription& inNewFormat)
{
    // These rules apply only when the channel count changes; other changes go straight to the base
    // class.
    if (inNewFormat.mChannelsPerFrame != inPrevFormat.mChannelsPerFrame) {
        if (inNewFormat.mChannelsPerFrame > 2) return kAudioUnitErr_FormatNotSupported;
        // The flag is consulted for linear PCM alone, because format flags have other meanings in
        // other formats.
        const bool nonInterleaved = inNewFormat.mFormatID == kAudioFormatLinearPCM &&
                                    (inNewFormat.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
        // Counts the channels sharing one buffer. Stereo with separate buffers gives 1 and passes,
        // interleaved stereo gives 2 and is refused, and mono gives 1 either way.
        const UInt32 interleavedChannels = nonInterleaved ? 1 : inNewFormat.mChannelsPerFrame;
        if (interleavedChannels > 1) return kAudioUnitErr_FormatNotSupported;
    }
    return AUEffectBase::ChangeStreamFormat(inScope, inElement, inPrevFormat, inNewFormat);
}

OSStatus CKordel::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags, const AudioBufferList& inBuffer,
                                     AudioBufferList& outBuffer, UInt32 inFramesToProcess)
{
    if (inBuffer.mNumberBuffers >= 2 && outBuffer.mNumberBuffers >= 2) {
        auto* outLeft = static_cast<float*>(outBuffer.mBuffers[0].mData);
        auto* outRight = static_cast<float*>(outBuffer.mBuffers[1].mData);
        // Entering must not wait, as this is the render thread; when it fails, the engine is left
        // alone for this block.
        if (m_sRenderGuard.EnterRender()) {
            // Only there to fill the signature: Process leaves the argument unnamed and never sets
            // it.
            bool silence = false;
            Process(static_cast<const float*>(inBuffer.mBuffers[0].mData),
                    static_cast<const float*>(inBuffer.mBuffers[1].mData), outLeft, outRight, inFramesToProcess, 1,
                    silence);
            m_sRenderGuard.LeaveRender();
        } else {
            // Another thread resets or prepares the engine: this block is silent rather than late.
            std::fill(outLeft, outLeft + inFramesToProcess, 0.0f);
            std::fill(outRight, outRight + inFramesToProcess, 0.0f);
        }
    }
    // Cleared whatever the input was, because the engine can still have sound to give after silent
    // input, and a host may skip a buffer marked silent.
    ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}

void CKordel::Process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, UInt32 frames, int,
                      bool&)
{
    const AUElement* globals = Globals();
    // Each value is read once per block, so the engine works with one fixed set; a change the host
    // makes after this loop counts from the next block. Filter relies on m_sValues being filled
    // here first.
    for (UInt32 id = 0; id < kKordelParameterCount; ++id) m_sValues.value[id] = globals->GetParameter(id);
    Filter(inLeft, inRight, outLeft, outRight, frames, KordelShiftRatio(m_sValues[kKordelParShift]));
}

void CKordel::Filter(const float* inLeft, const float* inRight, float* outLeft, float* outRight, UInt32 frames,
                     float pitchRatio)
{
    if (m_bResetRequest.load(std::memory_order_relaxed)) {
        // Cleared before the reset is done, so a request raised meanwhile stays for the next
        // block. Relaxed order is enough, as the word is a mere flag and publishes no other data.
        m_bResetRequest.store(0, std::memory_order_relaxed);
        m_pEngine->Reset();
    }
    // A phase request raised while this block runs is dropped with the one it copied, as the block's end
    // clears the word.
    if (m_bSyncRequest.load(std::memory_order_relaxed)) {
        m_bSyncRequest.store(0, std::memory_order_relaxed);
        m_pEngine->RequestSync();
    }
    const bool phaseRequest = m_bPhaseRequest.load(std::memory_order_relaxed) != 0;
    if (phaseRequest) m_pEngine->RequestPhaseRestart();
    m_pEngine->Process(m_sValues, pitchRatio, inLeft, inRight, outLeft, outRight, frames, *this);
    // Cleared only if this block passed a request on; one that arrives during a block that began
    // without any is kept for the next.
    if (phaseRequest) m_bPhaseRequest.store(0, std::memory_order_relaxed);
}

// Goes through the notifying call, not straight into Globals(), so that the host and an open view
// hear of the change.
void CKordel::PublishParameter(uint32_t id, float value) { SetParameterWithNotification(id, value); }

bool CKordel::GetBeatAndTempo(double* beat, double* tempo)
{
    // Without a host callback both outputs stay unwritten, so the caller must look at the result
    // before using them.
    if (!HasBeatAndTempoCallback()) return false;
    (void)CallHostBeatAndTempo(beat, tempo);
    return true;
}

void CKordel::SetParameterWithNotification(AudioUnitParameterID id, Float32 value)
{
    const AudioUnitParameter parameter = {GetComponentInstance(), id, kAudioUnitScope_Global, 0};
    // With no listener named as the sender, none is left out of the notification. The last
    // argument puts the change at the start of the buffer.
    AUParameterSet(nullptr, nullptr, &parameter, value, 0);
}
