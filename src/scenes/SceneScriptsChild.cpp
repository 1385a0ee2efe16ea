// The script child: one JavaScript context serving the parent's requests, one JSON line each way.

#include "scenes/SceneScripts.h"

#include "platform/ScriptEngine.h"
#include "platform/ScriptSandbox.h"
#include "platform/Text.h"
#include "scenes/ScriptLineReader.h"

#include <nlohmann/json.hpp>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ovra::SceneScripts {

namespace {

constexpr std::size_t maxLine = std::size_t(2) << 20;
constexpr std::size_t maxErrorCharacters = 2000;
constexpr auto backstopAfter = std::chrono::milliseconds(2500);
constexpr int backstopStatus = 3;
constexpr std::string_view backstopText = "The script took too long and was stopped.";
constexpr std::string_view droppedCommandText = "A command was dropped: each command must stay under 8 KB of JSON.";

// The script's `ovra`: a closure over the built-ins as they were before the program ran, so a
// program that replaces JSON, String or Number harms only itself. Commands become text as they are
// issued: a number without a JSON form becomes null, and a cyclic value throws into the script.
constexpr auto apiSource = R"js((function (native) {
  var S = String, N = Number, finite = isFinite, stringify = JSON.stringify, parse = JSON.parse, isArray = Array.isArray;
  function issue(command) { native("command", stringify(command)); }
  function text(value) { return S(value); }
  function objectOr(value) { return value !== null && typeof value === "object" && !isArray(value) ? value : {}; }
  function one(op) { return function (id) { issue({op: op, id: text(id)}); }; }
  return {
    set: function (id, changes) { issue({op: "set", id: text(id), changes: objectOr(changes)}); },
    show: one("show"), hide: one("hide"), toggle: one("toggle"), spring: one("spring"), burst: one("burst"),
    launch: function (id, amount) { var a = N(amount); issue({op: "launch", id: text(id), amount: a === a ? a : 1}); },
    say: function (id, words) { issue({op: "say", id: text(id), text: native("cut", text(words))}); },
    sound: function (name) { issue({op: "sound", name: text(name)}); },
    shader: function (index, value, seconds) {
      var v = N(value);
      issue({op: "shader", index: N(index) | 0, value: finite(v) ? v : 0,
             seconds: typeof seconds === "number" && finite(seconds) ? seconds : 0});
    },
    store: {
      get: function (key) { var t = native("storeGet", text(key)); return t === undefined ? null : parse(t); },
      set: function (key, value) {
        var change = {key: text(key)};
        if (value !== undefined) {
          try { var t = stringify(value); change.value = t === undefined ? "null" : t; }
          catch (e) { change.broken = true; }
        }
        native("storeSet", stringify(change));
      }
    }
  };
}))js";

struct Request {
    json::Value store = json::Value::object();
    std::vector<std::string> commands;
    std::optional<std::string> error;
};

std::string cutError(std::string text) { return ovra::text::firstCharacters(text, maxErrorCharacters); }

std::optional<std::string> native(Request& request, std::string_view op, std::string_view payload)
{
    if (op == "command") {
        if (payload.size() > maxCommandBytes) {
            request.error = std::string(droppedCommandText);
            return std::nullopt;
        }
        if (request.commands.size() < maxCommands && nlohmann::json::accept(payload))
            request.commands.emplace_back(payload);
        return std::nullopt;
    }
    if (op == "cut")
        return ovra::text::firstCharacters(payload, 80);
    if (op == "storeGet") {
        auto at = request.store.find(std::string(payload));
        if (at == request.store.end())
            return std::nullopt;
        return json::write(*at);
    }
    if (op == "storeSet") {
        json::Value change;
        if (!json::parse(payload, change) || !change.is_object() || !change["key"].is_string())
            return std::nullopt;
        std::string key = change["key"].get<std::string>();
        json::Value value;
        if (change.contains("broken")) {
            request.store.erase(key);
            return std::nullopt;
        }
        if (!change.contains("value")) {
            request.store.erase(key);
        } else if (json::parse(change["value"].get<std::string>(), value)) {
            request.store[key] = value;
        } else {
            request.store.erase(key);
            return std::nullopt;
        }
        std::string whole = json::write(request.store);
        if (whole.size() > maxStoreBytes) {
            request.store.erase(key);
            return std::nullopt;
        }
        if (request.commands.size() < maxCommands)
            request.commands.push_back(R"({"op":"store","store":)" + whole + "}");
        return std::nullopt;
    }
    return std::nullopt;
}

// False when the reader is gone.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

std::string replyLine(const std::string& idText, const Request& request, bool withCommands)
{
    std::string line = "{\"id\":" + idText;
    if (withCommands) {
        line += ",\"commands\":[";
        for (size_t i = 0; i < request.commands.size(); ++i) {
            if (i)
                line += ',';
            line += request.commands[i];
        }
        line += ']';
        if (request.error)
            line += ",\"error\":" + json::write(json::Value(*request.error));
    } else {
        line += ",\"error\":" + (request.error ? json::write(json::Value(*request.error)) : std::string("null"));
    }
    line += "}\n";
    return line;
}

// Stops a request that runs too long even when the parent is gone, so no orphan spins: the
// script is interrupted, the request answered, and the process ends. The limit is the work the
// request did, the serving thread's CPU time, not the time on the clock: a busy machine that leaves
// the child waiting for a CPU, or stops it for a while, doesn't make a script run too long. The
// parent keeps its own limits on the clock.
class Backstop {
public:
    Backstop(ScriptEngine& engine, int output)
        : engine_(engine), replies_(output), work_(servingThreadClock()), thread_([this] { watch(); })
    {
    }
    ~Backstop()
    {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }

