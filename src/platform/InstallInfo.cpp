/*
 * Finds the running executable's path, derives the marker file's path from it and tells by that
 * file whether the build is installed.
 */
#include "platform/InstallInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace ovra {

std::string InstallInfo::executablePath()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink cuts a long path short without an error, so a result that fills the buffer counts
    // as unreadable.
    if (n <= 0 || std::size_t(n) >= sizeof buffer)
        return {};
    return std::string(buffer, std::size_t(n));
}

std::string InstallInfo::markerFor(const std::string& executablePath)
{
    auto slash = executablePath.rfind('/');
    if (slash == std::string::npos)
        return {};
    std::string folder = executablePath.substr(0, slash);  // <prefix>/bin
    // Goes up one more folder: /usr/bin/app gives /usr/share/ovra/install.json, and /bin/app gives
    // an empty prefix, so /share/ovra/install.json.
    auto up = folder.rfind('/');
    std::string prefix = up == std::string::npos ? std::string() : folder.substr(0, up);
    return prefix + "/share/ovra/install.json";
}

bool InstallInfo::installedAt(const std::string& executablePath)
{
    std::string marker = markerFor(executablePath);
    struct stat info {};
    return !marker.empty() && ::stat(marker.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool InstallInfo::installed()
{
    static const bool answer = installedAt(executablePath());
    return answer;
}

} // namespace ovra
