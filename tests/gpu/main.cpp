// GPU tests keep Mesa's shader cache inside the build tree.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("MESA_SHADER_CACHE_DIR", OVRA_SHADER_CACHE, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
