// The component manager: the registry of components (registered directly or found in bundles' info files),
// lazy loading of their shared objects, and instance records.
#include "platform/au/ComponentManager.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/au/AudioUnitHost.h"
#include "platform/core/Bundle.h"

// Keeps a registry of components, finds them by description, and opens, calls and closes their
// instances. Records come from direct registration or from the info files of bundles, which are
// scanned on the first search. A bundle's shared object is loaded only when one of its components
// is first opened. The registry is shared and guarded by one mutex, while the last error text is
// kept per thread. An instance copies the entry pointer at open, so later calls go straight to the
// component without the lock.
struct KComponent {
    ComponentDescription desc{};
    std::string name;
    UInt32 version = 0;
    ComponentEntryProc entry = nullptr;  // null until a bundle's object is loaded
    // Empty, like the two fields below, for a component registered with its entry pointer; such a
    // record has nothing to load.
    std::string bundlePath;
    std::string objectFile;
    std::string entrySymbol;
    bool linked = false;  // registered by the program; survives rescans
    bool stale = false;   // found by an earlier scan, not by the latest
};

namespace {

// The result is borrowed from the dictionary and must not be released. A missing key gives null,
// which the callers test.
CFTypeRef Value(CFDictionaryRef dict, CFStringRef key) { return static_cast<CFTypeRef>(CFDictionaryGetValue(dict, key)); }

// Marks a record that is open for calls. Live compares against it before a record's other fields
// are used.
constexpr uint32_t kLiveInstance = FourCC("KCin");
// Replaces the live mark just before a record is deleted.
constexpr uint32_t kClosedInstance = FourCC("KCdd");

// Guards gComponents and gScanned. It is not recursive, so code that holds it must not call a
// public function of this file that locks it again.
std::mutex gMutex;
std::vector<std::unique_ptr<KComponent>> gComponents;  // never freed: instances and callers hold pointers
bool gScanned = false;
// Each thread has its own text, so a failure on one thread does not overwrite the message another
// is about to read.
thread_local std::string tLastError;

void SetError(std::string message) { tLastError = std::move(message); }

bool IsFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives an empty string for null or for a value of another type. Where that differs from a real
// empty string, callers check IsString first.
std::string Str(CFTypeRef value)
{
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return std::string();
    return KCFStringToUTF8(static_cast<CFStringRef>(value));
}

bool IsString(CFTypeRef value) { return value && CFGetTypeID(value) == CFStringGetTypeID(); }

// Packs four characters with the first in the top byte, as FourCC does: "aufx" gives 0x61756678.
// The length is counted in UTF-8 bytes, so an accented letter counts as more than one. On failure
// out may be partly filled.
bool FourCharCodeFromString(CFTypeRef value, uint32_t& out)
{
    if (!IsString(value)) return false;
    std::string s = Str(value);
    if (s.size() != 4) return false;
    out = 0;
    for (unsigned char c : s) {
        // Accepts printable ASCII, space included, so a code padded with spaces is valid.
        if (c < 0x20 || c > 0x7e) return false;
        out = (out << 8) | c;
    }
    return true;
}

// A file name inside the bundle: relative, no "..", no empty or control characters.
bool SafeRelativePath(const std::string& path)
{
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    // The comparison includes the end of the string, so that a trailing slash yields one more,
    // empty part: "lib/" splits into "lib" and "" and is refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return std::none_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20; });
}

// Reads one bundle's components into the registry; false when its info file cannot be used at all.
bool ScanBundle(const std::string& folder, bool linked = false)
{
    const std::string infoPath = folder + "/Info.plist";
    CFErrorRef error = nullptr;
    CFPropertyListRef info = KCFPropertyListCreateFromFile(infoPath.c_str(), &error);
    if (!info) {
        std::string why = error ? KCFStringToUTF8(KCFHolder<CFStringRef>(CFErrorCopyDescription(error)).get())
                                : std::string("unreadable");
        // The error object belongs to this function, and its description has been copied into why
        // by now.
        if (error) CFRelease(error);
        SetError(infoPath + ": malformed info file (" + why + ")");
        return false;
    }
    // From here the holder releases the property list on every return. The values read below are
    // borrowed from it and are copied into the component before it goes.
    KCFHolder<CFPropertyListRef> hold(info);
    if (CFGetTypeID(info) != CFDictionaryGetTypeID()) {
        SetError(infoPath + ": the info file is not a dictionary");
        return false;
    }
    CFTypeRef list = Value(static_cast<CFDictionaryRef>(info), CFSTR("Components"));
    if (!list) return true;  // a bundle without components (resources only)
    if (CFGetTypeID(list) != CFArrayGetTypeID()) {
        SetError(infoPath + ": \"Components\" is not an array");
        return false;
    }
    CFArrayRef array = static_cast<CFArrayRef>(list);
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        CFTypeRef item = static_cast<CFTypeRef>(CFArrayGetValueAtIndex(array, i));
        const std::string where = infoPath + ": component " + std::to_string(i);
        if (!item || CFGetTypeID(item) != CFDictionaryGetTypeID()) {
            SetError(where + " is not a dictionary");
            // A bad item is skipped and the loop goes on, so one faulty entry does not hide the
            // bundle's other components. The function still returns true, and the message stays as
            // the trace of it.
            continue;
        }
        CFDictionaryRef d = static_cast<CFDictionaryRef>(item);
        auto component = std::make_unique<KComponent>();
        if (!FourCharCodeFromString(Value(d, CFSTR("Type")), component->desc.componentType) ||
            !FourCharCodeFromString(Value(d, CFSTR("SubType")), component->desc.componentSubType) ||
            !FourCharCodeFromString(Value(d, CFSTR("Manufacturer")),
                                    component->desc.componentManufacturer)) {
            SetError(where + ": Type, SubType and Manufacturer must be four-character strings");
            continue;
        }
        CFTypeRef objectFile = Value(d, CFSTR("ObjectFile"));
        CFTypeRef entry = Value(d, CFSTR("Entry"));
        // The type is tested before the text, since Str turns a value of another type into an
        // empty string.
        if (!IsString(objectFile) || !IsString(entry) || Str(entry).empty()) {
            SetError(where + ": ObjectFile and Entry must be strings");
            continue;
        }
        component->objectFile = Str(objectFile);
        // The name is later joined to the bundle folder and loaded as code, so a path such as
        // "../other.so" must not get through.
        if (!SafeRelativePath(component->objectFile)) {
            SetError(where + ": ObjectFile \"" + component->objectFile + "\" is not a file inside the bundle");
            continue;
        }
        component->entrySymbol = Str(entry);
        CFTypeRef name = Value(d, CFSTR("Name"));
        if (name && !IsString(name)) {
            SetError(where + ": Name must be a string");
            continue;
        }
        // Without a name, the entry symbol is what listings and messages show.
        component->name = name ? Str(name) : component->entrySymbol;
        CFTypeRef version = Value(d, CFSTR("Version"));
        if (version) {
            // Read as signed so that a negative number can be seen and refused before the
            // conversion to UInt32.
            SInt32 v = 0;
            if (CFGetTypeID(version) != CFNumberGetTypeID() ||
                !CFNumberGetValue(static_cast<CFNumberRef>(version), kCFNumberSInt32Type, &v) || v < 0) {
                SetError(where + ": Version must be a non-negative whole number");
                continue;
            }
            component->version = UInt32(v);
        }
        component->bundlePath = folder;
        component->linked = linked;
        // Adding the same bundle twice must not list its components twice. A record counts as the
        // same when folder, object file, entry symbol and description all agree; the existing one
        // is kept, so pointers to it stay in use.
        if (linked) {
            auto same = [&](const std::unique_ptr<KComponent>& c) {
                return c->linked && c->bundlePath == folder && c->entrySymbol == component->entrySymbol &&
                       c->objectFile == component->objectFile &&
                       std::memcmp(&c->desc, &component->desc, sizeof c->desc) == 0;
            };
            if (std::any_of(gComponents.begin(), gComponents.end(), same)) continue;
        }
        // The vector may move its unique_ptrs as it grows, but the component itself stays at its
        // address, which is what callers hold.
        gComponents.push_back(std::move(component));
    }
    return true;
}

