// The suites run the self-test's rows of their area as their own cases.
#pragma once

#include "capture/checks/CheckRow.h"

#include <gtest/gtest.h>

namespace ovra::testing {

inline void expectRowsPass(const CheckRows& rows)
{
    for (const CheckRow& row : rows) {
        RowResult r;
        try {
            r = row.run();
        } catch (const std::exception& e) {
            ADD_FAILURE() << row.name << " threw: " << e.what();
            continue;
        }
        EXPECT_TRUE(r.passed) << (r.name.empty() ? row.name : r.name) << ": " << r.seen;
    }
}

} // namespace ovra::testing
