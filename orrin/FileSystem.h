#pragma once

#include "orrin/Vector.h"

#include <cstdint>
#include <optional>

namespace Orrin {

class String;

namespace FileSystemImpl {

// The whole content of the file at the path, or nothing when it cannot be opened or read.
std::optional<Vector<uint8_t>> readEntireFile(const String& path);

} // namespace FileSystemImpl

namespace FileSystem = FileSystemImpl;

} // namespace Orrin

namespace FileSystem = Orrin::FileSystemImpl;