// The caller holds gMutex. Earlier finds are marked stale, not removed, because instances may
// still point to them; the scan then appends fresh records. Scanning a bundle of two components
// twice leaves four records, the first two of them stale.
void ScanLocked()
{
    tLastError.clear();
    for (auto& c : gComponents)
        if (!c->linked) c->stale = true;
    gScanned = true;

    // Holds the resolved paths already read, so a bundle reached twice, for example through a
    // symbolic link, is added once, at its first place in the search path.
    std::set<std::string> seen;
    auto scanOnce = [&](const std::string& folder) {
        char* real = realpath(folder.c_str(), nullptr);
        // When the path cannot be resolved, the folder name as given serves as the key. The buffer
        // from realpath is allocated with malloc, hence free; a null pointer is fine there.
        std::string key = real ? real : folder;
        free(real);
        if (seen.insert(key).second) ScanBundle(folder);
    };

    const std::string path = KBundleGetSearchPath();
    size_t start = 0;
    // Splits at colons: "/a::/b" gives "/a", an empty part that is skipped, and "/b". The last
    // part has no colon after it, so the loop runs until start passes the end.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || !IsDirectory(folder)) continue;
        // A search path entry may itself be a bundle. Its children are then not searched.
        if (IsFile(folder + "/Info.plist")) {
            scanOnce(folder);
            continue;
        }
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        std::vector<std::string> children;
        while (dirent* e = readdir(dir)) {
            std::string child = e->d_name;
            if (child == "." || child == "..") continue;
            std::string full = folder + "/" + child;
            if (IsDirectory(full) && IsFile(full + "/Info.plist")) children.push_back(full);
        }
        closedir(dir);
        // readdir promises no order. Sorting makes the order of components, and so the first match
        // of a search, the same on each run.
        std::sort(children.begin(), children.end());
        for (auto& child : children) scanOnce(child);
    }
}

