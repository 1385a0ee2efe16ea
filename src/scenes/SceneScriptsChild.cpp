// The script child: one JavaScript context serving the parent's requests, one JSON line each way.

#include "scenes/SceneScripts.h"

#include "platform/ScriptEngine.h"
#include "platform/ScriptSandbox.h"
#include "platform/Text.h"
#include "scenes/ScriptLineReader.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ovra::SceneScripts {

namespace {

using Clock = std::chrono::steady_clock;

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

void writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(1, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(0);  // the parent is gone
        bytes.remove_prefix(size_t(n));
    }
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
// script is interrupted, the request answered, and the process ends.
class Backstop {
public:
    explicit Backstop(ScriptEngine& engine) : engine_(engine), thread_([this] { watch(); }) {}

    void begin(std::string idText)
    {
        std::lock_guard guard(lock_);
        idText_ = std::move(idText);
        since_ = Clock::now();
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
        writeAll(replyLine(id, request, true));
        ::_exit(backstopStatus);
    }

private:
    void watch()
    {
        std::unique_lock guard(lock_);
        for (;;) {
            if (!since_) {
                changed_.wait(guard);
                continue;
            }
            auto due = *since_ + backstopAfter;
            if (Clock::now() < due) {
                changed_.wait_until(guard, due);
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
    std::mutex lock_;
    std::mutex output_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> since_;
    std::string idText_ = "null";
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

} // namespace

void runHelperProcess()
{
    Request request;
    bool loading = false;
    ScriptEngine engine;
    try {
        engine.install("ovra", apiSource, [&](std::string_view op, std::string_view payload) -> std::optional<std::string> {
            if (loading && op == "command")
                return std::nullopt;  // commands issued while loading are discarded
            return native(request, op, payload);
        });
    } catch (const ScriptError&) {
        ::_exit(1);  // never run a script without its API
    }
    engine.warmUp();
    static Backstop* backstop = new Backstop(engine);  // lives until the process ends
    try {
        ScriptSandbox::enter();
    } catch (const std::exception&) {
        ::_exit(1);  // never run a script unconfined
    }

    // A line longer than the limit gets no reply.
    ScriptLineReader lines(ScriptLineReader::Overlong::Skips, maxLine);
    std::string line;
    char chunk[65536];
    for (;;) {
        if (lines.next(line) != ScriptLineReader::Next::Line) {
            ssize_t n = ::read(0, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(0);
            lines.append(std::string_view(chunk, size_t(n)));
            continue;
        }
        json::Value message;
        if (!json::parse(line, message) || !message.is_object())
            continue;
        const json::Value* id = json::find(message, "id");
        std::string idText = id ? json::write(*id) : "null";
        request.commands.clear();
        request.error.reset();
        const json::Value* op = json::find(message, "op");
        std::string opName = op && op->is_string() ? op->get<std::string>() : std::string();
        std::string reply;
        backstop->begin(idText);
        if (opName == "load") {
            const json::Value* store = json::find(message, "store");
            request.store = store && store->is_object() ? *store : json::Value::object();
            const json::Value* source = json::find(message, "source");
            loading = true;
            try {
                engine.evaluate(source && source->is_string() ? source->get<std::string>() : std::string());
            } catch (const ScriptError& e) {
                request.error = cutError(e.what());
            }
            loading = false;
            request.commands.clear();
            reply = replyLine(idText, request, false);
        } else if (opName == "call") {
            const json::Value* fn = json::find(message, "fn");
            const json::Value* args = json::find(message, "args");
            std::string argsText = args && args->is_array() ? json::write(*args) : "[]";
            try {
                engine.call(fn && fn->is_string() ? fn->get<std::string>() : std::string(), argsText);
            } catch (const ScriptError& e) {
                request.error = cutError(e.what());
            }
            reply = replyLine(idText, request, true);
        } else {
            request.error = "unknown op";
            reply = replyLine(idText, request, false);
        }
        backstop->end();
        if (backstop->fired())
            backstop->answerAndExit();
        std::lock_guard out(backstop->output());
        writeAll(reply);
    }
}

} // namespace ovra::SceneScripts
