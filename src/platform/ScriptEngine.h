#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ovra {

// What a script threw (or why it couldn't run): the thrown value's text form, then " (line N)"
// when it carries a line.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One JavaScript context (Qt's QJSEngine, without extensions: ECMAScript's built-ins and nothing of
// the host). What a script throws comes out as a `ScriptError`. Needs a Qt core application (made
// on first use when there is none).
class ScriptEngine {
public:
    // A host function reachable only through install(): an operation and its text payload in, text
    // or nothing (undefined in the script) out.
    using Native = std::function<std::optional<std::string>(std::string_view op, std::string_view payload)>;

    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Evaluates `factory`, a function expression, calls it with one argument (a function
    // `native(op, payload)`) and makes its result the global `name`. Throws `ScriptError` when
    // that throws.
    void install(std::string_view name, std::string_view factory, Native native);

    // Evaluates a program at the top level; throws `ScriptError` when it threw.
    void evaluate(std::string_view source);

    // Calls the global `name` with the elements of `argumentsJson` (a JSON array) when the global is
    // an object, throwing `ScriptError` when the call throws; a global that is missing or not an
    // object is not called and raises nothing.
    void call(std::string_view name, std::string_view argumentsJson);

    // Safe from any thread: makes the running (and any later) script throw until cleared.
    void interrupt();
    void clearInterrupt();

    // Runs dates, numbers, strings, regular expressions and JSON once, so what they load lazily
    // (time zone, tables) is in memory before the process loses access to files.
    void warmUp();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace ovra
