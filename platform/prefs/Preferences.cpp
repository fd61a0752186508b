// The per-application preference store: one dictionary per identifier, read from its property-list file and
// read again whenever the file changes; synchronising merges this process's changes into the file as it is at
// that moment, under a lock on a file beside it, so that processes sharing the file lose nothing of each other's.
//
// Effects use the store from their constructor and destructor, on whatever host thread that happens, so the
// cache is guarded by a mutex. No render thread ever calls in here.
#include "platform/prefs/Preferences.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/au/AudioUnitTypes.h"
#include "platform/core/FileContents.h"
#include "platform/core/KCFInternal.h"

namespace {

// How long a synchronise waits for another process's; a writer holds the lock for one write.
constexpr auto kLockPatience = std::chrono::seconds(10);

// What tells one version of a file from the next without reading it.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};

    bool operator==(const FileStamp& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

FileStamp StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

struct Entry {
    // The file's values as last read, with the pending changes on top.
    KCFHolder<CFMutableDictionaryRef> values;
    // Keys set (or removed: null) by this process since its last write, by their characters.
    std::map<std::u16string, KCFHolder<CFPropertyListRef>> pending;
    FileStamp stamp;
    bool read = false;
    OSStatus status = noErr;
    std::string message;
};

struct Store {
    std::mutex lock;
    // Keyed by the file's path, so a test that moves XDG_CONFIG_HOME sees a store of its own.
    std::unordered_map<std::string, std::unique_ptr<Entry>> entries;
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

void ApplyPending(const Entry& entry, CFMutableDictionaryRef values)
{
    for (const auto& [chars, value] : entry.pending) {
        KCFHolder<CFStringRef> key(kcf::MakeString(chars));
        if (value) CFDictionarySetValue(values, key, value);
        else CFDictionaryRemoveValue(values, key);
    }
}

// Reads the file again when it changed since it was last read, or always when forced. A missing file holds no
// values; one that cannot be read or parsed holds none either, and says why in the entry's status.
void Refresh(Entry& entry, const std::string& path, bool force)
{
    const FileStamp stamp = StampOf(path);
    if (entry.read && !force && stamp == entry.stamp) return;
    CFErrorRef error = nullptr;
    CFPropertyListRef stored = KCFPropertyListCreateFromFile(path.c_str(), &error);
    OSStatus status = noErr;
    std::string message;
    if (!stored && error && CFErrorGetCode(error) != -ENOENT) {
        status = CFErrorGetCode(error);
        KCFHolder<CFStringRef> description(CFErrorCopyDescription(error));
        message = KCFStringToUTF8(description) + "; left as it is";
    } else if (stored && CFGetTypeID(stored) != CFDictionaryGetTypeID()) {
        status = kCFPropertyListReadCorruptError;
        message = path + ": not a dictionary of values; left as it is";
    }
    CFSafeRelease(error);
    const CFDictionaryRef dict = status == noErr && stored ? static_cast<CFDictionaryRef>(stored) : nullptr;
    entry.values.reset(CFDictionaryCreateMutableCopy(nullptr, 0, dict));
    CFSafeRelease(stored);
    ApplyPending(entry, entry.values);
    entry.stamp = stamp;
    entry.read = true;
    entry.status = status;
    entry.message = std::move(message);
}

Entry& EntryLocked(Store& store, const std::string& path)
{
    std::unique_ptr<Entry>& slot = store.entries[path];
    if (!slot) slot = std::make_unique<Entry>();
    Refresh(*slot, path, false);
    return *slot;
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

// An exclusive lock on "<folder>/.<name>.lock", held while the object lives. Waiting is bounded, so a
// process that hangs holding it cannot hang this one.
class FileLock {
public:
    explicit FileLock(const std::string& path)
    {
        mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (mFd < 0) {
            mError = errno;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(mFd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() > deadline) {
                mError = errno == EWOULDBLOCK ? ETIMEDOUT : errno;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FileLock()
    {
        if (mFd >= 0) ::close(mFd);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    int Error() const { return mError; }

private:
    int mFd = -1;
    int mError = 0;
};

// Removes what a writer killed between making its temporary file and renaming it left: ".<name>.XXXXXX" with six
// letters or digits. Called under the lock, so no writer of ours is between the two steps.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const std::string prefix = "." + name + ".";
    while (const dirent* item = ::readdir(dir)) {
        const std::string leaf = item->d_name;
        if (leaf.size() != prefix.size() + 6 || leaf.compare(0, prefix.size(), prefix) != 0) continue;
        bool ours = true;
        for (size_t i = prefix.size(); i < leaf.size(); ++i) ours = ours && std::isalnum((unsigned char)leaf[i]);
        if (ours) ::unlinkat(dirfd(dir), leaf.c_str(), 0);
    }
    ::closedir(dir);
}

OSStatus Record(Entry& entry, OSStatus status, std::string message)
{
    entry.status = status;
    entry.message = std::move(message);
    return status;
}

std::string ErrnoText(const std::string& path, int error, const char* outcome)
{
    return path + ": " + KFileErrorText(error, 0) + outcome;
}

}  // namespace

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID)
{
    std::string folder, path;
    if (!key || CFGetTypeID(key) != CFStringGetTypeID() || FilePath(applicationID, folder, path) != noErr)
        return nullptr;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    const void* value = CFDictionaryGetValue(EntryLocked(store, path).values, key);
    // Stored values are immutable copies, so handing out a reference shares nothing a caller could change.
    return value ? CFRetain(value) : nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID)
{
    std::string folder, path;
    if (!key || CFGetTypeID(key) != CFStringGetTypeID() || FilePath(applicationID, folder, path) != noErr) return;
    KCFHolder<CFPropertyListRef> copy;
    if (value) {
        copy.reset(CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable));
        if (!copy) return;  // not something a property list can hold
    }
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    Entry& entry = EntryLocked(store, path);
    if (copy) CFDictionarySetValue(entry.values, key, copy);
    else CFDictionaryRemoveValue(entry.values, key);
    entry.pending[kcf::Chars(key)] = std::move(copy);
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID) { return KPreferencesSynchronize(applicationID) == noErr; }

OSStatus KPreferencesSynchronize(CFStringRef applicationID) { return KPreferencesSynchronizeMerging(applicationID, {}); }

OSStatus KPreferencesSynchronizeMerging(CFStringRef applicationID,
                                        const std::function<bool(CFMutableDictionaryRef values)>& merge)
{
    std::string folder, path;
    if (OSStatus status = FilePath(applicationID, folder, path); status != noErr) return status;
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    Entry& entry = EntryLocked(store, path);
    if (int e = MakeFolder(folder)) return Record(entry, -e, ErrnoText(folder, e, "; nothing saved"));
    std::string target;
    if (int e = 0; !KFileResolveLinks(path, target, e)) return Record(entry, -e, ErrnoText(path, e, "; nothing saved"));
    const size_t slash = target.rfind('/');
    const std::string targetFolder = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string targetName = slash == std::string::npos ? target : target.substr(slash + 1);

    FileLock lock(targetFolder + "/." + targetName + ".lock");
    if (int e = lock.Error()) return Record(entry, -e, ErrnoText(targetFolder + "/." + targetName + ".lock", e, "; nothing saved"));
    Refresh(entry, path, true);
    if (entry.status != noErr) return entry.status;

    KCFHolder<CFMutableDictionaryRef> values(CFDictionaryCreateMutableCopy(nullptr, 0, entry.values));
    bool changed = !entry.pending.empty();
    if (merge && merge(values)) changed = true;
    if (!changed) return noErr;
    RemoveStaleTemporaries(targetFolder, targetName);
    if (OSStatus status = KCFPropertyListWriteToFile(values, path.c_str()); status != noErr)
        return Record(entry, status, status < 0 ? ErrnoText(path, -status, "; nothing saved") : path + ": not saved");
    entry.values = std::move(values);
    entry.pending.clear();
    entry.stamp = StampOf(path);
    return Record(entry, noErr, {});
}

OSStatus KPreferencesLastStatus(CFStringRef applicationID, std::string* message)
{
    std::string folder, path;
    if (OSStatus status = FilePath(applicationID, folder, path); status != noErr) {
        if (message) *message = "not a preferences identifier";
        return status;
    }
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    std::unique_ptr<Entry>& slot = store.entries[path];
    if (!slot) slot = std::make_unique<Entry>();
    if (message) *message = slot->message;
    return slot->status;
}

void KPreferencesForgetCache()
{
    Store& store = TheStore();
    std::lock_guard<std::mutex> hold(store.lock);
    store.entries.clear();
}
