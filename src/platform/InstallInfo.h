#pragma once

#include <string>

namespace ovra {

// Whether this executable is an installed build: `cmake --install` writes <prefix>/share/ovra/
// install.json, and an installed executable finds it at ../share/ovra/ from its real location.
namespace InstallInfo {

// The real path of the running executable (/proc/self/exe), or "" when it can't be read.
std::string executablePath();
// The marker file an executable at that path would have.
std::string markerFor(const std::string& executablePath);
// Whether the marker of the executable at that path exists as a regular file.
bool installedAt(const std::string& executablePath);
// Whether the running executable is installed; worked out once per process.
bool installed();

} // namespace InstallInfo

} // namespace ovra
