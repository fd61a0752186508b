// The per-application preference store: one dictionary per identifier, read from its property-list file on
// first use and written back whole by Synchronise, through the torn-write-safe file helper.
//
// Effects use the store from their constructor and destructor, on whatever host thread that happens, so the
// cache is guarded by a mutex. No render thread ever calls in here.
#include "platform/prefs/Preferences.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/au/AudioUnitTypes.h"
#include "platform/core/KCFInternal.h"

namespace {

struct Store {
    std::mutex lock;
    // Keyed by the file's path, so a test that moves XDG_CONFIG_HOME sees a store of its own.
    std::unordered_map<std::string, CFMutableDictionaryRef> cache;
};

Store& TheStore()
{
    static Store* sStore = new Store;  // never destroyed: effects may be torn down during exit
    return *sStore;
}

bool Refused(const std::string& identifier)
{
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier.find('\\') != std::string::npos ||
        identifier.find("..") != std::string::npos)
        return true;
    for (unsigned char c : identifier)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// The folder of the files: $XDG_CONFIG_HOME/kordel, where a relative XDG_CONFIG_HOME counts as unset.
std::string ConfigHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

OSStatus FilePath(CFStringRef applicationID, std::string& folder, std::string& path)
{
    if (!applicationID || CFGetTypeID(applicationID) != CFStringGetTypeID()) return paramErr;
    std::string identifier;
    if (CFEqual(applicationID, kCFPreferencesCurrentApplication)) {
        identifier = program_invocation_short_name;
    } else if (!kcf::EncodeUTF8(kcf::Chars(applicationID), identifier, true)) {
        return paramErr;  // an unpaired surrogate names no file
    }
    if (Refused(identifier)) return paramErr;
    std::string home = ConfigHome();
    if (home.empty()) return -ENOENT;
    folder = home + "/kordel";
    path = folder + "/" + identifier + ".plist";
    return noErr;
}

// The dictionary for a file, loaded on first use. A missing, unreadable or malformed file gives an empty one,
// which the next synchronise writes over it.
CFMutableDictionaryRef EntryLocked(Store& store, const std::string& path)
{
    auto it = store.cache.find(path);
    if (it != store.cache.end()) return it->second;
    CFPropertyListRef stored = KCFPropertyListCreateFromFile(path.c_str(), nullptr);
    CFDictionaryRef dict = stored && CFGetTypeID(stored) == CFDictionaryGetTypeID()
                               ? static_cast<CFDictionaryRef>(stored)
                               : nullptr;
    CFMutableDictionaryRef entry = CFDictionaryCreateMutableCopy(nullptr, 0, dict);
    CFSafeRelease(stored);
    store.cache.emplace(path, entry);
    return entry;
}

int MakeFolder(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return 0;
    if (errno != ENOENT) return errno;
    size_t slash = folder.rfind('/');
    if (slash == 0 || slash == std::string::npos) return ENOENT;
    if (int e = MakeFolder(folder.substr(0, slash))) return e;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    std::string folder, path;
    if (!key || CFGetTypeID(key) != CFStringGetTypeID() || FilePath(applicationID, folder, path) != noErr)
        return nullptr;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    const void* value = CFDictionaryGetValue(EntryLocked(store, path), key);
    // Stored values are immutable copies, so handing out a reference shares nothing a caller could change.
    return value ? CFRetain(value) : nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID)
{
    std::string folder, path;
    if (!key || CFGetTypeID(key) != CFStringGetTypeID() || FilePath(applicationID, folder, path) != noErr) return;
    CFPropertyListRef copy = nullptr;
    if (value) {
        copy = CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable);
        if (!copy) return;  // not something a property list can hold
    }
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    CFMutableDictionaryRef entry = EntryLocked(store, path);
    if (copy) CFDictionarySetValue(entry, key, copy);
    else CFDictionaryRemoveValue(entry, key);
    CFSafeRelease(copy);
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID) { return KPreferencesSynchronize(applicationID) == noErr; }

OSStatus KPreferencesSynchronize(CFStringRef applicationID)
{
    std::string folder, path;
    if (OSStatus status = FilePath(applicationID, folder, path); status != noErr) return status;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    CFMutableDictionaryRef entry = EntryLocked(store, path);
    if (int e = MakeFolder(folder)) return -e;
    return KCFPropertyListWriteToFile(entry, path.c_str());
}

void KPreferencesForgetCache()
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    for (auto& [path, entry] : store.cache) CFRelease(entry);
    store.cache.clear();
}
