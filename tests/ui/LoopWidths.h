#pragma once

// Pixel tests run on the loops that use the CPU's wider vectors and on the plain ones, which an
// AVX2 machine would otherwise never run.

#include "ui/PixelBlend.h"

#include <gtest/gtest.h>

#include <string>

namespace ovra::test {

class BothLoopWidths : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { wideBefore_ = setWideLoops(GetParam()); }
    void TearDown() override { setWideLoops(wideBefore_); }

private:
    bool wideBefore_ = true;
};

inline std::string loopWidthName(const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Plain"; }

} // namespace ovra::test

// Runs the suite's cases on both.
#define OVRA_ON_BOTH_LOOP_WIDTHS(Suite) \
    INSTANTIATE_TEST_SUITE_P(LoopWidths, Suite, testing::Values(true, false), ovra::test::loopWidthName)
