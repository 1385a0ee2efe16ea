#pragma once
// Real MPRIS players for tests: mpv with the mpv-mpris plugin on a private bus, playing FLAC files
// that sox makes with title, artist and album tags.
#include "platform/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ovra::test {

// A tagged FLAC tone of `seconds` in `folder`; returns its path.
inline std::string taggedTone(const std::string& folder, const std::string& file, const std::string& title,
                              const std::string& artist, const std::string& album, int seconds = 60)
{
    std::string path = folder + "/" + file;
    ChildProcess sox({.executable = "/usr/bin/sox",
                      .arguments = {"-n", "--comment", "TITLE=" + title, "--comment", "ARTIST=" + artist, "--comment",
                                    "ALBUM=" + album, path, "synth", std::to_string(seconds), "sine", "330", "vol",
                                    "0.05"},
                      .timeLimit = std::chrono::seconds(30)});
    sox.wait();
    return path;
}

// One mpv with the MPRIS plugin, silent, on the given bus. Killed when it goes.
class MpvPlayer {
public:
    MpvPlayer(const std::string& busAddress, const std::string& file, std::vector<std::string> options = {})
        : process_(start(busAddress, file, std::move(options)))
    {
    }
    int pid() const { return process_.pid(); }
    void quit() { process_.kill(15); process_.wait(); }

private:
    static ChildProcess::Options start(const std::string& busAddress, const std::string& file,
                                       std::vector<std::string> options)
    {
        std::vector<std::string> arguments = {"--no-config", "--script=/usr/lib/mpv-mpris/mpris.so", "--ao=null",
                                              "--no-video", "--really-quiet"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(file);
        return {.executable = "/usr/bin/mpv",
                .arguments = std::move(arguments),
                .environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress}},
                .timeLimit = std::chrono::seconds(300)};
    }
    ChildProcess process_;
};

// What playerctl, an independent MPRIS client, reads of a player: `playerctl -p <player> <args…>`.
inline std::string playerctl(const std::string& busAddress, const std::string& player, std::vector<std::string> args)
{
    std::vector<std::string> arguments = {"-p", player};
    arguments.insert(arguments.end(), args.begin(), args.end());
    ChildProcess p({.executable = "/usr/bin/playerctl",
                    .arguments = std::move(arguments),
                    .environment = {{"DBUS_SESSION_BUS_ADDRESS", busAddress}},
                    .pipeOutput = true,
                    .timeLimit = std::chrono::seconds(10)});
    std::string out = p.readAllOutput();
    p.wait();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace ovra::test
