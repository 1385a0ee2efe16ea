// The assistant's scene guide: its numbers are the sanitiser's, and its examples are scenes and a
// script that the application takes as they stand.
#include "scenes/SceneGuide.h"
#include "scenes/SceneScripts.h"
#include "themes/Scene.h"
#include "themes/SceneLimits.h"
#include "themes/WidgetOptions.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>

using namespace ovra;

namespace {

// Built once during static initialisation and shared by the helpers and tests below, which only
// read it.
const std::string guide = SceneGuide::text();

// Returns the body under a heading, up to the first blank line. The heading must fill a whole
// line, so "WIDGETS" doesn't stop at "WIDGET STYLE". A missing heading gives an empty string, in
// which the searches of the tests then fail.
std::string section(const std::string& heading)
{
    size_t at = guide.find("\n" + heading + "\n");
    if (at == std::string::npos)
        return {};
    // Skips the heading and the newline on either side of it: six characters for "PROP".
    at += heading.size() + 2;
    size_t end = guide.find("\n\n", at);
    return guide.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The first JSON object that starts a line of the text, by bracket matching outside strings.
std::string firstObject(const std::string& text)
{
    // The object must start a line and have "props" as its first key, so braces in prose or script
    // code are passed over.
    size_t start = text.find("\n{\"props\"");
    if (start == std::string::npos)
        return {};
    ++start;
    int depth = 0;
    bool inString = false;
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Steps over the escaped character, so that \" inside a string doesn't end it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // Braces and brackets share one counter. A mismatched pair is not noticed here but is
            // left to the JSON parser.
            ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return text.substr(start, i - start + 1);
        }
    }
    return {};
}

// Inserts from the right, so the positions still to come stay valid: 1234567 becomes 1234,567 and
// then 1,234,567. Up to three digits stay as they are.
std::string withThousands(size_t n)
{
    std::string digits = std::to_string(n);
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(size_t(i), ",");
    return digits;
}

} // namespace

TEST(SceneGuide, SectionsInOrder)
{
    size_t at = 0;
    for (const char* heading : {"PROP", "BEHAVIOURS", "VECTOR SHAPES AND ORBITS", "REACTIONS", "WIDGETS", "WIDGET STYLE",
                                "LIMITS", "PERFORMANCE", "GOOD SCENES", "SCRIPTS", "SCRIPT EXAMPLE", "EXAMPLE 1",
                                "EXAMPLE 2", "EXAMPLE 3"}) {
        size_t next = guide.find("\n" + std::string(heading) + "\n", at);
        ASSERT_NE(next, std::string::npos) << heading;
        // Each search starts past the newline before the heading just found, which is what makes
        // this a test of order and not only of presence.
        at = next + 1;
    }
    // A second call must give the same text as the one made at start-up.
    EXPECT_EQ(SceneGuide::text(), guide);
}

TEST(SceneGuide, ItsNumbersAreTheLimitsInForce)
{
    auto n = [](auto v) { return std::to_string(static_cast<long long>(v)); };
    std::string prop = section("PROP");
    EXPECT_NE(prop.find("≤ " + n(SceneLimits::pathCharacters) + " characters"), std::string::npos);
    EXPECT_NE(prop.find("up to " + n(SceneLimits::idCharacters) + " characters"), std::string::npos);
    EXPECT_NE(prop.find("at most " + n(SceneLimits::textCharacters) + " characters"), std::string::npos);
    EXPECT_NE(prop.find("at most " + n(SceneLimits::particles) + " in the whole scene"), std::string::npos);
    EXPECT_NE(section("WIDGETS").find("Up to " + n(SceneLimits::widgets) + "."), std::string::npos);
    // Written out as literals, unlike the checks above, which would still pass if a limit and the
    // guide changed together.
    EXPECT_NE(guide.find("≤ 4000 characters"), std::string::npos);
    EXPECT_NE(guide.find("Up to 10."), std::string::npos);
    std::string limits = section("LIMITS");
    for (std::string fact : {n(SceneLimits::props) + " props", n(SceneLimits::particles) + " particles",
                             n(SceneLimits::physicsProps) + " physics props", n(SceneLimits::behaviours) + " behaviours",
                             n(SceneLimits::reactions) + " reactions per prop"})
        EXPECT_NE(limits.find(fact), std::string::npos) << fact;
    std::string scripts = section("SCRIPTS");
    EXPECT_NE(scripts.find(withThousands(SceneLimits::scriptCharacters) + " characters"), std::string::npos);
    // The guide states one script length, so the two constants behind it must agree.
    EXPECT_EQ(SceneLimits::scriptCharacters, SceneScripts::maxLength);
    // Kilobytes are counted in thousands, and the integer division drops any remainder.
    EXPECT_NE(scripts.find("at most " + n(SceneScripts::maxStoreBytes / 1000) + " KB"), std::string::npos);
    EXPECT_NE(scripts.find("Up to " + n(SceneScripts::maxCommands) + " commands"), std::string::npos);
    EXPECT_NE(scripts.find("about " + n(SceneScripts::budgetMs) + " ms"), std::string::npos);
    // A case-sensitive search of the whole guide, so a longer word containing these letters fails
    // too.
    EXPECT_EQ(guide.find("Mac"), std::string::npos);
}

