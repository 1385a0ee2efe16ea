/*
 * Checks how an executable's path leads to its install marker, and that only a regular file there
 * counts as installed. The test builds a prefix in a scratch folder and changes what lies at the
 * marker path step by step, so the order of its steps matters.
 */
#include "platform/InstallInfo.h"

#include "TestEnvironment.h"
#include "platform/Files.h"

#include <gtest/gtest.h>

using namespace ovra;

TEST(InstallInfo, AnInstalledExecutableFindsItsMarkerBesideItsPrefix)
{
    test::ScratchHome scratch;
    std::string prefix = scratch.path() + "/prefix";
    files::makeFolders(prefix + "/bin");
    files::writeAtomically(prefix + "/bin/ovra", "", 0700);
    EXPECT_EQ(InstallInfo::markerFor(prefix + "/bin/ovra"), prefix + "/share/ovra/install.json");
    EXPECT_FALSE(InstallInfo::installedAt(prefix + "/bin/ovra")) << "no marker yet";
    files::makeFolders(prefix + "/share/ovra/install.json");
    EXPECT_FALSE(InstallInfo::installedAt(prefix + "/bin/ovra")) << "a folder is no marker";
    // The folder has to go first, since the marker file takes the same path.
    files::remove(prefix + "/share/ovra/install.json");
    files::writeAtomically(prefix + "/share/ovra/install.json", "{}");
    EXPECT_TRUE(InstallInfo::installedAt(prefix + "/bin/ovra"));
    EXPECT_FALSE(InstallInfo::installedAt(prefix + "/lib/other/ovra"));
    EXPECT_FALSE(InstallInfo::installedAt("ovra"));
    // The tests run from the build tree, which is not an installed build.
    EXPECT_FALSE(InstallInfo::installed());
}
