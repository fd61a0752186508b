// MIDI: note-on retunes the effect; control changes drive the parameters bound to them by MIDI learn, whose
// bindings persist in the preferences from one instance to the next.
#include <cmath>
#include <functional>

#include "platform/au/AudioUnitHost.h"
#include "platform/prefs/Preferences.h"
#include "plugin/CKordel.h"

namespace {

CFStringRef ApplicationID() { return CFSTR(kKordelBundleIdentifier); }

// Element n of a stored table, when the value is an array that has one; null otherwise.
CFTypeRef StoredElement(CFTypeRef table, CFIndex n)
{
    if (!table || CFGetTypeID(table) != CFArrayGetTypeID() || n >= CFArrayGetCount(CFArrayRef(table))) return nullptr;
    return CFTypeRef(CFArrayGetValueAtIndex(CFArrayRef(table), n));
}

// A stored binding: a number that is exactly a 16-bit integer; a stored mode: a boolean. Anything else is a bad
// element, which reads as the construction default and costs only its own controller.
bool ReadBinding(CFTypeRef element, SInt16& id)
{
    SInt16 value = 0;
    if (!element || CFGetTypeID(element) != CFNumberGetTypeID() ||
        !CFNumberGetValue(CFNumberRef(element), kCFNumberSInt16Type, &value))
        return false;
    id = value;
    return true;
}

bool ReadMode(CFTypeRef element, SInt32& relative)
{
    if (!element || CFGetTypeID(element) != CFBooleanGetTypeID()) return false;
    relative = CFBooleanGetValue(CFBooleanRef(element)) ? 1 : 0;
    return true;
}

bool HoldsElements(CFTypeRef table, CFIndex count)
{
    return table && CFGetTypeID(table) == CFArrayGetTypeID() && CFArrayGetCount(CFArrayRef(table)) == count;
}

CFTypeRef MakeBinding(SInt16 id) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt16Type, &id); }
CFTypeRef MakeMode(SInt32 relative) { return CFRetain(relative ? kCFBooleanTrue : kCFBooleanFalse); }

// Writes the table under `key` as this instance leaves it over what the file holds now: an element it changed
// since it read the file is its own, so is one the file lacks or holds badly, and every other element stays as
// the file has it (another instance may have written it since). False when the file holds that table already.
bool MergeTable(CFMutableDictionaryRef values, CFStringRef key, const bool (&changed)[128],
                const std::function<CFTypeRef(int n)>& ours, bool (*valid)(CFTypeRef element))
{
    CFTypeRef stored = CFTypeRef(CFDictionaryGetValue(values, key));
    KCFHolder<CFMutableArrayRef> table(CFArrayCreateMutable(kCFAllocatorDefault, 128, &kCFTypeArrayCallBacks));
    for (int n = 0; n < 128; ++n) {
        CFTypeRef element = StoredElement(stored, n);
        if (changed[n] || !valid(element)) {
            KCFHolder<CFTypeRef> own(ours(n));
            CFArrayAppendValue(table, own);
        } else {
            CFArrayAppendValue(table, element);
        }
    }
    if (stored && CFEqual(stored, table)) return false;
    CFDictionarySetValue(values, key, table);
    return true;
}

}  // namespace

void CKordel::LoadMidiLearn()
{
    KCFHolder<CFPropertyListRef> learn(CFPreferencesCopyAppValue(CFSTR(kKordelPrefMidiLearn), ApplicationID()));
    KCFHolder<CFPropertyListRef> inc(CFPreferencesCopyAppValue(CFSTR(kKordelPrefMidiLearnInc), ApplicationID()));
    bool whole = HoldsElements(learn, 128) && HoldsElements(inc, 128);
    for (CFIndex n = 0; n < 128; ++n) {
        SInt16 id = m_anMidiLearn[n].load(std::memory_order_relaxed);
        SInt32 relative = m_abMidiLearnInc[n].load(std::memory_order_relaxed);
        whole = ReadBinding(StoredElement(learn, n), id) && whole;
        whole = ReadMode(StoredElement(inc, n), relative) && whole;
        m_anMidiLearn[n].store(id, std::memory_order_relaxed);
        m_abMidiLearnInc[n].store(relative, std::memory_order_relaxed);
        m_anMidiLearnRead[n] = id;
        m_abMidiLearnIncRead[n] = relative;
    }
    m_bMidiLearnReadWhole = whole;
}

void CKordel::StoreMidiLearn()
{
    SInt16 learn[128];
    SInt32 inc[128];
    bool learnChanged[128], incChanged[128];
    bool anyChanged = false;
    for (int n = 0; n < 128; ++n) {
        learn[n] = m_anMidiLearn[n].load(std::memory_order_relaxed);
        inc[n] = m_abMidiLearnInc[n].load(std::memory_order_relaxed);
        learnChanged[n] = learn[n] != m_anMidiLearnRead[n];
        incChanged[n] = inc[n] != m_abMidiLearnIncRead[n];
        anyChanged = anyChanged || learnChanged[n] || incChanged[n];
    }
    // Tables read whole and left as read: the merge would write nothing, yet take the lock and read the file
    // again (every render of the command line closed so).
    if (!anyChanged && m_bMidiLearnReadWhole) return;
    const OSStatus status = KPreferencesSynchronizeMerging(ApplicationID(), [&](CFMutableDictionaryRef values) {
        const bool a = MergeTable(
            values, CFSTR(kKordelPrefMidiLearn), learnChanged, [&](int n) { return MakeBinding(learn[n]); },
            [](CFTypeRef e) { SInt16 id; return ReadBinding(e, id); });
        const bool b = MergeTable(
            values, CFSTR(kKordelPrefMidiLearnInc), incChanged, [&](int n) { return MakeMode(inc[n]); },
            [](CFTypeRef e) { SInt32 relative; return ReadMode(e, relative); });
        return a || b;
    });
    if (status != noErr) return;  // the kit keeps the reason for the host (KPreferencesLastStatus)
    for (int n = 0; n < 128; ++n) {
        m_anMidiLearnRead[n] = learn[n];
        m_abMidiLearnIncRead[n] = inc[n];
    }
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