TEST(SceneGuide, EveryWidgetKindWithItsLooks)
{
    std::string widgets = section("WIDGETS");
    for (WidgetKind kind : allWidgetKinds()) {
        // The leading newline means that even the first kind needs a line of text before it in the
        // section.
        std::string line = "\n- " + std::string(rawValue(kind)) + ":";
        size_t at = widgets.find(line);
        ASSERT_NE(at, std::string::npos) << rawValue(kind);
        std::string looks;
        // Builds the list as the guide prints it: styles "a" and "b" give " a, b", in the order of
        // styles(). Only this prefix is compared, so more text may follow on the line.
        for (const auto& style : WidgetOptions::styles(kind))
            looks += (looks.empty() ? " " : ", ") + style;
        if (!looks.empty())
            EXPECT_EQ(widgets.substr(at + line.size(), looks.size()), looks) << rawValue(kind);
    }
    for (auto name : legacyWidgetNames())
        EXPECT_NE(widgets.find(std::string(name)), std::string::npos) << name;
}

TEST(SceneGuide, ExamplesAreScenesTakenAsTheyStand)
{
    for (const char* heading : {"SCRIPT EXAMPLE", "EXAMPLE 1", "EXAMPLE 2", "EXAMPLE 3"}) {
        size_t at = guide.find("\n" + std::string(heading) + "\n");
        ASSERT_NE(at, std::string::npos);
        // The search runs from the heading through the rest of the guide, since section() would
        // stop at the first blank line.
        std::string text = firstObject(guide.substr(at));
        json::Value value;
        ASSERT_TRUE(json::parse(text, value)) << heading << ":\n" << text;
        Scene scene;
        try {
            scene = Scene::decode(value, {.strictScene = true});
        } catch (const std::exception& e) {
            FAIL() << heading << ": " << e.what();
        }
        std::vector<std::string> notes;
        Scene clean = scene.sanitised(notes);
        // No notes and an unchanged prop count are together the sign that the sanitiser took the
        // example as written.
        EXPECT_EQ(notes, std::vector<std::string>{}) << heading;
        EXPECT_EQ(clean.props.size(), scene.props.size()) << heading;
    }
}

TEST(SceneGuide, TheExampleScriptPassesTheCheck)
{
    std::string example = guide.substr(guide.find("\nSCRIPT EXAMPLE\n"));
    // 19 is the length of the marker with its newline, so reading starts on the first line of the
    // script.
    std::istringstream lines(example.substr(example.find("set_script source:\n") + 19));
    std::string source, line;
    // The script is the run of lines indented by two spaces; the first line without that indent
    // ends it, even an empty one. The indent is cut off and the newline that getline dropped is
    // put back.
    while (std::getline(lines, line) && line.starts_with("  "))
        source += line.substr(2) + "\n";
    // Makes sure a script was really extracted before the checker's verdict counts.
    ASSERT_NE(source.find("function onClick"), std::string::npos);
    auto verdict = SceneScripts::checkSync(source, {"star", "score"});
    EXPECT_TRUE(verdict.ok) << verdict.error.value_or("");
}
