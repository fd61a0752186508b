// Bundles: a folder with Info.plist and Resources/, found by identifier on a search path, with resource
// lookup that no name can steer outside the bundle. docs/bundle.md describes the folder and its info file.
#include "platform/core/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/core/KCFInternal.h"

using namespace kcf;

namespace {

// Both ways of getting a bundle end in Open, which parses the info file once and builds an object
// whose path, URL and dictionary never change; the accessors read only those fields and take no
// lock. CFBundleCreate gives the caller a fresh object of its own. Lookup by identifier instead
// goes through a process-wide registry, which keeps one object per path and holds the search path,
// both guarded by one mutex. Resource lookup checks each part of the name, joins them to the
// bundle's path and asks the file system whether the result exists.
struct BundleImpl;
BundleImpl* AsBundle(CFTypeRef object);

struct BundleImpl final : KCFBundle {
    BundleImpl(std::string p, CFURLRef u, CFDictionaryRef i);
    const std::string path;
    const CFURLRef url;  // retained
    const CFDictionaryRef info;  // retained
};

// Runs the releases by hand because the members are plain pointers, which the destructor would not
// release.
void BundleDestroy(KCFObject* object)
{
    auto* b = static_cast<BundleImpl*>(object);
    CFRelease(b->url);
    CFRelease(b->info);
    delete b;
}

Boolean BundleEqual(CFTypeRef a, CFTypeRef b) { return AsBundle(a)->path == AsBundle(b)->path; }

// Objects that compare equal must hash alike; the URL is built from the same path that BundleEqual
// compares.
CFHashCode BundleHash(CFTypeRef object) { return CFHash(AsBundle(object)->url); }

void BundleDescribe(CFTypeRef object, std::u16string& out)
{
    AppendASCII(out, "bundle ");
    std::u16string path;
    DecodeUTF8(AsBundle(object)->path, path);
    out += path;
}

const KCFClass kBundleClass{kBundleTypeID, "bundle", BundleDestroy, BundleEqual, BundleHash, BundleDescribe};

// Takes over the caller's references to the URL and the dictionary without retaining them. The
// count of 1 is the creator's own reference.
BundleImpl::BundleImpl(std::string p, CFURLRef u, CFDictionaryRef i)
    : KCFBundle(&kBundleClass, 1), path(std::move(p)), url(u), info(i)
{
}

BundleImpl* AsBundle(CFTypeRef object) { return As<BundleImpl>(object, kBundleClass); }

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Writes isDirectory only on success. stat follows symbolic links, so a link counts as what it
// points to.
bool Exists(const std::string& path, bool* isDirectory = nullptr)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
    return true;
}

BundleImpl* Open(const std::string& path)
{
    if (!IsDirectory(path)) return nullptr;
    CFTypeRef info = KCFPropertyListCreateFromFile((path + "/Info.plist").c_str(), nullptr);
    if (!info) return nullptr;
    auto* dict = AsDictionary(info);
    auto identifier = static_cast<CFTypeRef>(dict ? CFDictionaryGetValue(dict, CFSTR("CFBundleIdentifier")) : nullptr);
    // A missing identifier is accepted, but one that is not a string is refused, which lets
    // CFBundleGetIdentifier cast the value without checking.
    if (!dict || (identifier && !AsString(identifier))) {
        CFRelease(info);
        return nullptr;
    }
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const uint8_t*>(path.data()),
                                                           CFIndex(path.size()), true);
    if (!url) {
        CFRelease(info);
        return nullptr;
    }
    // The references from the two Create calls pass to the new object, so only the failure paths
    // above release them.
    return new BundleImpl(path, url, dict);
}

// The folder of the shared object (or program) holding this code address; empty when none holds it.
std::string FolderOfCode(const void* address)
{
    Dl_info where{};
    if (dladdr(address, &where) == 0 || !where.dli_fname) return {};
    std::string file = where.dli_fname;
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    // The loader may report a relative or linked path; realpath makes it absolute and resolves
    // links. If that fails, the folder is used as reported, and free accepts the null.
    char* real = realpath(file.substr(0, slash).c_str(), nullptr);
    std::string folder = real ? real : file.substr(0, slash);
    std::free(real);
    return folder;
}