// A zero code in want matches everything. Flags are compared only under the mask: with mask 4 and
// flags 4, a component needs bit 2 set, and its other bits do not matter.
bool Matches(const ComponentDescription& have, const ComponentDescription& want)
{
    return (!want.componentType || want.componentType == have.componentType) &&
           (!want.componentSubType || want.componentSubType == have.componentSubType) &&
           (!want.componentManufacturer || want.componentManufacturer == have.componentManufacturer) &&
           (have.componentFlags & want.componentFlagsMask) == (want.componentFlags & want.componentFlagsMask);
}

// Loads the component's object and resolves its entry (under the lock).
OSStatus LoadEntry(KComponent* c)
{
    // Already loaded, or registered with an entry pointer.
    if (c->entry) return noErr;
    const std::string file = c->bundlePath + "/" + c->objectFile;
    if (!IsFile(file)) {
        SetError(file + ": the component's object file is missing");
        return resFNotFound;
    }
    // RTLD_NOW makes an unresolved symbol fail here, where it can be reported, and not in the
    // middle of a later call. RTLD_LOCAL keeps one component's symbols from being used to resolve
    // another's.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        SetError(file + ": cannot load (" + (why ? why : "unknown reason") + ")");
        return resFNotFound;
    }
    dlerror();
    void* symbol = dlsym(handle, c->entrySymbol.c_str());
    if (!symbol) {
        SetError(file + ": no entry symbol \"" + c->entrySymbol + "\"");
        // The message is composed before the handle is closed. Nothing from this object is in use
        // yet, so it can be unloaded here.
        dlclose(handle);
        return invalidComponentID;
    }
    // The object stays loaded for the life of the process: instances and their code outlive any one close.
    c->entry = reinterpret_cast<ComponentEntryProc>(symbol);
    return noErr;
}

}  // namespace

// One per open instance. The component stores its object in storage, and that pointer is passed
// back to it with each later request.
struct ComponentRecord {
    // Live from construction, because the component stores its object on the record while open is
    // still running, and that store is ignored for a record without the mark.
    std::atomic<uint32_t> magic{kLiveInstance};
    KComponent* component = nullptr;
    // A copy of the component's entry, so that a call does not have to take gMutex to read it.
    ComponentEntryProc entry = nullptr;
    std::atomic<void*> storage{nullptr};
};

namespace {

bool Live(ComponentInstance instance)
{
    return instance && instance->magic.load(std::memory_order_relaxed) == kLiveInstance;
}

}  // namespace

