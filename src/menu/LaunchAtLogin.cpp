/*
 * Reads and writes the XDG autostart entry that starts the program at login. A user entry decides
 * alone when it exists; otherwise the first system entry found does. Turning off therefore hides a
 * system entry behind a user file, and just deletes the user file when there is no system one.
 * isEnabled() answers from a short cache that readNow() refills; setEnabled() doesn't touch it, so
 * readNow() is what shows a change at once.
 */
#include "menu/LaunchAtLogin.h"

#include "platform/MainLoop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace ovra {

namespace fs = std::filesystem;

namespace {

constexpr double cacheSeconds = 5;

struct Cached {
    bool enabled;
    SystemTime at;
};
std::optional<Cached> cached;

std::string env(const char* name, std::string fallback)
{
    // A variable set to an empty string counts as unset, as the XDG base directory rules have it.
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::move(fallback);
}

std::string home() { return env("HOME", "/"); }

std::vector<std::string> systemDirs()
{
    std::vector<std::string> out;
    std::stringstream in(env("XDG_CONFIG_DIRS", "/etc/xdg"));
    std::string dir;
    // Empty and relative elements are skipped: "/etc/xdg:conf:/opt/xdg" gives the paths under
    // /etc/xdg and /opt/xdg, in that order of precedence.
    while (std::getline(in, dir, ':'))
        if (!dir.empty() && dir.front() == '/')
            out.push_back(dir + "/autostart/" + LaunchAtLogin::entryName);
    return out;
}

bool systemEntryExists()
{
    std::error_code ec;
    for (const std::string& path : systemDirs())
        if (fs::exists(path, ec))
            return true;
    return false;
}

// Present, readable and not Hidden=true.
bool entryEnabled(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            // Only the main group counts, so a Hidden key under another heading, such as a desktop
            // action, is passed over.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.rfind("Hidden=", 0) == 0 && line.substr(7) == "true")
            return false;
    }
    return true;
}

bool enabledNow()
{
    std::error_code ec;
    std::string user = LaunchAtLogin::userEntryPath();
    // A user file that exists but can't be read answers false here; the system's entries are not
    // asked.
    if (fs::exists(user, ec))
        return entryEnabled(user);
    for (const std::string& path : systemDirs())
        if (fs::exists(path, ec))
            return entryEnabled(path);
    return false;
}

std::string runningExecutable()
{
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    // Without the link the bare name is used, which leaves finding the program to the PATH at
    // login.
    return ec ? std::string("ovra") : path.string();
}

void writeAtomically(const std::string& path, const std::string& text)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec)
        throw LaunchAtLoginError("The autostart folder could not be made (" + ec.message() + ").");
    // Beside the target, so the rename stays in one directory and replaces the old entry in one
    // step.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            throw LaunchAtLoginError("The login item could not be written (" + std::string(std::strerror(errno)) + ").");
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw LaunchAtLoginError("The login item could not be saved (" + ec.message() + ").");
    }
}

} // namespace

std::string LaunchAtLogin::userEntryPath()
{
    return env("XDG_CONFIG_HOME", home() + "/.config") + "/autostart/" + entryName;
}

std::string LaunchAtLogin::execValue(const std::string& program)
{
    // Quoted for the Exec key (", `, $ and \ escaped inside quotes), then escaped once more as a
    // desktop-entry string value, where a backslash is written twice.
    std::string quoted = "\"";
    // For /opt/a$b this pass gives "/opt/a\$b" with the quotes, and the next doubles the
    // backslash: "/opt/a\\$b".
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

bool LaunchAtLogin::readNow()
{
    bool enabled = enabledNow();
    cached = Cached{enabled, systemNow()};
    return enabled;
}

bool LaunchAtLogin::isEnabled()
{
    SystemTime now = systemNow();
    if (cached && Seconds(now - cached->at).count() < cacheSeconds)
        return cached->enabled;
    return readNow();
}

void LaunchAtLogin::forget() { cached.reset(); }

void LaunchAtLogin::setEnabled(bool on)
{
    std::string user = userEntryPath();
    std::error_code ec;
    if (on) {
        writeAtomically(user, "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Ovra\n"
                              "Comment=Takes over your screens right before each meeting\n"
                              "Exec=" + execValue(runningExecutable()) + "\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n");
        return;
    }
    if (systemEntryExists()) {
        // The user's file takes precedence over the system's, so this turns the login item off
        // without touching a directory that may not be writable.
        writeAtomically(user, "[Desktop Entry]\nType=Application\nName=Ovra\nHidden=true\n");
        return;
    }
    // With no system entry, a missing user file already means off, so there is nothing to do.
    if (fs::exists(user, ec) && !fs::remove(user, ec))
        throw LaunchAtLoginError("The login item could not be removed (" + ec.message() + ").");
}

} // namespace ovra