// The folder holding this library: in the build, and wherever it is installed, that is the bundle folder.
std::string LibraryFolder() { return FolderOfCode(reinterpret_cast<void*>(&CFBundleGetBundleWithIdentifier)); }

// A non-empty environment variable replaces the whole default; an empty one counts as unset. With
// the library in /opt/k and HOME=/home/u the result is
// "/opt/k:/home/u/.lv2:/usr/local/lib/lv2:/usr/lib/lv2".
std::string DefaultSearchPath()
{
    const char* fromEnvironment = std::getenv("KORDEL_BUNDLE_PATH");
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    std::string path;
    std::string library = LibraryFolder();
    if (!library.empty()) path = library + ":";
    if (const char* home = std::getenv("HOME"); home && *home) path += std::string(home) + "/.lv2:";
    return path + "/usr/local/lib/lv2:/usr/lib/lv2";
}

struct Registry {
    std::mutex lock;
    std::optional<std::string> searchPath;  // set by KBundleSetSearchPath
    std::vector<BundleImpl*> opened;  // never released: borrowed references stay valid
};

Registry& TheRegistry()
{
    // Allocated and never deleted, so lookups made while static objects are being destroyed at
    // exit still find a live mutex and list.
    static Registry* sRegistry = new Registry;
    return *sRegistry;
}

// The caller must hold r.lock. The default is worked out anew on each call, so it follows later
// changes to the environment.
std::string SearchPathLocked(Registry& r) { return r.searchPath ? *r.searchPath : DefaultSearchPath(); }

