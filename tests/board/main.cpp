#include "BoardProcessRoles.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // The test binary started again by a test, as a second process on the same board file.
    if (const char* role = std::getenv("OVRA_BOARD_CHILD"))
        return ovra::testing::runChildRole(role);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
