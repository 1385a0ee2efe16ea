#include "themes/BundledFonts.h"
#include "themes/ThemeEnums.h"

#include "platform/QtCoreInstance.h"
#include "ui/Font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace ovra {
namespace {

TEST(BundledFonts, EveryFaceTheFontChoicesNameOnlyHereIsBroughtAlong)
{
    const auto& faces = BundledFonts::faces();
    EXPECT_EQ(faces.size(), 6u);
    // Six lookups against a list of six: a choice whose face is dropped or renamed fails here by
    // name.
    for (auto choice : {FontChoice::Instrument, FontChoice::Fraunces, FontChoice::Grotesk, FontChoice::Jetbrains, FontChoice::Terminal, FontChoice::Outfit})
        EXPECT_NE(std::find(faces.begin(), faces.end(), *face(choice)), faces.end()) << *face(choice);
    for (auto choice : {FontChoice::Pingfang, FontChoice::Hiragino, FontChoice::Mincho}) {
        const auto& standIns = BundledFonts::standIns();
        bool replaced = std::any_of(standIns.begin(), standIns.end(), [&](const auto& p) { return p.first == *face(choice); });
        EXPECT_TRUE(replaced) << *face(choice);
    }
}

TEST(BundledFonts, FindsOnlyFontFilesAndRegistersNothingWithoutAGuiApplication)
{
    for (const auto& path : BundledFonts::files()) {
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
        EXPECT_TRUE(path.ends_with(".woff") || path.ends_with(".ttf")) << path;
        EXPECT_EQ(path.find("latin-ext"), std::string::npos) << path;
    }
    // A core application (as other tests of this suite start one) is no GUI application either.
    ensureQtCoreInstance();
    EXPECT_EQ(BundledFonts::registerFonts(), 0);
    EXPECT_EQ(fonts::registerInstalled(), 0) << "the font database needs a GUI application";
    // A family name is still given although nothing was registered.
    EXPECT_EQ(fonts::familyFor(FontDesign::Rounded), "Inter");
}

} // namespace
} // namespace ovra
