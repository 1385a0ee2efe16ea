#pragma once

#include "overlay/CardContext.h"
#include "ui/views/Forward.h"

#include <string>

namespace ovra {

struct Moment;

// The meeting as a terminal screen: login, prompt and progress lines, the title, aligned field
// rows, a countdown line with a text progress bar, lower-case commands and a shell-comment hint,
// all left-aligned in the countdown face.
struct ShellLayout {
    CardContext ctx;

    View body() const;

    // The progress bar: "[", n × "█", (28 − n) × "░", "]".
    static std::string bar(const Moment& m, double leadMinutes);
    static int filledCells(const Moment& m, double leadMinutes);
    // In the last 10 s the clock dims for a quarter second every half second.
    static bool blinks(const Moment& m);
    // The line's rightward shift: one frame in seven near the start, with an urgency.
    static double jitter(const Moment& m);
    // The label padded with spaces to 7 characters, then the value.
    static std::string fieldText(const std::string& label);

private:
    std::string lastLogin() const;
    View field(const std::string& label, const std::string& value) const;
    View countdownLine() const;
};

} // namespace ovra
