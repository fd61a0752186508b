// Whole-file reading that never blocks on what is not a regular file.
#include "platform/core/FileContents.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads a whole regular file into memory, puts its errno results into words, and follows symbolic
// links to a final path. A read opens the file once, checks that open descriptor rather than the
// path, then copies chunk by chunk under the size limit. KFileErrorText takes the errno value and
// the same limit to word a failure. Link resolution works on paths alone and shares no state with
// reading.
int KFileReadContents(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (!path || !*path) return ENOENT;
    // O_NONBLOCK keeps the open of a FIFO with no writer from waiting for one; the type is checked before
    // anything is read. On a regular file the flag changes nothing.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0) error = errno;
    else if (S_ISDIR(info.st_mode)) error = EISDIR;
    else if (!S_ISREG(info.st_mode)) error = EINVAL;
    else if (uint64_t(info.st_size) > maxBytes) error = EFBIG;
    if (!error) {
        try {
            // This only saves regrowth. The loop runs to end of file, so a file that grew or
            // shrank since fstat is read as it now stands.
            bytes.reserve(size_t(info.st_size));
            uint8_t buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error = errno;
                    break;
                }
                if (n == 0) break;
                // The subtraction cannot wrap, since bytes never holds more than maxBytes. With a
                // limit of 100 and 90 held, a read of 11 gives EFBIG.
                if (size_t(n) > maxBytes - bytes.size()) {
                    error = EFBIG;
                    break;
                }
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        }
    }
    ::close(fd);
    if (error) {
        bytes.clear();
        bytes.shrink_to_fit();
    }
    return error;
}

std::string KFileErrorText(int error, size_t maxBytes)
{
    switch (error) {
    case EISDIR: return "a folder, not a file";
    case EINVAL: return "not a regular file (a FIFO, device or socket)";
    case EFBIG: {
        const bool mebibytes = maxBytes >= (size_t(1) << 20) && maxBytes % (size_t(1) << 20) == 0;
        return "larger than " + (mebibytes ? std::to_string(maxBytes >> 20) + " MiB" : std::to_string(maxBytes) + " bytes");
    }
    default: return std::strerror(error);
    }
}

bool KFileResolveLinks(const std::string& path, std::string& resolved, int& error)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = current;
            return true;
        }
        // The spare byte reveals a cut target: for a size of 5, a readlink result of 6 fills the
        // buffer, and the path is kept as it stands.
        std::vector<char> target(size_t(info.st_size > 0 ? info.st_size : 4095) + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) {
            resolved = current;
            return true;
        }
        std::string next(target.data(), size_t(n));
        // A link "a/b" to "c" gives "a/c"; a current path without a slash needs no prefix.
        if (next[0] != '/') {
            const size_t slash = current.rfind('/');
            if (slash != std::string::npos) next = current.substr(0, slash + 1) + next;
        }
        current = std::move(next);
    }
    error = ELOOP;
    return false;
}
