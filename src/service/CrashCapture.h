#pragma once

#include "platform/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace ovra {

// The stand-in for the platform's crash reports. While installed, a handler of SIGSEGV, SIGBUS,
// SIGILL, SIGFPE and SIGABRT (on an alternate stack) writes, with write(2) alone, the signal, the
// version, the time, up to 40 return addresses and a copy of /proc/self/maps into a file of the
// folder, then lets the signal end the process as it would have. The next activation turns each
// such file into a "crash" event.
namespace CrashCapture {

constexpr int maxFrames = 40;

// Installs the handler, writing into `folder` (made now, 0700). Main thread.
void install(const std::string& folder, const std::string& version);
// Puts back the handlers that were there before.
void uninstall();
bool installed();

// One mapping of /proc/self/maps.
struct Mapping {
    unsigned long long start = 0, end = 0, offset = 0;
    std::string path;
};

struct Report {
    int signal = 0;
    std::string version;
    long long at = 0;  // milliseconds since 1970
    std::vector<unsigned long long> addresses;
    std::vector<Mapping> maps;
};

// Parses one report file's text; nothing when it isn't one.
std::optional<Report> parse(const std::string& text);
// The "crash" event of a report: frames of the mapped files by base name, their ELF build-ids
// (left out for a file that changed since) and offsets into them.
json::Value event(const Report& report);
// Reads, turns into events and removes every report in the folder, oldest first.
std::vector<json::Value> collect(const std::string& folder);

// "SIGSEGV" and so on; "SIG" and the number for others.
std::string signalName(int signal);

} // namespace CrashCapture

// The GNU build-id note of an ELF file as lower-case hex, or nothing.
std::optional<std::string> elfBuildID(const std::string& path);

} // namespace ovra
