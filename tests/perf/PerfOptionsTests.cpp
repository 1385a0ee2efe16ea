/*
 * Compares what PerfOptions::parse makes of argument lists with options built by hand. Each
 * expected value starts from the defaults and changes only what the arguments should change, so a
 * side effect on another field shows as a difference. Bad input is dropped without an error, and
 * the rest of the list is still read. The last test covers keeps, which picks scenes by the parsed
 * name parts.
 */
#include "perf/PerfOptions.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

TEST(PerfOptions, Arguments)
{
    PerfOptions defaults;
    auto with = [&](auto change) {
        PerfOptions o = defaults;
        change(o);
        return o;
    };
    struct Case {
        std::vector<std::string> arguments;
        PerfOptions expected;
    };
    // Counts must be whole and above zero, and a leading plus is accepted. After --windows, the
    // word --repeat is left in the list and still works as a flag with its own 3. For --tier the
    // last value wins, while --only collects its values.
    const Case cases[] = {
        {{}, defaults},
        {{"--windows", "0"}, defaults},
        {{"--windows", "-3"}, defaults},
        {{"--windows", "+4"}, with([](PerfOptions& o) { o.windows = 4; })},
        // A word that is no number is not taken and is then ignored on its own.
        {{"--windows", "many", "--quick"}, with([](PerfOptions& o) { o.quick = true; })},
        {{"--windows", "--repeat", "3"}, with([](PerfOptions& o) { o.repeats = 3; })},
        {{"--repeat", "1.5"}, defaults},
        {{"--only", "Menu", "--only", "swipe"}, with([](PerfOptions& o) { o.only = {"menu", "swipe"}; })},
        // A flag with a value takes the next argument whatever it looks like.
        {{"--out", "--quick"}, with([](PerfOptions& o) { o.out = "--quick"; })},
        {{"--tier", "a", "--tier", "b", "--compare", "old.json"},
         with([](PerfOptions& o) { o.tier = "b"; o.compare = "old.json"; })},
        {{"--theme", "midnight", "--out", "/tmp/x.json", "--visible"},
         with([](PerfOptions& o) { o.theme = "midnight"; o.out = "/tmp/x.json"; o.visible = true; })},
        {{"--theme"}, defaults},
        {{"stray", "--unknown", "7"}, defaults},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments)
            joined += a + " ";
        EXPECT_EQ(PerfOptions::parse(c.arguments), c.expected) << joined;
    }
}

TEST(PerfOptions, OnlyKeepsScenesWhoseLowerCasedNameContainsAPart)
{
    // Both sides are lower-cased: the parts when parsed, the scene name when tested. One matching
    // part is enough, and with no parts at all each scene is kept.
    auto o = PerfOptions::parse({"--only", "Menu", "--only", "SWIPE"});
    EXPECT_TRUE(o.keeps("menu home \u00b7 midnight"));
    EXPECT_TRUE(o.keeps("Swipe slide \u00b7 aurora"));
    EXPECT_FALSE(o.keeps("overlay \u00b7 aurora"));
    EXPECT_TRUE(PerfOptions{}.keeps("anything"));
}

} // namespace
} // namespace ovra
