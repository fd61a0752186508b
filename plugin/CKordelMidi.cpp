// MIDI: note-on retunes the effect; control changes drive the parameters bound to them by MIDI learn, whose
// bindings persist in the preferences from one instance to the next.
#include <cmath>

#include "platform/au/AudioUnitHost.h"
#include "platform/prefs/Preferences.h"
#include "plugin/CKordel.h"

namespace {

CFStringRef ApplicationID() { return CFSTR(kKordelBundleIdentifier); }

// The stored value for key when it is an array of exactly 128 elements of the given type; null otherwise, so
// that a value of another shape reads as missing.
CFArrayRef CopyLearnArray(CFStringRef key, CFTypeID elementType)
{
    CFPropertyListRef value = CFPreferencesCopyAppValue(key, ApplicationID());
    if (!value) return nullptr;
    bool ok = CFGetTypeID(value) == CFArrayGetTypeID() && CFArrayGetCount(CFArrayRef(value)) == 128;
    for (CFIndex n = 0; ok && n < 128; ++n) {
        CFTypeRef element = CFTypeRef(CFArrayGetValueAtIndex(CFArrayRef(value), n));
        ok = element && CFGetTypeID(element) == elementType;
        if (ok && elementType == CFNumberGetTypeID()) {
            SInt16 id = 0;
            ok = CFNumberGetValue(CFNumberRef(element), kCFNumberSInt16Type, &id);
        }
    }
    if (!ok) {
        CFRelease(value);
        return nullptr;
    }
    return CFArrayRef(value);
}

}  // namespace

void CKordel::LoadMidiLearn()
{
    if (CFArrayRef learn = CopyLearnArray(CFSTR(kKordelPrefMidiLearn), CFNumberGetTypeID())) {
        for (CFIndex n = 0; n < 128; ++n) {
            SInt16 id = -1;
            CFNumberGetValue(CFNumberRef(CFArrayGetValueAtIndex(learn, n)), kCFNumberSInt16Type, &id);
            m_anMidiLearn[n].store(id, std::memory_order_relaxed);
        }
        CFRelease(learn);
    }
    if (CFArrayRef inc = CopyLearnArray(CFSTR(kKordelPrefMidiLearnInc), CFBooleanGetTypeID())) {
        for (CFIndex n = 0; n < 128; ++n)
            m_abMidiLearnInc[n].store(CFBooleanGetValue(CFBooleanRef(CFArrayGetValueAtIndex(inc, n))) ? 1 : 0,
                                      std::memory_order_relaxed);
        CFRelease(inc);
    }
}

void CKordel::StoreMidiLearn()
{
    CFMutableArrayRef learn = CFArrayCreateMutable(kCFAllocatorDefault, 128, &kCFTypeArrayCallBacks);
    CFMutableArrayRef inc = CFArrayCreateMutable(kCFAllocatorDefault, 128, &kCFTypeArrayCallBacks);
    for (int n = 0; n < 128; ++n) {
        const SInt16 id = m_anMidiLearn[n].load(std::memory_order_relaxed);
        CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt16Type, &id);
        CFArrayAppendValue(learn, number);
        CFRelease(number);
        CFArrayAppendValue(inc, m_abMidiLearnInc[n].load(std::memory_order_relaxed) ? kCFBooleanTrue : kCFBooleanFalse);
    }
    CFPreferencesSetAppValue(CFSTR(kKordelPrefMidiLearn), learn, ApplicationID());
    CFPreferencesSetAppValue(CFSTR(kKordelPrefMidiLearnInc), inc, ApplicationID());
    CFRelease(learn);
    CFRelease(inc);
    CFPreferencesAppSynchronize(ApplicationID());
}

OSStatus CKordel::HandleNoteOn(int, UInt8 inNoteNumber, UInt8 inVelocity, long)
{
    if (inVelocity == 0) return noErr;
    if (!(Globals()->GetParameter(kKordelParKeyboardPitch) > 0)) return noErr;
    if (inNoteNumber < 48 || inNoteNumber > 72) return noErr;
    SetParameterWithNotification(kKordelParShift, Float32(int(inNoteNumber) - 60));
    return noErr;
}

OSStatus CKordel::HandleControlChange(int, UInt8 inController, UInt8 inValue, long)
{
    const int n = inController & 0x7f;
    const SInt16 waiting = m_nMidiLearnPar.load(std::memory_order_relaxed);
    if (waiting != -1) {
        m_anMidiLearn[n].store(waiting, std::memory_order_relaxed);
        m_abMidiLearnInc[n].store(1, std::memory_order_relaxed);
        m_nMidiLearnPar.store(-1, std::memory_order_relaxed);
    }

    const SInt16 p = m_anMidiLearn[n].load(std::memory_order_relaxed);
    if (p < 0) return noErr;

    if (inValue < 40 || inValue > 87) m_abMidiLearnInc[n].store(0, std::memory_order_relaxed);

    const AudioUnitParameter parameter = {GetComponentInstance(), AudioUnitParameterID(p), kAudioUnitScope_Global, 0};
    float x;
    if (m_abMidiLearnInc[n].load(std::memory_order_relaxed)) {
        const float linear = float(AUParameterValueToLinear(Globals()->GetParameter(AudioUnitParameterID(p)), &parameter));
        x = std::fma(float(inValue) - 64.0f, 0.0078125f, linear);
    } else {
        x = float(double(inValue) / 127.0);
    }
    if (x < 0.0f) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    AUParameterSet(nullptr, nullptr, &parameter, Float32(AUParameterValueFromLinear(x, &parameter)), 0);
    return noErr;
}
