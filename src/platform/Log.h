#pragma once

#include "platform/Format.h"

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace ovra {

enum class LogLevel { Debug, Info, Warning, Error, Off };

// A log category of the subsystem "com.quillmore.ovra". Messages go to standard error (the journal
// when started by the desktop) at or above the level set by OVRA_LOG (debug, info, warning, error, off).
class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view category, std::string_view message)>;

    explicit Log(std::string category) : category_(std::move(category)) {}

    template <class... A>
    void debug(std::string_view text, A&&... args) const { emit(LogLevel::Debug, text, std::forward<A>(args)...); }
    template <class... A>
    void info(std::string_view text, A&&... args) const { emit(LogLevel::Info, text, std::forward<A>(args)...); }
    template <class... A>
    void warning(std::string_view text, A&&... args) const { emit(LogLevel::Warning, text, std::forward<A>(args)...); }
    template <class... A>
    void error(std::string_view text, A&&... args) const { emit(LogLevel::Error, text, std::forward<A>(args)...); }

    static bool enabled(LogLevel level);
    static void setLevel(LogLevel level);
    // Replaces the standard-error sink (tests capture messages); an empty sink restores it.
    static void setSink(Sink sink);

    const std::string& category() const { return category_; }

private:
    template <class... A>
    void emit(LogLevel level, std::string_view text, A&&... args) const
    {
        if (enabled(level))
            write(level, format(text, std::forward<A>(args)...));
    }
    void write(LogLevel level, const std::string& message) const;

    std::string category_;
};

// The message of an exception, for logs and status texts.
std::string describe(std::exception_ptr error);

} // namespace ovra
