/*
 * Filters messages by a process-wide level and passes the rest to one sink, or to standard error
 * when none is set. The level is atomic, so checking it takes no lock. The sink runs with its
 * mutex held, so messages come out one at a time, and a sink must not log an enabled message or
 * call setSink().
 */
#include "platform/Log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ovra {

namespace {

// Names match exactly: an unset or unknown value, "DEBUG" included, gives Info.
LogLevel levelFromEnvironment()
{
    const char* value = std::getenv("OVRA_LOG");
    if (!value)
        return LogLevel::Info;
    std::string_view v(value);
    if (v == "debug")
        return LogLevel::Debug;
    if (v == "warning")
        return LogLevel::Warning;
    if (v == "error")
        return LogLevel::Error;
    if (v == "off")
        return LogLevel::Off;
    return LogLevel::Info;
}

std::atomic<LogLevel>& currentLevel()
{
    // The environment is read once, on first use; after that only setLevel() changes the level.
    static std::atomic<LogLevel> level{levelFromEnvironment()};
    return level;
}

std::mutex sinkMutex;
Log::Sink& sink()
{
    static Log::Sink s;
    return s;
}

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Off: break;
    }
    return "";
}

} // namespace

// Relies on the enumerators' order: at Warning, Info is refused and Error passes.
bool Log::enabled(LogLevel level) { return level != LogLevel::Off && level >= currentLevel().load(); }

void Log::setLevel(LogLevel level) { currentLevel() = level; }

void Log::setSink(Sink s)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(s);
}

void Log::write(LogLevel level, const std::string& message) const
{
    std::lock_guard lock(sinkMutex);
    if (sink()) {
        sink()(level, category_, message);
        return;
    }
    std::fprintf(stderr, "ovra[%s] %s: %s\n", category_.c_str(), levelName(level), message.c_str());
}

std::string describe(std::exception_ptr error)
{
    if (!error)
        return "no error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

} // namespace ovra