// Walks the registry in order: null starts at the front, and passing the previous result gives the
// next match. A null desc matches every component that is not stale.
Component FindNextComponent(Component prev, ComponentDescription* desc)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gScanned) ScanLocked();
    ComponentDescription any{};
    const ComponentDescription& want = desc ? *desc : any;
    size_t i = 0;
    if (prev) {
        while (i < gComponents.size() && gComponents[i].get() != prev) ++i;
        // A component that is not in the registry ends the search instead of restarting it, which
        // could make a caller's loop endless.
        if (i == gComponents.size()) return nullptr;
        // The previous component may have turned stale since; its place in the vector still
        // counts, so the search goes on from there and reaches the records a rescan has appended.
        ++i;
    }
    for (; i < gComponents.size(); ++i)
        if (!gComponents[i]->stale && Matches(gComponents[i]->desc, want)) return gComponents[i].get();
    return nullptr;
}

// The three outputs are optional; pass null for what is not wanted.
OSStatus GetComponentInfo(Component component, ComponentDescription* outDesc, CFStringRef* outName,
                          UInt32* outVersion)
{
    if (!component) return invalidComponentID;
    std::lock_guard<std::mutex> lock(gMutex);
    if (outDesc) *outDesc = component->desc;
    if (outName) *outName = KCFStringCreateWithUTF8(component->name);
    if (outVersion) *outVersion = component->version;
    return noErr;
}

// Creates the record first, then lets the component build its object on it. Success needs both a
// status of noErr and a stored object; otherwise the record is destroyed on return and the
// caller's pointer stays null.
OSStatus OpenAComponent(Component component, ComponentInstance* outInstance)
{
    tLastError.clear();
    if (outInstance) *outInstance = nullptr;
    if (!component || !outInstance) {
        SetError("open: no component or no place for the instance");
        return paramErr;
    }
    // The entry is copied out under the lock and called after its release. A component may use the
    // component manager while it opens, for instance to search for another one, and would block on
    // the mutex if it were still held.
    ComponentEntryProc entry;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (OSStatus s = LoadEntry(component)) return s;
        entry = component->entry;
    }
    auto record = std::make_unique<ComponentRecord>();
    record->component = component;
    record->entry = entry;
    KComponentRequest<1> open;
    open.what = kComponentOpenSelect;
    // The component receives the address of the unfinished record, so that it can attach its
    // object with SetComponentInstanceStorage before it returns.
    open.params[0] = reinterpret_cast<intptr_t>(record.get());
    OSStatus status = entry(open.Record(), nullptr);
    if (status != noErr) {
        SetError("open of \"" + component->name + "\" failed with status " + std::to_string(status));
        record->magic.store(kClosedInstance);
        return status;
    }
    // Without storage later requests would reach the component with a null object, so an open that
    // stored nothing counts as failed.
    if (!record->storage.load()) {
        SetError("open of \"" + component->name + "\" stored no object");
        record->magic.store(kClosedInstance);
        return kGenericFailure;
    }
    *outInstance = record.release();
    return noErr;
}

// Tells the component to destroy its object and then frees the record. The pointer is invalid
// afterwards, also when a failure status from the component is returned.
OSStatus CloseComponent(ComponentInstance instance)
{
    if (!Live(instance)) {
        SetError("close: not an open instance");
        return badComponentInstance;
    }
    // Done before the component is torn down, so that the listener registry holds no entry for a
    // unit whose object is going away.
    KAUListenersForgetUnit(instance);
    KComponentRequest<1> close;
    close.what = kComponentCloseSelect;
    close.params[0] = reinterpret_cast<intptr_t>(instance);
    // The record is still marked live here, so the component can read its own storage while it
    // closes.
    OSStatus status = instance->entry(close.Record(), instance->storage.load(std::memory_order_acquire));
    if (status != noErr) SetError("close failed with status " + std::to_string(status));
    instance->magic.store(kClosedInstance);
    instance->storage.store(nullptr);
    delete instance;
    return status;
}

