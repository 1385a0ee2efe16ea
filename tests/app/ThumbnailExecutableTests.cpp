// The real executable as the thumbnail helper child and as the exporter of the shipped set.
#include "../platform/TestEnvironment.h"

#include "platform/ChildProcess.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "theme-rendering/ThemeThumbnails.h"
#include "themes/OverlayOptions.h"
#include "themes/OverlayTheme.h"
#include "themes/ThemePresets.h"
#include "themes/ThemeStyles.h"
#include "ui/Image.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>

using namespace ovra;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace thumbs = ovra::ThemeThumbnails;

namespace {

// Runs the built executable's thumbnail modes and compares what they leave on disk with digests
// computed in this process. An export writes index.json, which maps a theme's id to a digest, and
// a PNG named after that digest. expectIndexMatchesTheKeyBuilder recomputes that map from the
// theme lists and checks both a fresh export and the set in the build folder. The remaining tests
// cover an export that can't write, and batches of jobs given to the helper child. The options
// here must equal the exporter's own, because they go into each key and a difference changes the
// digests.
const OverlayOptions registeredDefaults{false, true, true, 1, 1};

// The index of an export, checked against the one key builder: every built-in theme but the one
// with the user's picture, under the digest of its key with the registered default options.
void expectIndexMatchesTheKeyBuilder(const std::string& dir)
{
    // An ASSERT that fails in here leaves this helper, not the test that called it, so the callers
    // make this call their last step.
    auto text = files::read(dir + "/index.json");
    ASSERT_TRUE(text) << dir;
    json::Value index;
    ASSERT_TRUE(json::parse(*text, index));
    std::map<std::string, std::string> expected;
    for (const ThemePreset& p : *ThemePresets::minimal(ThemeStyles::Input::customDim())) {
        OverlayTheme t = OverlayTheme::resolve(p.style, p.id, p.name, ThemeTier::Minimal);
        if (!std::holds_alternative<ThemeBackground::Custom>(t.background.kind))
            expected[t.id] = thumbs::digest(thumbs::key(t, registeredDefaults, ""));
    }
    for (const OverlayTheme& t : OverlayTheme::designed())
        expected[t.id] = thumbs::digest(thumbs::key(t, registeredDefaults, ""));
    // With equal sizes and each expected id found below, the index can't hold an extra theme.
    // EXPECT lets the loop go on after a wrong size and name the id that is missing.
    EXPECT_EQ(index.size(), expected.size());
    for (auto& [id, digest] : expected) {
        ASSERT_TRUE(index.contains(id)) << id;
        EXPECT_EQ(index[id].get<std::string>(), digest) << id;
        auto image = Image::load(dir + "/" + digest + ".png");
        ASSERT_TRUE(image) << id;
        EXPECT_EQ(image->pixelWidth(), 432) << id;
        EXPECT_EQ(image->pixelHeight(), 270) << id;
    }
}

} // namespace

TEST(ThumbnailExecutable, TheExportDrawsEveryBuiltInThemeButTheUsersPicture)
{
    test::ScratchHome home;
    // Neither out nor nested is made by the test, so the export has to create the whole path.
    std::string dir = home.path() + "/out/nested";
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--thumbnails", dir};
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.pipeOutput = true;
    // Errors are dropped rather than piped, since the output is compared as a whole and one stray
    // warning would break the match.
    options.errorToNull = true;
    options.timeLimit = 120s;
    ChildProcess child(options);
    // Read to the end before waiting: a child that fills the pipe would block, and a wait placed
    // first would then not see it exit.
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 0);
    // The 16 is written out by hand, so adding or removing a built-in theme means changing it
    // here; the index check works out its own count.
    EXPECT_EQ(output, "Drew 16 thumbnails into " + dir + "\n");
    expectIndexMatchesTheKeyBuilder(dir);
}

TEST(ThumbnailExecutable, TheBuildShipsTheExportedSet)
{
    // No child runs here. The set already in the build folder is read, so a theme or key changed
    // without a new export fails this test. OVRA_BUILD_DIR must be a string literal to join with
    // the path.
    expectIndexMatchesTheKeyBuilder(OVRA_BUILD_DIR "/resources/Thumbnails");
}

