#pragma once

#include <string>
#include <vector>

namespace Platform {

// The process's arguments as the program entry received them, program path first.
void setProcessArguments(int argc, const char* const* argv);
void setProcessArguments(std::vector<std::string>);
const std::vector<std::string>& processArguments();

} // namespace Platform
