/*
 * Claims a numbered slot by file lock, copies the user's settings into that slot's domain and
 * redirects the standard settings there. The claimed domain and its store live in function
 * statics, which domain() and the exit handler read. They are filled only once the copy has
 * succeeded, so a failed attempt leaves the standard settings as they were.
 */
#include "app/ToolRunSettings.h"

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/ToolRun.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ovra::ToolRunSettings {

namespace {

std::optional<std::string>& claimedDomain()
{
    static std::optional<std::string> d;
    return d;
}

std::shared_ptr<Settings>& claimedStore()
{
    static std::shared_ptr<Settings> s;
    return s;
}

// An unavailable temporary folder and eight held locks both give nullopt, so isolate() reports
// NoFreeSlot for either.
std::optional<std::string> claimSlot()
{
    std::string folder;
    try {
        folder = folders::temporary();
    } catch (const std::exception& e) {
        Log("toolrun").error("{}", e.what());
        return std::nullopt;
    }
    for (int i = 0; i < slotCount; ++i) {
        // A held slot is skipped without waiting: with 0 and 1 taken, the run gets the domain
        // ending in "2".
        FileLock lock(folder + "/ovra-toolrun-" + std::to_string(i) + ".lock", FileLock::Wait::DontBlock);
        if (!lock.locked())
            continue;
        lock.keepUntilExit();  // the slot stays ours until the process ends, even if it crashes
        return prefix() + std::to_string(i);
    }
    return std::nullopt;
}

void removeCopyAtExit()
{
    if (claimedDomain() && claimedStore())
        claimedStore()->removePersistentDomain();
}

} // namespace

const std::string& prefix()
{
    static const std::string p = std::string(Settings::applicationDomain) + ".toolrun.";
    return p;
}

std::optional<std::string> domain() { return claimedDomain(); }

Outcome isolate(bool toolRun)
{
    // A second call keeps the slot already claimed.
    if (!toolRun || claimedDomain())
        return Outcome::NotNeeded;
    auto slot = claimSlot();
    if (!slot)
        return Outcome::NoFreeSlot;
    auto copy = std::make_shared<Settings>(*slot);
    try {
        auto user = Settings::domain(Settings::applicationDomain)->persistentDomain();
        copy->setPersistentDomain(user);
    } catch (const std::exception& e) {
        Log("toolrun").error("Couldn't copy the settings into {}: {}", *slot, e.what());
        try {
            // Removes what may be a partial copy. An error here is swallowed, as the outcome is a
            // failure already.
            copy->removePersistentDomain();
        } catch (...) {
        }
        return Outcome::CouldNotRedirect;
    }
    claimedDomain() = *slot;
    claimedStore() = copy;
    Settings::redirectStandard(copy);
    markToolRun();
    // Both statics were built before this registration, so they are destroyed only after the
    // handler has run.
    std::atexit(removeCopyAtExit);
    return Outcome::Isolated;
}

void isolateIfNeeded(bool toolRun)
{
    switch (isolate(toolRun)) {
    case Outcome::NoFreeSlot:
        std::fputs("Ovra: too many test runs at once; couldn't make a copy of the settings.\n", stderr);
        std::exit(1);
    case Outcome::CouldNotRedirect:
        std::fputs("Ovra: couldn't redirect the settings for this run.\n", stderr);
        std::exit(1);
    default:
        break;
    }
}

} // namespace ovra::ToolRunSettings