// Empty entries are dropped: "a::b" gives "a" and "b", and an empty string gives no folders.
std::vector<std::string> Split(const std::string& colonSeparated)
{
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= colonSeparated.size()) {
        size_t end = colonSeparated.find(':', start);
        if (end == std::string::npos) end = colonSeparated.size();
        if (end > start) folders.push_back(colonSeparated.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// Returns plain files too; OpenCached drops them, since no Info.plist can exist beneath a file. An
// unreadable folder gives an empty list.
std::vector<std::string> SubFolders(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order, so sorting makes the choice repeatable when two sub-folders carry
    // the same identifier.
    std::sort(names.begin(), names.end());
    for (auto& name : names) name = folder + "/" + name;
    return names;
}

// The caller must hold r.lock. Paths are matched as text, so they should come through Normalised,
// or one folder could be opened twice. Failures are not remembered, so a bundle installed later is
// found, but one already opened is not read again when its info file changes.
BundleImpl* OpenCached(Registry& r, const std::string& path)
{
    for (BundleImpl* b : r.opened)
        if (b->path == path) return b;
    if (!Exists(path + "/Info.plist")) return nullptr;
    BundleImpl* b = Open(path);
    if (b) r.opened.push_back(b);
    return b;
}

// A name, type or subfolder that could only ever name a file inside Resources/.
bool SafeComponent(CFStringRef component, std::string& out)
{
    out.clear();
    // Null passes as an empty component, so a caller that needs a name must test for that itself.
    if (!component) return true;
    if (!AsString(component) || !EncodeUTF8(Chars(component), out, true)) return false;
    if (out.find('/') != std::string::npos || out.find("..") != std::string::npos) return false;
    // The bytes are read as unsigned because UTF-8 bytes from 0x80 up would be negative in a
    // signed char and be refused as control characters.
    for (unsigned char c : out)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// Passes the path through a URL so that it is spelled as CFBundleCreate would spell it; a path
// that makes no URL is returned unchanged.
std::string Normalised(const std::string& path)
{
    CFURLRef url =
        CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const uint8_t*>(path.data()), CFIndex(path.size()), true);
    if (!url) return path;
    std::string result = AsURL(url)->path;
    CFRelease(url);
    return result;
}

}  // namespace

CFTypeID CFBundleGetTypeID() { return kBundleTypeID; }

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL)
{
    auto* url = AsURL(bundleURL);
    return url ? Open(url->path) : nullptr;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID)
{
    // Code loaded from a bundle that asks for its own identifier gets that bundle, even where another copy
    // comes first on the search path (a host that opened the copy it names), as a loaded bundle is found
    // before any other.
    const std::string caller = FolderOfCode(__builtin_return_address(0));
    if (!AsString(bundleID) || Chars(bundleID).empty()) return nullptr;
    Registry& r = TheRegistry();
    // Held for the whole search, including the file reads. The mutex is not recursive, so code
    // below must use SearchPathLocked, as KBundleGetSearchPath would lock it again.
    std::lock_guard<std::mutex> hold(r.lock);
    if (!caller.empty())
        if (BundleImpl* own = OpenCached(r, Normalised(caller)); own && CFEqual(CFBundleGetIdentifier(own), bundleID))
            return own;
    for (const std::string& entry : Split(SearchPathLocked(r))) {
        std::string folder = Normalised(entry);
        if (!IsDirectory(folder)) continue;
        // The folder itself is tried before its sub-folders, so an entry may name a single bundle
        // directly.
        std::vector<std::string> candidates{folder};
        for (std::string& sub : SubFolders(folder)) candidates.push_back(std::move(sub));
        for (const std::string& candidate : candidates) {
            BundleImpl* b = OpenCached(r, candidate);
            if (b && CFEqual(CFBundleGetIdentifier(b), bundleID)) return b;
        }
    }
    return nullptr;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle)
{
    auto* b = AsBundle(bundle);
    return b ? static_cast<CFStringRef>(CFDictionaryGetValue(b->info, CFSTR("CFBundleIdentifier"))) : nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle)
{
    auto* b = AsBundle(bundle);
    return b ? b->info : nullptr;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key)
{
    auto* b = AsBundle(bundle);
    return b ? static_cast<CFTypeRef>(CFDictionaryGetValue(b->info, key)) : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    auto* b = AsBundle(bundle);
    return b ? static_cast<CFURLRef>(CFRetain(b->url)) : nullptr;
}

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle)
{
    auto* b = AsBundle(bundle);
    return b ? CFURLCreateCopyAppendingPathComponent(nullptr, b->url, CFSTR("Resources"), true) : nullptr;
}

CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName)
{
    auto* b = AsBundle(bundle);
    std::string name, type, sub;
    // The separate test for an empty name keeps a request without a name from resolving to the
    // Resources folder itself.
    if (!b || !resourceName || !SafeComponent(resourceName, name) || name.empty() ||
        !SafeComponent(resourceType, type) || !SafeComponent(subDirName, sub))
        return nullptr;
    std::string path = b->path + "/Resources/";
    if (!sub.empty()) path += sub + "/";
    path += name;
    // The type may come with or without its dot: "knob" with "png" or ".png" in "img" both give
    // Resources/img/knob.png.
    if (!type.empty()) path += (type[0] == '.' ? "" : ".") + type;
    bool isDirectory = false;
    if (!Exists(path, &isDirectory)) return nullptr;
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const uint8_t*>(path.data()),
                                                   CFIndex(path.size()), isDirectory);
}

// The text is copied, so the caller may free it. An empty string is a real setting that searches
// no folders, unlike null. Bundles opened earlier stay valid, but lookup still walks the new path,
// so one outside it is found only by code in its own folder.
void KBundleSetSearchPath(const char* colonSeparatedFolders)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    if (colonSeparatedFolders) r.searchPath = colonSeparatedFolders;
    else r.searchPath.reset();
}

// Returns a copy, since the stored string may change once the lock is released.
std::string KBundleGetSearchPath()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    return SearchPathLocked(r);
}