// Release order here pairs with the acquire loads in this file: a thread that sees the pointer
// also sees the object as it was built before the store. The record does not own the object.
void SetComponentInstanceStorage(ComponentInstance instance, void* storage)
{
    if (Live(instance)) instance->storage.store(storage, std::memory_order_release);
}

void* GetComponentInstanceStorage(ComponentInstance instance)
{
    return Live(instance) ? instance->storage.load(std::memory_order_acquire) : nullptr;
}

OSStatus CallComponentDispatch(ComponentParameters* params)
{
    // The count is checked first, because a request without words has no word 0 to read the
    // instance from.
    if (KComponentParamCount(params) < 1) return paramErr;
    ComponentInstance instance = reinterpret_cast<ComponentInstance>(KComponentParamWord(params, 0));
    if (!Live(instance)) return badComponentInstance;
    // Open and close also create and free the record, so they must go through OpenAComponent and
    // CloseComponent. Forwarded from here, a close would destroy the object and leave the record
    // pointing at it.
    if (params->what == kComponentOpenSelect || params->what == kComponentCloseSelect) return badComponentSelector;
    return instance->entry(params, instance->storage.load(std::memory_order_acquire));
}

// The description and name are copied, so the caller's may be temporary. There is no check for
// duplicates: registering twice gives two records. The returned pointer stays valid for the life
// of the process.
Component KComponentRegister(const ComponentDescription* desc, ComponentEntryProc entry, const char* name,
                             UInt32 version)
{
    if (!desc || !entry) return nullptr;
    auto component = std::make_unique<KComponent>();
    component->desc = *desc;
    component->entry = entry;
    component->name = name ? name : "";
    component->version = version;
    // A scan marks only unlinked records stale, so this one stays in the search results.
    component->linked = true;
    std::lock_guard<std::mutex> lock(gMutex);
    gComponents.push_back(std::move(component));
    return gComponents.back().get();
}

// Returns how many linked components the folder has in the registry, including those of earlier
// calls, so adding a bundle of two twice gives 2 both times. Zero means a usable bundle without
// components, and -1 one that could not be read.
int KComponentManagerAddBundle(const char* bundleFolder)
{
    std::lock_guard<std::mutex> lock(gMutex);
    tLastError.clear();
    if (!bundleFolder || !IsFile(std::string(bundleFolder) + "/Info.plist")) {
        SetError(std::string(bundleFolder ? bundleFolder : "(null)") + ": not a bundle (no Info.plist)");
        return -1;
    }
    // Trailing slashes are cut, so "/x/Foo/" and "/x/Foo" are the same folder in the comparisons
    // below. A lone "/" is kept.
    std::string folder = bundleFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!ScanBundle(folder, true)) return -1;
    int count = 0;
    for (auto& c : gComponents) count += c->linked && c->bundlePath == folder;
    return count;
}

// Adding is harmless when the bundle is already present, so this can be called repeatedly and
// gives the same component each time.
Component KComponentFindInBundle(const char* bundleFolder, const ComponentDescription* desc)
{
    // This call takes and releases gMutex itself, so it has to come before the lock below. A
    // negative result also covers a null folder, which the string built next could not take.
    if (!desc || KComponentManagerAddBundle(bundleFolder) < 0) return nullptr;
    std::string folder = bundleFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto& c : gComponents)
        if (c->linked && c->bundlePath == folder && Matches(c->desc, *desc)) return c.get();
    SetError(folder + "/Info.plist: no component of the description asked for");
    return nullptr;
}

void KComponentManagerRescan()
{
    std::lock_guard<std::mutex> lock(gMutex);
    ScanLocked();
}

// Points into the calling thread's own string. Copy the text if it is needed after further calls,
// which may clear or replace it.
const char* KComponentManagerLastError() { return tLastError.c_str(); }

Component KComponentInstanceGetComponent(ComponentInstance instance)
{
    return Live(instance) ? instance->component : nullptr;
}

// The output is zeroed before the instance is checked, so after a failure the caller reads an
// empty description and not old contents.
OSStatus KComponentInstanceGetDescription(ComponentInstance instance, ComponentDescription* outDesc)
{
    if (!outDesc) return paramErr;
    *outDesc = ComponentDescription{};
    if (!Live(instance)) return badComponentInstance;
    *outDesc = instance->component->desc;
    return noErr;
}
