/*
 * Checks a link, folder or file against fixed rules and, if it passes, starts the desktop's opener
 * on it as a child process. The desktop and the recording implementation call the same static
 * checks, so both refuse the same input. Settings pages take another path: settingsCommand() finds
 * a program in PATH and the shared start() runs it. One process-wide instance sits behind a mutex
 * and is made on first use, unless setStandard() stored another before.
 */
#include "platform/Workspace.h"

#include "platform/ChildProcess.h"
#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>
#include <cstdlib>

namespace ovra {

namespace {

// Guards the pointer below while it is made or replaced; calls on the workspace itself run outside
// this lock.
std::mutex standardMutex;
std::shared_ptr<Workspace> standardWorkspace;

std::string schemeOf(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    std::string scheme = url.substr(0, colon);
    // tolower is undefined for negative values, so bytes above 0x7f have to arrive as unsigned
    // char.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme;
}

class DesktopWorkspace final : public Workspace {
public:
    DesktopWorkspace(std::string opener, std::string mimeQuery)
        : opener_(std::move(opener)), mimeQuery_(std::move(mimeQuery))
    {
    }

    bool open(const std::string& url) override
    {
        if (!isOpenable(url)) {
            // Only the scheme is logged, which keeps the rest of a refused link out of the log.
            Log("workspace").warning("Refused to open a link with scheme \"{}\"", schemeOf(url));
            return false;
        }
        return start({url});
    }

    bool openFolder(const std::string& path) override
    {
        if (!isOpenableFolder(path)) {
            Log("workspace").warning("Refused to open a folder that isn't an existing directory");
            return false;
        }
        return start({path});
    }

    bool openFile(const std::string& path) override
    {
        if (!isOpenableFile(path)) {
            Log("workspace").warning("Refused to open a path that isn't an existing regular file");
            return false;
        }
        return start({path});
    }

    bool hasApplicationFor(const std::string& url) override
    {
        std::string scheme = schemeOf(url);
        // The scheme becomes part of an argument, so only characters that a URL scheme may hold
        // pass. The empty case needs its own test because all_of is true for an empty range.
        // isOpenable() isn't asked, so a scheme that open() refuses can still be queried.
        if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.'; }))
            return false;
        try {
            ChildProcess::Options options;
            options.executable = mimeQuery_;
            options.arguments = {"query", "default", "x-scheme-handler/" + scheme};
            options.pipeOutput = true;
            options.timeLimit = std::chrono::milliseconds(5000);
            ChildProcess query(options);
            // Reading comes before waiting: a child blocked on a full pipe wouldn't exit if wait()
            // came first.
            std::string out = query.readAllOutput();
            int status = query.wait();
            // Exit status 0 alone isn't enough: blank output means that no default application was
            // named.
            return status == 0 && out.find_first_not_of(" \t\r\n") != std::string::npos;
        } catch (const std::exception& e) {
            Log("workspace").warning("Couldn't ask xdg-mime: {}", e.what());
            return false;
        }
    }

    bool openSettings(SettingsPage page) override
    {
        std::optional<std::vector<std::string>> argv = settingsCommand(page);
        if (!argv) {
            Log("workspace").warning("No settings program for the page");
            return false;
        }
        // start() takes the program apart from its arguments, so the first element is copied out
        // before it is erased.
        std::string program = argv->front();
        argv->erase(argv->begin());
        return start(std::move(*argv), program);
    }

    bool canOpenSettings(SettingsPage page) override { return settingsCommand(page).has_value(); }

private:
    // An empty `executable` means the opener. Exceptions from starting the child end here and
    // become false.
    bool start(std::vector<std::string> arguments, std::string executable = {})
    {
        try {
            ChildProcess::Options options;
            options.executable = executable.empty() ? opener_ : executable;
            options.arguments = std::move(arguments);
            // The opener and what it starts never read this process's input (the connector's protocol).
            options.inputFromNull = true;
            // Shared with the thread below, whose copy keeps the child object alive after this
            // method returns.
            auto child = std::make_shared<ChildProcess>(options);
            // xdg-open may wait for the application; reap it off the caller's thread.
            std::thread([child] { child->wait(); }).detach();
            // The thread drops the exit status, so an opener that starts and fails later still
            // counts as true.
            return true;
        } catch (const std::exception& e) {
            Log("workspace").warning("Couldn't start xdg-open: {}", e.what());
            return false;
        }
    }

