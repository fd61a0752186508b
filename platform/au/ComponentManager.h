// The component manager: finds components by description among the bundles on the search path (or
// registered directly by a program that links one), loads their shared objects, opens and closes instances,
// and carries each request record to the component's entry. docs/component-manager.md lists the selectors
// and the parameter words of each.
//
// Registry calls (find, register, rescan, open, close) take a lock and belong to non-real-time threads;
// CallComponentDispatch and the storage accessors take none and may run on a render thread.
#pragma once

#include <cstring>

#include "platform/au/AudioUnitTypes.h"

typedef struct KComponent* Component;

// The next component after `prev` (null: the first) whose description matches `desc`: a type, subtype or
// manufacturer of 0 matches any, and flags are compared under componentFlagsMask. A null desc matches
// every component. Scans the search path on first use.
Component FindNextComponent(Component prev, ComponentDescription* desc);
// Any out-pointer may be null. The name is a new string the caller releases.
OSStatus GetComponentInfo(Component component, ComponentDescription* outDesc, CFStringRef* outName,
                          UInt32* outVersion);
// Loads the component's shared object on first open, calls its entry with the open selector and returns
// the new instance; a failure leaves *outInstance null and says why in KComponentManagerLastError().
OSStatus OpenAComponent(Component component, ComponentInstance* outInstance);
OSStatus CloseComponent(ComponentInstance instance);

// What the entry keeps for the instance (its object); handed to the entry as its second argument.
void SetComponentInstanceStorage(ComponentInstance instance, void* storage);
void* GetComponentInstanceStorage(ComponentInstance instance);

// Carries a request to the entry of the instance held in its first parameter word, with the instance's
// storage. A null or closed instance answers badComponentInstance.
OSStatus CallComponentDispatch(ComponentParameters* params);

// Ours: registers a component linked into the calling program (a test, a host that links the effect).
// Registered components outlive rescans. Returns null when desc or entry is null.
Component KComponentRegister(const ComponentDescription* desc, ComponentEntryProc entry, const char* name,
                             UInt32 version = 0);
// Ours: adds the components of one bundle folder, wherever it is (a wrapper handed its bundle's path).
// They outlive rescans; adding a bundle again adds nothing new. Returns how many components of the bundle
// are registered, or -1 when its info file is missing or malformed (KComponentManagerLastError says why).
int KComponentManagerAddBundle(const char* bundleFolder);
// Ours: adds one bundle folder as above and returns its first component matching desc (null when there is
// none; KComponentManagerLastError says why), so that a wrapper opens its own copy, not one found elsewhere.
Component KComponentFindInBundle(const char* bundleFolder, const ComponentDescription* desc);
// Forgets what the last scan found (instances already open stay valid) and scans the search path again.
void KComponentManagerRescan();
// One line saying what last failed on this thread (scan, open or close); empty when nothing failed.
const char* KComponentManagerLastError();
// The component an instance was opened from, and its description (zeroed when unknown).
Component KComponentInstanceGetComponent(ComponentInstance instance);
OSStatus KComponentInstanceGetDescription(ComponentInstance instance, ComponentDescription* outDesc);

// ---------------------------------------------------------------------------------------------------------
// Building and reading request records. Word 0 is always the instance; the call's arguments follow in the
// order of the call. A Float32 travels as its bit pattern in the low 32 bits of a word.

template <unsigned N>
struct KComponentRequest {
    uint8_t flags = 0;
    uint8_t paramSize = uint8_t(N * sizeof(intptr_t));
    int16_t what;
    intptr_t params[N];

    ComponentParameters* Record() { return reinterpret_cast<ComponentParameters*>(this); }
};

// Number of whole parameter words the record declares.
inline unsigned KComponentParamCount(const ComponentParameters* params)
{
    return params ? unsigned(params->paramSize / sizeof(intptr_t)) : 0u;
}

// Word `index` of the record; the caller checks the index against KComponentParamCount first.
inline intptr_t KComponentParamWord(const ComponentParameters* params, unsigned index)
{
    intptr_t word;
    std::memcpy(&word,
                reinterpret_cast<const char*>(params) + offsetof(ComponentParameters, params) +
                    index * sizeof(intptr_t),
                sizeof word);
    return word;
}

inline intptr_t KComponentWordFromFloat(Float32 value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return intptr_t(bits);
}

inline Float32 KComponentFloatFromWord(intptr_t word)
{
    uint32_t bits = uint32_t(uintptr_t(word));
    Float32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