TEST(ThumbnailExecutable, AFolderThatCantBeMadeFailsAtTheFirstTheme)
{
    test::ScratchHome home;
    // A regular file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user running the tests has.
    std::string blocker = home.path() + "/file";
    ASSERT_NO_THROW(files::writeAtomically(blocker, "x"));
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--thumbnails", blocker + "/inside"};
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    options.pipeOutput = true;
    // Both streams arrive in one string, so the message is searched for within it instead of
    // compared whole.
    options.errorToOutput = true;
    options.timeLimit = 60s;
    ChildProcess child(options);
    std::string output = child.readAllOutput();
    EXPECT_EQ(child.wait(), 1);
    std::string first = ThemePresets::minimal(ThemeStyles::Input::customDim())->front().id;
    EXPECT_NE(output.find("Couldn't draw the thumbnail for " + first + "\n"), std::string::npos) << output;
}

TEST(ThumbnailExecutable, ARealHelperChildDrawsABatchAndSkipsWhatItCantRead)
{
    test::ScratchHome home;
    std::string dir = home.path() + "/thumbs";
    const OverlayTheme& dusk = OverlayTheme::designed().front();
    OverlayOptions options{true, false, true, 5, 1};
    thumbs::Batch batch{dir, {}};
    std::string goodDigest = thumbs::digest(thumbs::key(dusk, options, ""));
    batch.jobs.push_back(thumbs::makeJob(goodDigest, dusk, options, ""));
    // The broken job shares the theme and options of the good one and has a well-formed digest, so
    // only its style can make it fail. That style is valid JSON, which gets it past plain parsing.
    thumbs::Job broken = thumbs::makeJob("0123456789abcdef0123456789abcdef", dusk, options, "");
    broken.style = "{\"not\": \"a style\"}";
    batch.jobs.push_back(broken);
    std::vector<std::string> digests;
    std::vector<std::optional<Image>> images;
    // The lambda fills local vectors by reference, and they are read right after the call, so
    // runHelper must have delivered its results by the time it returns.
    thumbs::runHelper(batch, std::string(OVRA_EXECUTABLE), [&](const std::string& d, std::optional<Image> image) {
        digests.push_back(d);
        images.push_back(std::move(image));
    });
    // The whole list is compared: the good job is reported once and the broken one not at all, not
    // even with an empty image. Stopping here on a mismatch also protects images[0].
    ASSERT_EQ(digests, std::vector<std::string>{goodDigest});
    ASSERT_TRUE(images[0]);
    EXPECT_EQ(images[0]->pixelWidth(), 432);
    EXPECT_EQ(images[0]->pixelHeight(), 270);
    EXPECT_TRUE(fs::exists(dir + "/" + goodDigest + ".png"));
    EXPECT_FALSE(fs::exists(dir + "/0123456789abcdef0123456789abcdef.png"));
}

TEST(ThumbnailExecutable, TheChildRefusesABatchItCantReadAndDrawsNothingForNoJobs)
{
    test::ScratchHome home;
    struct Case {
        std::string input;
        int status;
    };
    std::string dir = home.path() + "/empty-batch";
    // A missing jobs list is an error, while an empty one is a valid batch with nothing to do. The
    // folder is pasted into the JSON unescaped, so its path must hold no quotes or backslashes.
    for (const Case& c : {Case{"not json", 1}, Case{"{\"dir\": \"" + dir + "\"}", 1},
                          Case{"{\"dir\": \"" + dir + "\", \"jobs\": []}", 0}}) {
        ChildProcess::Options options;
        options.executable = OVRA_EXECUTABLE;
        options.arguments = {"--draw-thumbnails"};
        options.environment["QT_QPA_PLATFORM"] = "offscreen";
        options.pipeInput = true;
        options.pipeOutput = true;
        options.errorToNull = true;
        options.timeLimit = 60s;
        ChildProcess child(options);
        child.write(c.input);
        // Closing the pipe marks the end of the batch; a child reading to the end of its input
        // would otherwise wait until the time limit.
        child.closeInput();
        EXPECT_EQ(child.readAllOutput(), "") << c.input;
        EXPECT_EQ(child.wait(), c.status) << c.input;
    }
    EXPECT_TRUE(fs::is_directory(dir)) << "an empty batch still makes its folder";
}
