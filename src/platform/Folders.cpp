/*
 * Works out the user's folders from the environment. The data, config and cache paths come from
 * xdg(), which falls back to home(); these only build names, while temporary() and ensure() also
 * make the folder.
 */
#include "platform/Folders.h"

#include "platform/Files.h"
#include "platform/Localized.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace ovra::folders {

namespace {

const char* env(const char* name)
{
    const char* v = std::getenv(name);
    // An empty variable counts as unset.
    return v && *v ? v : nullptr;
}

bool homeFixed() { return std::getenv("CFFIXED_USER_HOME") != nullptr; }

std::string xdg(const char* variable, const char* fallback)
{
    // With CFFIXED_USER_HOME set the XDG variables are ignored, so these folders all follow
    // home(). A relative XDG path is ignored too.
    if (!homeFixed())
        if (const char* v = env(variable); v && v[0] == '/')
            return v;
    return home() + "/" + fallback;
}

} // namespace

std::string home()
{
    if (const char* fixed = std::getenv("CFFIXED_USER_HOME"); fixed && *fixed)
        return fixed;
    if (const char* h = env("HOME"))
        return h;
    if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string dataHome() { return xdg("XDG_DATA_HOME", ".local/share"); }
std::string config() { return xdg("XDG_CONFIG_HOME", ".config") + "/ovra"; }
std::string applicationSupport() { return dataHome() + "/ovra"; }
std::string caches() { return xdg("XDG_CACHE_HOME", ".cache") + "/ovra"; }

std::string temporary()
{
    std::string path;
    if (const char* runtime = env("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        path = std::string(runtime) + "/ovra";
    else
        path = "/tmp/ovra-" + std::to_string(::getuid());
    // EEXIST is accepted because the checks below decide whether the folder found there will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error(localized("Couldn't make the private temporary folder {}.", path));
    struct stat st;
    // lstat() makes a link under this name fail the check, which matters in /tmp, where other
    // users can create entries.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error(localized("The temporary folder {} isn't a private folder of this user.", path));
    // A folder with mode 0755 gives 055 here, so it is narrowed to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        throw std::runtime_error(localized("Couldn't make the temporary folder {} private.", path));
    return path;
}

std::string ensure(const std::string& path)
{
    files::makeFolders(path, 0700);
    return path;
}

} // namespace ovra::folders