    void begin(std::string idText)
    {
        std::lock_guard guard(lock_);
        idText_ = std::move(idText);
        since_ = workDone();
        changed_.notify_all();
    }
    void end()
    {
        std::lock_guard guard(lock_);
        since_.reset();
    }
    bool fired() const { return fired_.load(); }
    std::mutex& output() { return output_; }

    [[noreturn]] void answerAndExit()
    {
        std::lock_guard out(output_);
        Request request;
        request.error = std::string(backstopText);
        std::string id;
        {
            std::lock_guard guard(lock_);
            id = idText_;
        }
        writeAll(replies_, replyLine(id, request, true));
        ::_exit(backstopStatus);
    }

private:
    // Made on the thread that serves the requests.
    static clockid_t servingThreadClock()
    {
        clockid_t clock;
        if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0)
            clock = CLOCK_PROCESS_CPUTIME_ID;
        return clock;
    }
    std::chrono::nanoseconds workDone() const
    {
        timespec t{};
        ::clock_gettime(work_, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }

    void watch()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            if (stopping_)
                return;
            if (!since_) {
                changed_.wait(guard);
                continue;
            }
            // A thread does at most a second of work a second: what is left can't be done sooner.
            auto left = backstopAfter - (workDone() - *since_);
            if (left > std::chrono::nanoseconds::zero()) {
                changed_.wait_for(guard, left);
                continue;
            }
            fired_.store(true);
            engine_.interrupt();
            guard.unlock();
            // The request's own thread answers once the script returns; should it not, answer here.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            answerAndExit();
        }
    }

    ScriptEngine& engine_;
    const int replies_;
    const clockid_t work_;
    std::mutex lock_;
    std::mutex output_;
    std::condition_variable changed_;
    std::optional<std::chrono::nanoseconds> since_;  // the work done when the request began
    std::string idText_ = "null";
    std::atomic<bool> fired_{false};
    bool stopping_ = false;
    std::thread thread_;
};

// The child's work: one engine with `ovra` installed and warmed, answering the requests read from
// one descriptor on another. Made and run on one thread.
class Server {
public:
    // Throws ScriptError when the API doesn't install.
    explicit Server(int output) : output_(output), backstop_(engine_, output)
    {
        engine_.install("ovra", apiSource, [this](std::string_view op, std::string_view payload) -> std::optional<std::string> {
            if (loading_ && op == "command")
                return std::nullopt;  // commands issued while loading are discarded
            return native(request_, op, payload);
        });
        engine_.warmUp();
    }

    // Until the input ends or the reader of the output is gone. A line longer than the limit gets
    // no reply.
    void serve(int input)
    {
        ScriptLineReader lines(ScriptLineReader::Overlong::Skips, maxLine);
        std::string line;
        char chunk[65536];
        for (;;) {
            if (lines.next(line) != ScriptLineReader::Next::Line) {
                ssize_t n = ::read(input, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                lines.append(std::string_view(chunk, size_t(n)));
                continue;
            }
            json::Value message;
            if (!json::parse(line, message) || !message.is_object())
                continue;
            const json::Value* id = json::find(message, "id");
            std::string idText = id ? json::write(*id) : "null";
            backstop_.begin(idText);
            std::string reply = answer(message, idText);
            backstop_.end();
            if (backstop_.fired())
                backstop_.answerAndExit();
            std::lock_guard out(backstop_.output());
            if (!writeAll(output_, reply))
                return;
        }
    }

private:
    std::string answer(const json::Value& message, const std::string& idText)
    {
        request_.commands.clear();
        request_.error.reset();
        const json::Value* op = json::find(message, "op");
        std::string opName = op && op->is_string() ? op->get<std::string>() : std::string();
        if (opName == "load") {
            const json::Value* store = json::find(message, "store");
            request_.store = store && store->is_object() ? *store : json::Value::object();
            const json::Value* source = json::find(message, "source");
            loading_ = true;
            try {
                engine_.evaluate(source && source->is_string() ? source->get<std::string>() : std::string());
            } catch (const ScriptError& e) {
                request_.error = cutError(e.what());
            }
            loading_ = false;
            request_.commands.clear();
            return replyLine(idText, request_, false);
        }
        if (opName == "call") {
            const json::Value* fn = json::find(message, "fn");
            const json::Value* args = json::find(message, "args");
            std::string argsText = args && args->is_array() ? json::write(*args) : "[]";
            try {
                engine_.call(fn && fn->is_string() ? fn->get<std::string>() : std::string(), argsText);
            } catch (const ScriptError& e) {
                request_.error = cutError(e.what());
            }
            return replyLine(idText, request_, true);
        }
        request_.error = "unknown op";
        return replyLine(idText, request_, false);
    }

    const int output_;
    Request request_;
    bool loading_ = false;
    ScriptEngine engine_;
    Backstop backstop_;
};

} // namespace

void runHelperProcess()
{
    // Never destroyed: the process ends with _exit.
    Server* server = nullptr;
    try {
        server = new Server(1);
    } catch (const ScriptError&) {
        ::_exit(1);  // never run a script without its API
    }
    try {
        ScriptSandbox::enter();
    } catch (const std::exception&) {
        ::_exit(1);  // never run a script unconfined
    }
    server->serve(0);
    ::_exit(0);  // the input ended, or the parent is gone
}

void serveUnconfined(int input, int output)
{
    Server server(output);
    server.serve(input);
}

} // namespace ovra::SceneScripts
