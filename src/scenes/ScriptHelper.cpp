/*
 * Runs a scene's script in a child process and exchanges one JSON object per line with it over
 * pipes. A host first loads the program through the synchronous call(); later send() only writes,
 * and a reader thread begun by the first successful send posts the replies to the main loop. Both
 * paths read through output_ and lines_, so call() has to be finished with before that thread
 * exists. lock_ covers the request ids, the unanswered calls and inFlight_, while the atomic dead_
 * and dying_ flags carry shutdown between threads.
 */
#include "scenes/ScriptHelper.h"

#include "platform/ChildProcess.h"
#include "platform/LoopQueues.h"
#include "platform/MainLoop.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace ovra {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds)
{
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which by default ends the whole process.
// With the signal ignored the write fails with an error instead, which write() turns into
// Write::Failed.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

} // namespace

std::unique_ptr<ScriptHelper> ScriptHelper::start(std::string_view source, const json::Value& store,
                                                  const std::string& executable)
{
    ignoreBrokenPipes();
    ChildProcess::Options options;
    try {
        options.executable = executable.empty() ? ChildProcess::selfExecutable() : executable;
    } catch (const std::exception&) {
        return nullptr;
    }
    options.arguments = {"--scene-script"};
    options.pipeInput = true;
    options.pipeOutput = true;
    options.errorToNull = true;
    std::unique_ptr<ChildProcess> process;
    try {
        process = std::make_unique<ChildProcess>(options);
    } catch (const std::exception&) {
        return nullptr;
    }
    std::unique_ptr<ScriptHelper> host(new ScriptHelper(std::move(process)));
    json::Value request = {{"op", "load"},
                           {"source", std::string(source)},
                           {"store", store.is_object() ? store : json::Value::object()}};
    // Makes the next call() time the child's start separately, so the load's 2 seconds begin only
    // once the request has left the pipe.
    host->awaitingStart_ = true;
    std::optional<json::Value> reply = host->call(std::nullopt, request, loadSeconds);
    // Has to come before the test for a missing reply: a child that never took its request leaves
    // the reply empty too, and would otherwise be reported as a load that timed out.
    if (host->neverStarted_)
        return nullptr;
    if (!reply) {
        host->loadError_ = std::string(loadTimeoutText);
        host->stop();
    } else if (const json::Value* error = json::find(*reply, "error"); error && error->is_string()) {
        host->loadError_ = error->get<std::string>();
    }
    return host;
}

ScriptHelper::ScriptHelper(std::unique_ptr<ChildProcess> process) : process_(std::move(process))
{
    // The destructor closes wake_ but not these two. Non-blocking input is what lets write() see a
    // full pipe as EAGAIN and decide for itself how long to wait.
    input_ = process_->inputFd();
    output_ = process_->outputFd();
    ::fcntl(input_, F_SETFL, ::fcntl(input_, F_GETFL) | O_NONBLOCK);
    // Room for a whole load request (a long script and its store) in one write; a refusal keeps
    // the default size, and a request that doesn't fit is then written in parts while the child reads.
    ::fcntl(input_, F_SETPIPE_SZ, 1 << 20);
    // Nothing ever reads this counter, so after stop() writes to it, it stays readable and each
    // later poll in readLine() returns at once.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ScriptHelper::~ScriptHelper()
{
    // Must precede the join: the reader's loop ends only when dead_ is set or its input ends, and
    // wake_ cuts short a poll that could last a second.
    stop();
    if (reader_.joinable())
        reader_.join();
    life_.end();  // after the join: the reader makes guarded callbacks from its own thread
    if (wake_ >= 0)
        ::close(wake_);
    // The child is killed; the kernel may take tens of milliseconds to tear down a large one, which
    // the loop that dropped the host must not wait for. Without a loop (or once it ends) the wait
    // happens here.
    if (!MainLoop::hasMain())
        return;
    std::shared_ptr<ChildProcess> process = std::move(process_);
    loopQueue(MainLoop::main(), "scene script teardown").async([process = std::move(process)]() mutable { process.reset(); });
}

int ScriptHelper::pid() const { return process_->pid(); }

void ScriptHelper::stop()
{
    // Claims the death as well, so that a reader which then finds the pipe closed gets nothing out
    // of die() and posts no onDeath.
    dying_.store(true);
    dead_.store(true);
    if (wake_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }
    process_->kill(SIGKILL);
}

// Takes lock_, which isn't recursive, so callers must not hold it. Without a message the death is
// silent; call() uses that, since its empty result already tells the caller.
void ScriptHelper::die(std::optional<std::string_view> message)
{
    // The sending thread and the reader can both notice the same failure; the exchange lets only
    // the first one report it.
    if (dying_.exchange(true))
        return;
    stop();
    if (message && MainLoop::hasMain()) {
        std::string text(*message);
        MainLoop::main().post(life_.guard([this, text] {
            if (onDeath)
                onDeath(text);
        }));
    }
    // Released after the post, so that a loop waiting on the pending work still finds the death
    // message.
    std::lock_guard guard(lock_);
    inFlight_.reset();
}

// The deadline limits only the waiting for room; whatever fits is written even when it has passed.
// A failure may leave half a line in the pipe, which is why callers answer Failed by killing the
// host.
ScriptHelper::Write ScriptHelper::write(const json::Value& request, Clock::time_point deadline)
{
    if (dead_.load())
        return Write::Failed;
    std::string line;
    try {
        line = json::write(request);
    } catch (const std::exception&) {
        return Write::Unsendable;  // no JSON form: dropped
    }
    line += '\n';
    // The newline counts: with a limit of 2,097,152 bytes the JSON text itself may have at most
    // 2,097,151.
    if (line.size() > maxLine)
        return Write::Unsendable;
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(input_, rest.data(), rest.size());
        if (n > 0) {
            rest.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{input_, POLLOUT, 0};
            if (left > 0 && ::poll(&p, 1, int(left)) > 0 && !(p.revents & (POLLERR | POLLHUP)))
                continue;
        }
        return Write::Failed;  // a child that can't take the request is as good as gone
    }
    return Write::Sent;
}

