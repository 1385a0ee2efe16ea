/*
 * These tests cover stored style changes: a JSON object from theme id to a partial style, which is
 * laid over the preset of that id. decode does the merging for given bytes and presets. decoded
 * keeps results by bytes and dim, and a counter of computations shows whether a call was answered
 * from memory.
 */
#include "ThemeTesting.h"

#include "themes/ThemeStyles.h"

namespace ovra::testing {
namespace {

// The reference points into the given vector, which must outlive it. An unknown id throws, so a
// mistyped one can't pass as a default style.
const ThemeStyle& presetStyle(const std::vector<ThemePreset>& presets, const std::string& id)
{
    for (const ThemePreset& p : presets)
        if (p.id == id)
            return p.style;
    throw std::logic_error("no preset " + id);
}

TEST(StoredThemeStyles, EntriesMergeOverThePresets)
{
    auto presets = ThemePresets::makeMinimal(0.45);
    ThemeStyle redMidnight = presetStyle(presets, "midnight");
    redMidnight.accent = "#FF0000";
    ThemeStyle brightDusk = presetStyle(presets, "dusk");
    brightDusk.glow = 1;

    struct Case {
        const char* name;
        std::string bytes;
        ThemeStyles::Map expected;
    };
    // A field of the wrong type drops its own entry: accent 3 loses midnight while dusk stays. An
    // entry that is no object at all loses the good ones too.
    const Case cases[] = {
        {"nothing stored", "", {}},
        {"not JSON", "{", {}},
        {"one accent", R"({"midnight":{"accent":"#FF0000"}})", {{"midnight", redMidnight}}},
        {"a bad entry drops only itself", R"({"midnight":{"accent":3},"dusk":{"glow":1}})", {{"dusk", brightDusk}}},
        {"a value that isn't an object loses all", R"({"midnight":{"accent":"#FF0000"},"dusk":"bright"})", {}},
        {"ids that aren't minimal presets", R"({"aurora":{"glow":0},"my-12345678":{}})", {}},
        {"null layout applies", R"({"midnight":{"layout":null}})", {{"midnight", presetStyle(presets, "midnight")}}},
        {"null required key drops", R"({"midnight":{"crt":null}})", {}},
        {"unknown enumeration drops", R"({"midnight":{"font":"comic"}})", {}},
        {"unknown keys are ignored", R"({"midnight":{"accent":"#FF0000","sparkle":true}})", {{"midnight", redMidnight}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThemeStyles::decode(c.bytes, presets), c.expected) << c.name;
}

TEST(StoredThemeStyles, MemoisedOnBytesAndDim)
{
    std::string bytes = R"({"ink":{"glow":0.25}})";
    // The counter runs for the whole process, so the test compares against its value at the start.
    int before = ThemeStyles::computations();
    auto first = ThemeStyles::decoded({bytes, 0.45});
    auto again = ThemeStyles::decoded({bytes, 0.45});
    EXPECT_EQ(ThemeStyles::computations(), before + 1);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->at("ink").glow, 0.25);

    // The dim passed in fills entries that give none, here 0.6. An entry's own 0.2 wins over it.
    auto dimmer = ThemeStyles::decoded({R"({"custom":{"glow":0.1}})", 0.6});
    EXPECT_EQ(ThemeStyles::computations(), before + 2);
    EXPECT_EQ(dimmer->at("custom").dim, 0.6);
    auto ownDim = ThemeStyles::decoded({R"({"custom":{"dim":0.2}})", 0.6});
    EXPECT_EQ(ownDim->at("custom").dim, 0.2);
}

} // namespace
} // namespace ovra::testing
