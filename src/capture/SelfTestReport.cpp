/*
 * Writes the self-test's results line by line and counts the failures. Rows come in through run(),
 * which turns a result or an exception into a check and its details; the text goes out through
 * line().
 */
#include "capture/SelfTestReport.h"

#include <exception>
#include <string>

namespace ovra {

void SelfTestReport::line(std::string_view prefix, std::string_view text)
{
    // The line is put together first, with one byte more for the newline, and goes out in a single
    // fwrite().
    std::string l;
    l.reserve(prefix.size() + text.size() + 1);
    l.append(prefix).append(text).push_back('\n');
    std::fwrite(l.data(), 1, l.size(), out_);
    std::fflush(out_);
}

void SelfTestReport::check(bool passed, std::string_view name)
{
    if (!passed)
        ++failures_;
    line(passed ? "ok   " : "FAIL ", name);
}

void SelfTestReport::detail(std::string_view text) { line("     ", text); }

void SelfTestReport::run(const CheckRow& row)
{
    RowResult result;
    try {
        result = row.run();
    } catch (const std::exception& e) {
        check(false, row.name);
        detail(std::string("threw: ") + e.what());
        return;
    } catch (...) {
        check(false, row.name);
        detail("threw");
        return;
    }
    // A result may bring its own name; an empty one falls back to the row's. Details are printed
    // for passed checks too.
    check(result.passed, result.name.empty() ? row.name : result.name);
    for (const std::string& d : result.details)
        detail(d);
}

void SelfTestReport::run(const CheckRows& rows)
{
    for (const CheckRow& row : rows)
        run(row);
}

void SelfTestReport::printSummary()
{
    if (failures_ == 0)
        line("", "All theme checks passed");
    else
        line("", std::to_string(failures_) + " theme checks failed");
}

} // namespace ovra