// Bytes read go to lines_, which outlives the call, so a timeout in the middle of a line doesn't
// discard its beginning.
ScriptHelper::Read ScriptHelper::readLine(double timeout, json::Value& out)
{
    auto deadline = after(timeout);
    std::string line;
    for (;;) {
        switch (lines_.next(line)) {
        // A complete line that isn't a JSON object gives Nothing even with time left: call() then
        // gives up on the child, while the reader just carries on.
        case ScriptLineReader::Next::Line: return json::parse(line, out) && out.is_object() ? Read::Line : Read::Nothing;
        case ScriptLineReader::Next::Ended: return Read::Ended;  // a broken reply: nothing after it can be trusted
        case ScriptLineReader::Next::NeedMore: break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Read::Nothing;
        pollfd p[2] = {{output_, POLLIN, 0}, {wake_, POLLIN, 0}};
        int r = ::poll(p, 2, int(std::max<long long>(left, 1)));
        if (r < 0 && errno == EINTR)
            continue;
        // The wake-up is looked at before the output, so a stopped host doesn't go on to read what
        // is still in the pipe.
        if (r < 0 || p[1].revents)
            return Read::Ended;
        if (r == 0)
            return Read::Nothing;
        char chunk[65536];
        // The poll returned an event and it wasn't wake_'s, so output_ has data or has hung up.
        // Zero bytes means the child closed its end.
        ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return Read::Ended;
        lines_.append(std::string_view(chunk, size_t(n)));
    }
}

std::optional<json::Value> ScriptHelper::call(const std::optional<std::string>& fn, const json::Value& args, double timeout)
{
    if (dead_.load())
        return std::nullopt;
    std::int64_t id;
    {
        std::lock_guard guard(lock_);
        id = nextID_++;
    }
    json::Value request;
    if (fn)
        request = {{"op", "call"}, {"fn", *fn}, {"args", args.is_array() ? args : json::Value::array()}};
    else
        request = args.is_object() ? args : json::Value::object();
    // Set last, so it replaces any id the caller's own object carried.
    request["id"] = id;
    auto deadline = after(timeout);
    if (awaitingStart_) {
        // The child's own start (loading the executable, making the engine) doesn't count against
        // the load's time: the clock starts once the child has taken the whole request.
        deadline = after(startupSeconds);
    }
    switch (write(request, deadline)) {
    case Write::Sent:
        break;
    case Write::Unsendable:
        return std::nullopt;
    case Write::Failed:
        die(std::nullopt);
        return std::nullopt;
    }
    // Only the first request goes through this. Writing and being taken share one 15-second
    // deadline; then the reply gets its full timeout, so a load may last about 15 + 2 seconds.
    if (std::exchange(awaitingStart_, false)) {
        if (!awaitTaken(deadline)) {
            neverStarted_ = true;
            die(std::nullopt);
            return std::nullopt;
        }
        deadline = after(timeout);
    }
    for (;;) {
        double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        json::Value reply;
        if (left <= 0 || readLine(left, reply) != Read::Line)
            break;
        const json::Value* replyID = json::find(reply, "id");
        // Replies with another id are skipped, and the deadline stays fixed, so they can't prolong
        // the wait.
        if (replyID && json::isIntegral(*replyID) && replyID->get<std::int64_t>() == id)
            return reply;
    }
    die(std::nullopt);
    return std::nullopt;
}

// Asks the pipe how many bytes are still unread, every 2 ms. Emptiness is tested before the
// child's state, so a child that took the request and then exited counts as started; a failing
// ioctl does too.
bool ScriptHelper::awaitTaken(Clock::time_point deadline)
{
    for (;;) {
        int unread = 0;
        if (::ioctl(input_, FIONREAD, &unread) != 0 || unread == 0)
            return true;
        if (Clock::now() >= deadline || !process_->running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ScriptHelper::send(const std::string& fn, const json::Value& args)
{
    if (dead_.load())
        return;
    std::int64_t id;
    bool first;
    {
        std::unique_lock guard(lock_);
        id = nextID_++;
        // The watchdog has no timer and is checked only on a send. With a call from 0 s
        // unanswered, a send at 0.2 s still goes out, and one at 0.3 s kills the host.
        if (!waiting_.empty()) {
            auto oldest = std::min_element(waiting_.begin(), waiting_.end(),
                                           [](auto& a, auto& b) { return a.second < b.second; })->second;
            if (Clock::now() - oldest > std::chrono::duration<double>(watchdogSeconds)) {
                // die() locks the same mutex, so holding it here would deadlock.
                guard.unlock();
                die(watchdogText);
                return;
            }
        }
        // Recorded before the write, because the reply can arrive before write() returns; an entry
        // added after its reply would never be erased and would trip the watchdog.
        waiting_[id] = Clock::now();
        first = waiting_.size() == 1;
        if (!inFlight_ && MainLoop::hasMain())
            inFlight_.emplace(MainLoop::main());
    }
    json::Value request = {{"op", "call"}, {"fn", fn}, {"args", args.is_array() ? args : json::Value::array()}, {"id", id}};
    // A deadline of now means no waiting for room: a pipe too full for the line ends the host
    // rather than holding up the caller.
    switch (write(request, Clock::now())) {
    case Write::Sent:
        break;
    case Write::Unsendable: {
        std::lock_guard guard(lock_);
        // No reply will come for a request that wasn't sent, so leaving the entry would make a
        // later send kill a working child.
        waiting_.erase(id);
        if (waiting_.empty())
            inFlight_.reset();
        return;
    }
    case Write::Failed:
        die(stoppedText);
        return;
    }
    if (first)
        startReading();
}

void ScriptHelper::startReading()
{
    if (reading_)
        return;
    // Never cleared, so a host has one reader at most, although `first` is true again whenever no
    // other call is outstanding.
    reading_ = true;
    reader_ = std::thread([this] { readReplies(); });
}

void ScriptHelper::readReplies()
{
    while (!dead_.load()) {
        json::Value reply;
        Read read = readLine(readerPollSeconds, reply);
        if (read == Read::Ended) {
            // Silent when the host was stopped on purpose; otherwise the child ended by itself or
            // broke the line protocol.
            if (!dead_.load())
                die(stoppedText);
            return;
        }
        if (read == Read::Nothing)
            continue;
        std::lock_guard guard(lock_);
        // Erasing the id is what satisfies the watchdog. A reply without a known id is still
        // handed to onReply.
        if (const json::Value* id = json::find(reply, "id"); id && json::isIntegral(*id))
            waiting_.erase(id->get<std::int64_t>());
        if (MainLoop::hasMain())
            MainLoop::main().post(life_.guard([this, reply = std::move(reply)] {
                if (onReply)
                    onReply(reply);
            }));
        if (waiting_.empty())
            inFlight_.reset();  // after the post, so a waiting loop finds the reply
    }
}

} // namespace ovra
