// The connector export: the files, their shape, and that they match what the server answers.
#include "ConnectorTesting.h"

#include "platform/ChildProcess.h"

#include <filesystem>

namespace ovra::testing {
namespace {

// A file that can't be read turns into empty text, which isn't JSON, so it shows up as a failed
// parse with its path and not as an exception.
json::Value readJson(const std::string& path)
{
    json::Value v;
    EXPECT_TRUE(json::parse(files::read(path).value_or(""), v)) << path;
    return v;
}

class ConnectorExport : public ::testing::Test {
protected:
    ConnectorExport()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ovra-export-XXXXXX";
        root = ::mkdtemp(pattern);
    }
    ~ConnectorExport() override { files::remove(root); }
    std::string root;
};

TEST_F(ConnectorExport, WritesTheEightFilesFromWhatTheServerUses)
{
    // Only root exists at this point, so the export has to create three levels of folders itself.
    std::string folder = root + "/a/b/c";
    OvraConnector::exportTo(folder);
    EXPECT_EQ(readJson(folder + "/tools.json"), OvraConnector::tools());
    EXPECT_EQ(files::read(folder + "/theme-format.txt"), OvraConnector::themeFormat());
    EXPECT_EQ(files::read(folder + "/effect-guide.txt"), OvraConnector::call("get_effect_guide", {})["content"][0]["text"]);
    EXPECT_EQ(files::read(folder + "/scene-guide.txt"), OvraConnector::call("get_scene_guide", {})["content"][0]["text"]);

    json::Value builtins = readJson(folder + "/builtins.json");
    std::vector<std::string> tiers;
    for (const auto& theme : builtins) {
        tiers.push_back(theme["tier"]);
        EXPECT_NE(theme["id"], "custom");
        EXPECT_FALSE(theme["style"].contains("imagePath"));
        EXPECT_TRUE(theme["style"].contains("background"));
    }
    // This has to stop the test on a wrong count, because the next two lines step four places into
    // the list. The order matters too: the 4 minimal themes come first, then the 12 designed ones.
    ASSERT_EQ(tiers.size(), 4u + 12u);
    EXPECT_TRUE(std::all_of(tiers.begin(), tiers.begin() + 4, [](auto& t) { return t == "minimal"; }));
    EXPECT_TRUE(std::all_of(tiers.begin() + 4, tiers.end(), [](auto& t) { return t == "designed"; }));

    json::Value defaults = readJson(folder + "/defaults.json");
    EXPECT_EQ(defaults.size(), 37u);
    EXPECT_EQ(defaults["background"], "blur");
    EXPECT_EQ(defaults["cardRadius"], 28);
    EXPECT_FALSE(defaults.contains("menus"));

    json::Value server = readJson(folder + "/server.json");
    EXPECT_EQ(server.size(), 9u);
    EXPECT_EQ(server["instructions"], OvraConnector::instructions());
    const json::Value& fields = server["fields"];
    // The list is 37 sorted names, as many as defaults.json has entries, followed by 10 more in a
    // fixed order of their own: 37 + 10 = 47. A shorter list must end the test here, since the
    // iterators below jump to position 37.
    ASSERT_EQ(fields.size(), 47u);
    EXPECT_EQ(fields[0], "accent");
    EXPECT_TRUE(std::is_sorted(fields.begin(), fields.begin() + 37));
    EXPECT_EQ(json::Value(std::vector<json::Value>(fields.begin() + 37, fields.end())),
              json::Value::parse(R"(["bundledImage","sound","customEffect","scene","layout","placement","grid","swipe","layers","menus"])"));
    EXPECT_EQ(server["enums"].size(), 16u);
    EXPECT_EQ(server["enums"]["menus"], json::Value::parse(R"(["solid","glass"])"));
    EXPECT_EQ(server["enums"]["effect"][0], "none");
    EXPECT_EQ(server["ranges"]["titleSize"], json::Value::parse("[36,110]"));
    EXPECT_EQ(server["swipe"].size(), 11u);
    EXPECT_EQ(server["swipe"]["presets"].size(), 8u);
    EXPECT_TRUE(server["swipe"]["presets"].contains("drop"));
    ASSERT_EQ(server["gridStarter"].size(), 6u);
    EXPECT_EQ(server["gridStarter"][0]["part"], "countdown");

    json::Value scene = readJson(folder + "/scene.json");
    EXPECT_EQ(scene.size(), 19u);
    EXPECT_EQ(scene["widgetStyles"].size(), 12u);
    // Each kind with no styles adds one, so 7 of the 12 kinds have an empty list and 5 offer a
    // choice.
    int empty = 0;
    for (const auto& [kind, styles] : scene["widgetStyles"].items())
        empty += styles.empty();
    EXPECT_EQ(empty, 7);
    EXPECT_EQ(scene["widgetLegacy"].size(), 13u);
    EXPECT_EQ(scene["widgetLegacy"]["battery"], json::Value::parse(R"({"kind":"system","style":""})"));
    EXPECT_EQ(scene["behaviours"][0], "float");
    EXPECT_EQ(scene["where"], json::Value::parse(R"(["both","overlay","desktop"])"));

    // A second export replaces every file; no temporary file is left.
    files::writeAtomically(folder + "/tools.json", "stale");
    OvraConnector::exportTo(folder);
    EXPECT_EQ(readJson(folder + "/tools.json"), OvraConnector::tools());
    // Eight are the four files compared as tools and guides at the top plus builtins, defaults,
    // server and scene. A leftover of any name would push the count past that.
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
    }
    EXPECT_EQ(count, 8u);
}

TEST_F(ConnectorExport, TheRunModeWritesTheFilesAndPrintsNothing)
{
    ChildProcess::Options options;
    options.executable = OVRA_EXECUTABLE;
    options.arguments = {"--export-connector", root + "/out"};
    options.pipeOutput = true;
    options.timeLimit = std::chrono::seconds(30);
    ChildProcess child(options);
    // The output is read to its end before waiting, so the child can't get stuck on a full pipe.
    EXPECT_EQ(child.readAllOutput(), "");
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(files::read(root + "/out/theme-format.txt"), OvraConnector::themeFormat());

    // A plain file stands where the export needs a folder, so creating the path fails whatever
    // rights the test runs with.
    std::string file = root + "/not-a-folder";
    files::writeAtomically(file, "x");
    ChildProcess::Options blocked = options;
    blocked.arguments = {"--export-connector", file + "/inside"};
    ChildProcess second(blocked);
    second.readAllOutput();
    EXPECT_EQ(second.wait(), 0) << "an unwritable folder only leaves the files out";
}

} // namespace
} // namespace ovra::testing
