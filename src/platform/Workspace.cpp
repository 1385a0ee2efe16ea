#include "platform/Workspace.h"

#include "platform/ChildProcess.h"
#include "platform/Log.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace ovra {

namespace {

std::mutex standardMutex;
std::shared_ptr<Workspace> standardWorkspace;

std::string schemeOf(const std::string& url)
{
    auto colon = url.find(':');
    if (colon == std::string::npos)
        return {};
    std::string scheme = url.substr(0, colon);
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
            Log("workspace").warning("Refused to open a link with scheme \"{}\"", schemeOf(url));
            return false;
        }
        try {
            auto child = std::make_shared<ChildProcess>(ChildProcess::Options{opener_, {url}, {}, false, false, false, {}});
            // xdg-open may wait for the application; reap it off the caller's thread.
            std::thread([child] { child->wait(); }).detach();
            return true;
        } catch (const std::exception& e) {
            Log("workspace").warning("Couldn't start xdg-open: {}", e.what());
            return false;
        }
    }

    bool hasApplicationFor(const std::string& url) override
    {
        std::string scheme = schemeOf(url);
        if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '+' || c == '-' || c == '.'; }))
            return false;
        try {
            ChildProcess query({mimeQuery_, {"query", "default", "x-scheme-handler/" + scheme}, {}, false, true, false,
                                std::chrono::milliseconds(5000)});
            std::string out = query.readAllOutput();
            int status = query.wait();
            return status == 0 && out.find_first_not_of(" \t\r\n") != std::string::npos;
        } catch (const std::exception& e) {
            Log("workspace").warning("Couldn't ask xdg-mime: {}", e.what());
            return false;
        }
    }

private:
    std::string opener_;
    std::string mimeQuery_;
};

} // namespace

bool Workspace::isOpenable(const std::string& url)
{
    std::string scheme = schemeOf(url);
    if (scheme != "http" && scheme != "https" && scheme != "zoommtg")
        return false;
    if (url.size() < scheme.size() + 3 || url.compare(scheme.size(), 3, "://") != 0)
        return false;
    return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

Workspace& Workspace::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardWorkspace)
        standardWorkspace = makeDesktopWorkspace();
    return *standardWorkspace;
}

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
    return std::find(registeredSchemes.begin(), registeredSchemes.end(), scheme) != registeredSchemes.end();
}

} // namespace ovra
