/*
 * Fixes the surroundings of a test process through environment variables, ICU's defaults and
 * folders under /tmp. These settings hold for the whole process, so they belong at the start of
 * main, before other threads run and before Qt picks its platform. usePrivateHome either takes
 * over the home a parent process handed down or builds one and, when asked, hands it on in the
 * same variable.
 */
#include "support/TestSetup.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace ovra::testing {

namespace fs = std::filesystem;

void pinZone(const char* zone)
{
    setenv("TZ", zone, 1);
    // The C library rereads TZ here; ICU keeps a default zone of its own, which adoptDefault sets
    // and takes ownership of.
    tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
}

void pinLocale(const char* locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale), status);
}

namespace {

struct RemovedAtExit {
    std::string path;
    ~RemovedAtExit()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void makePrivate(const fs::path& folder)
{
    fs::create_directories(folder);
    // Set afterwards because the mode of a new folder depends on the umask.
    fs::permissions(folder, fs::perms::owner_all);
}

} // namespace

std::string usePrivateHome(const char* name, HomeOptions options)
{
    // A child returns before any change: its folders belong to the parent, so it must not register
    // their removal. An empty variable counts as unset.
    if (options.sharedWith) {
        if (const char* shared = getenv(options.sharedWith); shared && *shared)
            return shared;
    }
    std::string pattern = "/tmp/ovra-" + std::string(name) + "-tests-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary home for the tests");
    const std::string home = pattern;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    for (const char* folder : {"/config", "/data", "/cache"})
        makePrivate(home + folder);
    fs::create_directories(home + "/config/ovra");
    fs::create_directories(home + "/data/ovra");
    if (options.runtimeFolder) {
        makePrivate(home + "/runtime");
        setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    }
    if (options.sharedWith)
        setenv(options.sharedWith, home.c_str(), 1);
    // A static is built the first time this line is reached and destroyed at a normal exit; _Exit
    // skips it.
    if (options.removeAtExit)
        static RemovedAtExit removed{home};
    return home;
}

void preferOffscreenPlatform()
{
    const char* platform = getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

void endWithoutLibraryTeardown(int result)
{
#if !defined(__SANITIZE_ADDRESS__)
    // _Exit doesn't flush stdio, so buffered test output would be lost without this.
    std::fflush(nullptr);
    std::_Exit(result);
#else
    (void)result;
#endif
}

} // namespace ovra::testing
