#include "orrin/FileSystem.h"

#include "orrin/ScopeExit.h"
#include "orrin/text/CString.h"
#include "orrin/text/String.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orrin::FileSystemImpl {

std::optional<Vector<uint8_t>> readEntireFile(const String& path)
{
    if (path.isEmpty())
        return std::nullopt;
    CString fileSystemPath = path.utf8();
    int descriptor = ::open(fileSystemPath.data(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    auto closeDescriptor = makeScopeExit([&] { ::close(descriptor); });

    struct stat status;
    if (::fstat(descriptor, &status) || S_ISDIR(status.st_mode))
        return std::nullopt;

    // The size is only a hint: files in /proc report 0 and files may change while they are read, so read to
    // the end whatever it said.
    Vector<uint8_t> contents;
    size_t hint = status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;
    // Blocks above the allocator's limit cannot be had; such a file cannot be read into one vector.
    constexpr size_t maximumSize = 0x7fffffff;
    if (hint > maximumSize)
        return std::nullopt;
    uint8_t chunk[16384];
    for (;;) {
        ssize_t count = ::read(descriptor, chunk, sizeof(chunk));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (!count)
            break;
        if (contents.size() + static_cast<size_t>(count) > maximumSize)
            return std::nullopt;
        contents.append(std::span<const uint8_t>(chunk, static_cast<size_t>(count)));
    }
    return contents;
}

} // namespace Orrin::FileSystemImpl
