#pragma once

#include "capture/checks/CheckRow.h"

#include <cstdio>
#include <string_view>

namespace ovra {

// The self-test's check closure: prints one "ok   " or "FAIL " line per check, flushed at once so
// that a crash still shows the last check, and counts the failures.
class SelfTestReport {
public:
    explicit SelfTestReport(std::FILE* out = stdout) : out_(out) {}

    void check(bool passed, std::string_view name);
    // A line that is no check, under the names.
    void detail(std::string_view text);
    // Runs the row; an exception it throws fails it, with what it said on a detail line.
    void run(const CheckRow& row);
    void run(const CheckRows& rows);

    long long failures() const { return failures_; }
    // "All theme checks passed", or the number of failures.
    void printSummary();

private:
    void line(std::string_view prefix, std::string_view text);

    std::FILE* out_;
    long long failures_ = 0;
};

} // namespace ovra
