#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ovra {

// One JavaScript context (Qt's QJSEngine, without extensions: ECMAScript's built-ins and nothing of
// the host). Errors come back as text: the thrown value's text form, then " (line N)" when it
// carries a line. Needs a Qt core application (made on first use when there is none).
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
    // `native(op, payload)`) and makes its result the global `name`. Returns the error text when
    // that throws.
    std::optional<std::string> install(std::string_view name, std::string_view factory, Native native);

    // Evaluates a program at the top level; the error text when it threw.
    std::optional<std::string> evaluate(std::string_view source);

    // Calls the global `name` with the elements of `argumentsJson` (a JSON array) when the global is
    // an object; a global that is missing or not an object is not called and raises nothing.
    std::optional<std::string> call(std::string_view name, std::string_view argumentsJson);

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