    std::string opener_;
    std::string mimeQuery_;
};

} // namespace

// Programs are the outer loop and folders the inner one, so the GNOME program in the last PATH
// folder still wins over the KDE one in the first. The result holds the full path, then the page
// argument.
std::optional<std::vector<std::string>> settingsCommand(SettingsPage page)
{
    struct Program {
        const char* name;
        const char* argument;
    };
    // GNOME's, then KDE's; nothing else is ever started.
    static const Program bluetooth[] = {{"gnome-control-center", "bluetooth"}, {"systemsettings", "kcm_bluetooth"}};
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    switch (page) {
    case SettingsPage::bluetooth:
        for (const Program& p : bluetooth) {
            std::size_t at = 0;
            // With "/a:/b" (size 5), `at` goes 0, 3, 6 and the loop ends. The `<=` lets an empty
            // last entry through, to be skipped below.
            while (at <= folders.size()) {
                std::size_t end = folders.find(':', at);
                if (end == std::string::npos)
                    end = folders.size();
                std::string folder = folders.substr(at, end - at);
                at = end + 1;
                // Empty and relative entries depend on the current directory, so only absolute
                // folders are searched.
                if (folder.empty() || folder.front() != '/')
                    continue;
                std::string file = folder + "/" + p.name;
                // access() with X_OK also succeeds for a directory that can be entered, hence the
                // second test.
                if (::access(file.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(file))
                    return std::vector<std::string>{file, p.argument};
            }
        }
        break;
    }
    return std::nullopt;
}

bool Workspace::isOpenable(const std::string& url)
{
    std::string scheme = schemeOf(url);
    if (scheme == "spotify") {
        // Handed to the Spotify application as it is: only letters, digits, ":" and "%" escapes.
        std::string_view rest = std::string_view(url).substr(scheme.size() + 1);
        return !rest.empty() && std::all_of(rest.begin(), rest.end(), [](unsigned char c) {
            return (c < 0x80 && std::isalnum(c)) || c == ':' || c == '%';
        });
    }
    if (scheme == "mailto") {
        // An address after the colon; what follows is checked below like any link.
        if (url.size() <= scheme.size() + 1)
            return false;
    } else {
        if (scheme != "http" && scheme != "https" && scheme != "zoommtg")
            return false;
        // "http:foo" has an allowed scheme but is refused for want of "://" right after it.
        if (url.size() < scheme.size() + 3 || url.compare(scheme.size(), 3, "://") != 0)
            return false;
    }
    // Bytes from 0x80 up pass, so UTF-8 text in a link is accepted; as signed chars they would be
    // negative and count as control characters.
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

namespace {

// Absolute (so never read as an option) and free of control characters.
bool isPlainAbsolute(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // Unlike in links, a space (0x20) is allowed, since file names often have one.
    return std::none_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

} // namespace

bool Workspace::isOpenableFolder(const std::string& path)
{
    // With an error code the file test returns false instead of throwing, for example when a
    // parent folder can't be searched. Symbolic links are followed, so a link to a directory
    // passes.
    std::error_code error;
    return isPlainAbsolute(path) && std::filesystem::is_directory(path, error);
}

bool Workspace::isOpenableFile(const std::string& path)
{
    std::error_code error;
    return isPlainAbsolute(path) && std::filesystem::is_regular_file(path, error);
}

// The reference stays valid only while something owns that workspace, so don't keep it across a
// setStandard() call.
Workspace& Workspace::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardWorkspace)
        standardWorkspace = makeDesktopWorkspace();
    return *standardWorkspace;
}

// Storing null makes the next standard() call create a desktop workspace again.
void Workspace::setStandard(std::shared_ptr<Workspace> workspace)
{
    std::lock_guard lock(standardMutex);
    standardWorkspace = std::move(workspace);
}

std::shared_ptr<Workspace> makeDesktopWorkspace(std::string opener, std::string mimeQuery)
{
    return std::make_shared<DesktopWorkspace>(std::move(opener), std::move(mimeQuery));
}

bool RecordingWorkspace::open(const std::string& url)
{
    if (!isOpenable(url))
        return false;
    opened.push_back(url);
    return true;
}

bool RecordingWorkspace::hasApplicationFor(const std::string& url)
{
    std::string scheme = schemeOf(url);
    // `registeredSchemes` has to hold lower case names, because the scheme searched for is lower
    // case.
    return std::find(registeredSchemes.begin(), registeredSchemes.end(), scheme) != registeredSchemes.end();
}

bool RecordingWorkspace::openFolder(const std::string& path)
{
    if (!isOpenableFolder(path))
        return false;
    openedFolders.push_back(path);
    return true;
}

bool RecordingWorkspace::openSettings(SettingsPage page)
{
    if (!hasSettings)
        return false;
    openedSettings.push_back(page);
    return true;
}

bool RecordingWorkspace::canOpenSettings(SettingsPage) { return hasSettings; }

bool RecordingWorkspace::openFile(const std::string& path)
{
    if (!isOpenableFile(path))
        return false;
    openedFiles.push_back(path);
    return true;
}

} // namespace ovra
