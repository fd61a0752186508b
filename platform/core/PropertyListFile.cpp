// Property-list files. A write never tears the old file: the new text goes to a temporary file in the same
// folder, is flushed to the disk, and is renamed over the old name; then the folder itself is flushed so
// that the rename survives a crash. A symbolic link is written through to the file it names.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/core/CoreObjects.h"
#include "platform/core/FileContents.h"
#include "platform/core/KCFInternal.h"

namespace {

constexpr size_t kMaxFileSize = size_t(64) << 20;

void ReportFile(CFErrorRef* error, OSStatus code, const std::string& path, const std::string& message)
{
    if (!error) return;
    CFStringRef text = kcf::MakeStringFromUTF8(path + ": " + message);
    if (!text) text = kcf::MakeStringFromUTF8(message);
    *error = KCFErrorCreate(code, text);
    CFSafeRelease(text);
}

bool WriteAll(int fd, const uint8_t* bytes, size_t length)
{
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= size_t(n);
    }
    return true;
}

}  // namespace

CFPropertyListRef KCFPropertyListCreateFromFile(const char* path, CFErrorRef* error)
{
    if (error) *error = nullptr;
    if (!path || !*path) {
        ReportFile(error, -EINVAL, "", "no file name");
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    if (int e = KFileReadContents(path, kMaxFileSize, bytes)) {
        ReportFile(error, -e, path, KFileErrorText(e, kMaxFileSize));
        return nullptr;
    }
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFErrorRef parseError = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, &parseError);
    CFRelease(data);
    if (!plist) {
        CFStringRef description = CFErrorCopyDescription(parseError);
        ReportFile(error, CFErrorGetCode(parseError), path, KCFStringToUTF8(description));
        CFSafeRelease(description);
    }
    CFSafeRelease(parseError);
    return plist;
}

OSStatus KCFPropertyListWriteToFile(CFPropertyListRef plist, const char* path)
{
    if (!path || !*path) return -EINVAL;
    CFDataRef data = CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!data) return -EINVAL;
    KCFHolder<CFDataRef> hold(data);

    // A link is written through: the temporary goes beside the file it names, and the rename replaces that file.
    std::string target;
    if (int loop = 0; !KFileResolveLinks(path, target, loop)) return -loop;
    path = target.c_str();
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty()) return -EISDIR;
    std::string temporary = folder + "/." + name + ".XXXXXX";

    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -errno;
    auto fail = [&](int e) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        return OSStatus(-e);
    };
    struct stat old;
    mode_t mode = ::stat(path, &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (fchmod(fd, mode) != 0) return fail(errno);
    if (!WriteAll(fd, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)))) return fail(errno);
    if (fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(errno);
    if (::rename(temporary.c_str(), path) != 0) return fail(errno);

    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -errno;
    int synced = fsync(dir);
    int e = errno;
    ::close(dir);
    if (synced != 0 && e != EINVAL) return -e;
    return noErr;
}
