#pragma once

#include "platform/Json.h"
#include "platform/Lifetime.h"
#include "platform/MainLoop.h"
#include "scenes/ScriptLineReader.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace ovra {

class ChildProcess;

// The parent's side of one script child (the executable in its --scene-script mode): JSON lines on
// the child's standard input and output. Synchronous calls wait for their reply; sent calls come
// back through onReply on the main loop. Writes never block the caller and never raise SIGPIPE;
// a child that falls behind, stops answering or ends is killed and the host is dead for good.
class ScriptHelper {
public:
    static constexpr double loadSeconds = 2.0;
    // How long a child may take to start before it reads its first request (a busy machine).
    static constexpr double startupSeconds = 15.0;
    static constexpr double watchdogSeconds = 0.25;
    static constexpr double readerPollSeconds = 1.0;
    static constexpr std::size_t maxLine = std::size_t(2) << 20;

    static constexpr std::string_view loadTimeoutText = "The script didn't load in time (an endless loop at the top level?).";
    static constexpr std::string_view watchdogText = "A script call didn't finish in time; the script is off for this meeting.";
    static constexpr std::string_view stoppedText = "The script stopped; the script is off for this meeting.";

    // Starts a child of `executable` (this executable when empty) and loads the program with the
    // store. Nothing when the child can't be started or never reads its request; a program that throws or hangs still gives a
    // host, with loadError() set (dead, for a hang).
    static std::unique_ptr<ScriptHelper> start(std::string_view source, const json::Value& store,
                                               const std::string& executable = {});
    ~ScriptHelper();
    ScriptHelper(const ScriptHelper&) = delete;
    ScriptHelper& operator=(const ScriptHelper&) = delete;

    const std::optional<std::string>& loadError() const { return loadError_; }
    bool dead() const { return dead_.load(); }
    int pid() const;

    // With a function name, a "call" request for it with `args` (an array); without, `args` is the
    // request object itself. The reply with the request's id, or nothing (and the host dead) when
    // none comes within `timeout` seconds. Only while no reader runs, i.e. before the first send.
    std::optional<json::Value> call(const std::optional<std::string>& fn, const json::Value& args, double timeout);

    // Fires a "call" request; its reply arrives through onReply. A call still unanswered after the
    // watchdog's time kills the host (onDeath with watchdogText) instead of sending.
    void send(const std::string& fn, const json::Value& args);

    // Marks the host dead and kills the child; no callback follows.
    void stop();

    // Set by the owner before the first send; both run on the main loop.
    std::function<void(const json::Value& reply)> onReply;
    std::function<void(const std::string& message)> onDeath;

private:
    enum class Read { Line, Nothing, Ended };
    enum class Write { Sent, Unsendable, Failed };

    explicit ScriptHelper(std::unique_ptr<ChildProcess> process);
    Write write(const json::Value& request, std::chrono::steady_clock::time_point deadline);
    Read readLine(double timeout, json::Value& out);
    void die(std::optional<std::string_view> message);
    void startReading();
    bool awaitTaken(std::chrono::steady_clock::time_point deadline);
    void readReplies();

    std::unique_ptr<ChildProcess> process_;
    int input_ = -1;
    int output_ = -1;
    int wake_ = -1;  // written once to end the reader's wait
    ScriptLineReader lines_{ScriptLineReader::Overlong::Ends, maxLine};
    std::mutex lock_;  // guards nextID_ and waiting_ between send and the reader
    std::int64_t nextID_ = 1;
    std::map<std::int64_t, std::chrono::steady_clock::time_point> waiting_;
    // Held while sent calls are unanswered, so a virtual main loop waits for their replies.
    std::optional<MainLoop::PendingWork> inFlight_;
    std::optional<std::string> loadError_;
    std::atomic<bool> dead_{false};
    std::atomic<bool> dying_{false};
    bool reading_ = false;
    bool awaitingStart_ = false;
    bool neverStarted_ = false;
    std::thread reader_;
    Lifetime life_;
};

} // namespace ovra
