// Whole-file reading for the kit's readers (property lists, layout files, images) and the command line's:
// the file is opened without blocking and checked before the first read, so that a FIFO, a device, a socket or a
// folder in place of a file is refused at once instead of hanging its reader, and a size limit holds however
// large the file is or grows while it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 0 with the file's bytes in `bytes`, or an errno value: the open's own (ENOENT, EACCES, ELOOP...), EISDIR for a
// folder, EINVAL for anything else that is not a regular file, EFBIG past maxBytes, or the read's.
int KFileReadContents(const char* path, size_t maxBytes, std::vector<uint8_t>& bytes);

// What a KFileReadContents error means, in a few words ("not a regular file (a FIFO, device or socket)",
// "larger than 16 MiB", or the system's text).
std::string KFileErrorText(int error, size_t maxBytes);

// The file a path names once every symbolic link on its last component is followed (relative links from the
// folder that holds them), so that a writer replaces the file and not the link; the path itself when it is not a
// link or does not exist. False with ELOOP in `error` for a cycle.
bool KFileResolveLinks(const std::string& path, std::string& resolved, int& error);
