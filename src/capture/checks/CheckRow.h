#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ovra {

// What one check saw: whether it passed and, for the failure message, the value it looked at.
struct RowResult {
    bool passed = false;
    std::string seen;
    // The name when the row composes it from what it saw (a link's length); else the row's own.
    std::string name;
    // Information printed under the check, not counted.
    std::vector<std::string> details;
};

// One named check: a fixture, a call and a comparison. The self-test prints the rows in order; the
// suites of the areas they test run the same rows.
struct CheckRow {
    std::string name;
    std::function<RowResult()> run;
};

using CheckRows = std::vector<CheckRow>;

inline RowResult seen(bool passed, std::string what = {}) { return {passed, std::move(what), {}, {}}; }

} // namespace ovra
