#pragma once
// The running process: its executable's path (GetModuleFileName) and environment.
#include <optional>
#include <string>

namespace vell::platform {

// Full path of the running executable ("/proc/self/exe"), empty on failure.
std::u16string getModuleFileName();
// Folder of the executable with a trailing "/".
std::u16string getModuleDirectory();
// An environment variable (UTF-8 converted); nothing when unset.
std::optional<std::u16string> getEnvironmentVariable(const char* name);

}  // namespace vell::platform
