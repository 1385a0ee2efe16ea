// The style editor off screen, in a light and a dark page theme: its sections, which rows each
// background and effect show, what its sliders, switches and colour rows write, and a pointer drag
// on "Darken" through the page's own style binding.
#include "../themes/ThemeTesting.h"

#include "backgrounds/EffectChecks.h"
#include "kit/OvraControls.h"
#include "platform/OvraClock.h"
#include "platform/Settings.h"
#include "platform/VirtualLoop.h"
#include "theme-editing/AppearanceView.h"
#include "theme-editing/StyleEditor.h"
#include "themes/ThemeLibrary.h"
#include "themes/ThemeStyles.h"
#include "ui/FrameClock.h"
#include "ui/views/Accessibility.h"
#include "ui/views/ColorScheme.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace ovra {
namespace {

// Returns the PNG path for a picture. OVRA_APPEARANCE_RENDERS, when set, picks the folder;
// otherwise it is "ovra-appearance-renders" in the system's temp directory. The folder is created
// on every call, which does nothing when it exists, so writePng can be handed the path straight
// away.
std::string out(const std::string& name)
{
    const char* chosen = std::getenv("OVRA_APPEARANCE_RENDERS");
    std::string dir = chosen ? chosen : (std::filesystem::temp_directory_path() / "ovra-appearance-renders").string();
    std::filesystem::create_directories(dir);
    return dir + "/" + name + ".png";
}

// Pairs a page theme with the colour scheme its form is drawn in; the name ends up in picture file
// names and failure messages.
struct Look {
    const char* name;
    const char* pageTheme;
    ColorScheme scheme;
};
// The order matters: several tests take looks[0] for light or looks[1] for dark by index.
const Look looks[] = {{"light", "daylight", ColorScheme::Light}, {"dark", "midnight", ColorScheme::Dark}};

// Appends the tree depth first, each parent before its children, without clearing what `into`
// already holds. A search from the front therefore finds an outer element before one nested in it.
void flatten(const std::vector<AccessibilityElement>& elements, std::vector<AccessibilityElement>& into)
{
    for (const AccessibilityElement& e : elements) {
        into.push_back(e);
        flatten(e.children, into);
    }
}

// Lowers byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which a plain char can hold for bytes above 127.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The edited style, observed by the editor's host so that every write redraws it.
class Holder : public Observable {
public:
    explicit Holder(ThemeStyle s) : style(this, std::move(s)) {}
    Published<ThemeStyle> style;
    // Counted by the binding that editing() makes, not by `style` itself, so a test may call
    // style.set() to prepare a state without raising the count.
    int writes = 0;
};

// Runs the editor on a virtual loop, so time passes when a test advances it. The usual path is
// editing() to build a form over a Holder, element() to find a control, click() or perform() to
// work it, settle() to let the write land, then a check on the Holder.
class StyleEditorViewsTest : public testing::ThemeSettingsTest {
protected:
    void SetUp() override
    {
        ThemeSettingsTest::SetUp();
        // The loop and clock are in place before a test body builds its first host, so the form's
        // delayed writes are queued on this loop and not on a real one.
        MainLoop::setMain(&loop);
        OvraClock::override = loop.now();
    }
    // Undoes SetUp in reverse. The main loop pointer has to be cleared here because `loop` is a
    // member and is destroyed with the fixture soon after.
    void TearDown() override
    {
        OvraClock::override.reset();
        MainLoop::setMain(nullptr);
        ThemeSettingsTest::TearDown();
    }

    // The form over a held style, drawn in a page theme.
    std::unique_ptr<ViewHost> editing(std::shared_ptr<Holder> held, const Look& look, Size size = {360, 3200})
    {
        OverlayTheme theme = OverlayTheme::named(look.pageTheme);
        // The component and both binding lambdas capture the shared pointer by value, so the
        // Holder lives as long as the view, even if the test passed in a temporary.
        View form = Component("Held", [held, theme](Scope& s) {
            s.observe(held);
            // The getter reads the Holder at each call rather than keeping a copy, so an edit
            // starts from the latest style and not from the one the form was first drawn with.
            Binding<ThemeStyle> style([held] { return held->style.get(); },
                                      [held](ThemeStyle next) {
                                          // Counts calls, not differences: a write that stores an
                                          // equal style would still raise the number, which is how
                                          // the tests catch superfluous writes.
                                          ++held->writes;
                                          held->style.set(std::move(next));
                                      });
            return StyleEditor{.theme = theme, .themeName = "Ink", .style = style}.body().padding(20);
        });
        return host(form, size, look.scheme);
    }
    // Puts the view at the top left over a plain ground of the scheme's shade and passes the
    // scheme down through the environment. The host is settled before it is returned, so its
    // accessibility tree can be searched at once.
    std::unique_ptr<ViewHost> host(View view, Size size, ColorScheme scheme)
    {
        Color ground = scheme == ColorScheme::Light ? Color::hex(0xECEFF4) : Color::hex(0x1B2033);
        auto h = std::make_unique<ViewHost>(
            [view, scheme, ground] {
                return ZStack({Rectangle(ground), view.frame(Frame::fill().align(Alignment::topLeading()))}, Alignment::topLeading())
                    .environment(colorScheme, scheme);
            },
            size);
        settle(*h);
        return h;
    }
    // Updates and lets a frame pass, so that a write held for the frame's end is made.
    void settle(ViewHost& h)
    {
        // Work run by the loop can change state that needs another update, which can queue more
        // work, so the two alternate a few times before time moves.
        for (int i = 0; i < 3; ++i) {
            h.update();
            loop.runUntilIdle();
        }
        // Longer than the wait for a held write: ChangesWithinAFrameAreWrittenOnceAtItsEnd finds
        // it still pending after 10 ms and made after 20. The last update then redraws with the
        // new value.
        loop.advance(std::chrono::milliseconds(20));
        h.update();
    }
    // Takes a fresh snapshot on each call. Frames in an older snapshot may be out of date once
    // rows have opened, closed or moved, so look an element up again before clicking it.
    static std::vector<AccessibilityElement> elements(ViewHost& h)
    {
        std::vector<AccessibilityElement> all;
        flatten(h.accessibilityTree(), all);
        return all;
    }
    // The first element with exactly this label (and role, when given).
    static std::optional<AccessibilityElement> element(ViewHost& h, const std::string& label,
                                                       std::optional<AccessibilityRole> role = {})
    {
        // The loop keeps the temporary vector alive until it ends, and the match is returned as a
        // copy, so the result does not point into a destroyed snapshot.
        for (const AccessibilityElement& e : elements(h))
            if (e.label == label && (!role || e.role == *role))
                return e;
        return std::nullopt;
    }
    // Counts elements of whatever role with exactly this label, so nested or repeated elements
    // that share it each add one.
    static int count(ViewHost& h, const std::string& label)
    {
        auto all = elements(h);
        return int(std::count_if(all.begin(), all.end(), [&](const AccessibilityElement& e) { return e.label == label; }));
    }
    // Like count(), but other elements that carry the same label, such as a text, are left out.
    static int sliders(ViewHost& h, const std::string& label)
    {
        auto all = elements(h);
        return int(std::count_if(all.begin(), all.end(), [&](const AccessibilityElement& e) {
            return e.label == label && e.role == AccessibilityRole::Slider;
        }));
    }
    static bool colourRowShown(ViewHost& h, const std::string& title)
    {
        // rfind with position 0 tests for a prefix: a value such as "#1B2033" matches and "90%"
        // does not. The hex value tells a colour row from another element with the same title.
        for (const AccessibilityElement& e : elements(h))
            if (e.label == title && e.value.rfind("#", 0) == 0)
                return true;
        return false;
    }
    // A press and release at one point with no move between, so it counts as a click and not a
    // drag. It settles afterwards, so callers can check the written style directly.
    void clickAt(ViewHost& h, Point at)
    {
        h.handle({.type = WindowEvent::Type::PointerDown, .position = at, .button = 1});
        h.handle({.type = WindowEvent::Type::PointerUp, .position = at, .button = 1});
        settle(h);
    }
    // Aims at the centre of the frame stored in `e`, which must come from a snapshot taken since
    // the layout last changed.
    void click(ViewHost& h, const AccessibilityElement& e)
    {
        clickAt(h, {e.frame.x + e.frame.width / 2, e.frame.y + e.frame.height / 2});
    }

    // A media time by which every spring of a click has settled: the picture shows where rows end up.
    static double settled() { return mediaTime() + 5; }

    // Declared in the fixture, so hosts that are local to a test body are gone before TearDown
    // detaches the loop and before the loop itself is destroyed.
    VirtualLoop loop;
};

TEST_F(StyleEditorViewsTest, TheSevenSectionsInOrderInBothThemes)
{
    const char* titles[] = {"Background", "Text", "Buttons", "Card", "Layout", "Widgets", "Extras"};
    for (const Look& look : looks) {
        auto h = editing(std::make_shared<Holder>(ThemeStyle{}), look);
        EXPECT_TRUE(h->writePng(out(std::string("style-editor-") + look.name), 1));
        // Starts below zero so that a first heading at y = 0 still passes the strict comparison.
        double above = -1;
        for (const char* title : titles) {
            std::optional<AccessibilityElement> heading;
            // Compares without regard to case, so the check holds however the form capitalises its
            // headings. With several matches the last one wins, as the loop does not stop.
            for (const AccessibilityElement& e : elements(*h))
                if (e.role == AccessibilityRole::Heading && lower(e.label) == lower(title))
                    heading = e;
            ASSERT_TRUE(heading) << title;
            EXPECT_GT(heading->frame.y, above) << title << " comes after the section before it";
            above = heading->frame.y;
        }
        EXPECT_TRUE(element(*h, "Editing Ink")) << look.name;
    }
}

TEST_F(StyleEditorViewsTest, ResetIsOffUntilTheStyleIsEdited)
{
    for (bool edited : {false, true}) {
        int resets = 0;
        // A constant binding is enough, as only the calls to onReset are counted. The button must
        // exist in both passes; what differs is whether the same click reaches the callback,
        // giving 0 calls unedited and 1 edited.
        StyleEditor form{.theme = OverlayTheme::named("midnight"),
                         .themeName = "",
                         .style = Binding<ThemeStyle>::constant(ThemeStyle{}),
                         .edited = edited,
                         .onReset = [&resets] { ++resets; }};
        auto h = host(form.body().padding(20), {360, 3200}, ColorScheme::Dark);
        EXPECT_TRUE(element(*h, "Editing ")) << "an empty name leaves the word alone";
        auto reset = element(*h, "Reset");
        ASSERT_TRUE(reset);
        click(*h, *reset);
        EXPECT_EQ(resets, edited ? 1 : 0);
    }
}

// Each slider writes its one field once per step, stops at its range's end and shows its value
// there as the row says.
TEST_F(StyleEditorViewsTest, SlidersWriteTheirFieldWithinTheirRange)
{
    struct Row {
        const char* title;
        // A pointer to member lets one loop read and write whichever field the row names.
        double ThemeStyle::*field;
        double lower;
        double upper;
        // Darken has no step of its own, so it moves 0.9 / 20 = 0.045. Direction does have one: a
        // twentieth of 360 would be 18, but it moves 15.
        double step;  // what one increment moves: the step, else a twentieth of the range
        const char* atUpper;
        const char* atLower;
    };
    const Row rows[] = {
        {"Direction", &ThemeStyle::angle, 0, 360, 15, "360\u00B0", "0\u00B0"},
        {"Darken", &ThemeStyle::dim, 0, 0.9, 0.045, "90%", "0%"},
        {"Tint strength", &ThemeStyle::tintAmount, 0, 0.8, 0.04, "80%", "0%"},
        {"Vignette", &ThemeStyle::vignette, 0, 1, 0.05, "100%", "0%"},
        {"Title size", &ThemeStyle::titleSize, 36, 110, 2, "110 pt", "36 pt"},
        {"Letter spacing", &ThemeStyle::tracking, -3, 12, 0.5, "12.0", "-3.0"},
        {"Glow", &ThemeStyle::glow, 0, 1, 0.05, "100%", "0%"},
        {"Opacity", &ThemeStyle::cardOpacity, 0, 1, 0.05, "100%", "0%"},
        {"Corners", &ThemeStyle::cardRadius, 0, 60, 2, "60", "0"},
    };
    ThemeStyle base;
    base.background = BackgroundKind::Gradient;
    base.card = CardLook::Glass;
    // Every starting value lies more than one step inside its range, so the first increment is not
    // cut short: 0.3 + 0.045 = 0.345 for Darken, well under 0.9.
    base.angle = 90;
    base.dim = 0.3;
    base.tintAmount = 0.2;
    base.vignette = 0.4;
    base.titleSize = 60;
    base.tracking = 1;
    base.glow = 0.5;
    base.cardOpacity = 0.35;
    base.cardRadius = 28;
    for (const Row& row : rows) {
        // A new Holder and form for each row keep the write count and the style free of the
        // previous row's changes.
        auto held = std::make_shared<Holder>(base);
        auto h = editing(held, looks[1]);
        auto slider = element(*h, row.title, AccessibilityRole::Slider);
        ASSERT_TRUE(slider) << row.title;
        ASSERT_TRUE(slider->perform("increment"));
        settle(*h);
        EXPECT_EQ(held->writes, 1) << row.title;
        ThemeStyle written = held->style.get();
        // Compared with a tolerance because the sum of two doubles may be off in its last bits.
        EXPECT_NEAR(written.*row.field, base.*row.field + row.step, 1e-9) << row.title;
        // Putting the one expected change back and comparing the whole style exposes a write to
        // any other compared field.
        written.*row.field = base.*row.field;
        EXPECT_EQ(written, base) << row.title << " writes nothing but its field";

        for (bool top : {true, false}) {
            ThemeStyle atEnd = base;
            atEnd.*row.field = top ? row.upper : row.lower;
            // Sets the Holder directly, past the counting binding; the form still redraws because
            // it observes the Holder.
            held->style.set(atEnd);
            settle(*h);
            EXPECT_TRUE(element(*h, top ? row.atUpper : row.atLower)) << row.title;
            // Looked up again because the slider found earlier belongs to a snapshot from before
            // the value changed.
            auto atEndSlider = element(*h, row.title, AccessibilityRole::Slider);
            EXPECT_EQ(atEndSlider->value, top ? row.atUpper : row.atLower) << row.title << " reads as its row shows";
            atEndSlider->perform(top ? "increment" : "decrement");
            settle(*h);
            // Exact equality is intended: a further step past the end has to give the end value
            // itself, for example 0.9 and not 0.945.
            EXPECT_EQ(held->style.get().*row.field, top ? row.upper : row.lower) << row.title << " stays in range";
        }
    }
}

// Changes within one frame (a drag's pointer moves) make one write at once and one with the last
// of them as the frame ends; nothing is lost.
TEST_F(StyleEditorViewsTest, ChangesWithinAFrameAreWrittenOnceAtItsEnd)
{
    auto held = std::make_shared<Holder>(ThemeStyle{});
    auto h = editing(held, looks[1]);
    auto glow = element(*h, "Glow", AccessibilityRole::Slider);
    ASSERT_TRUE(glow);
    // No settle between the calls, so all three fall in one frame. The values run 0.05, 0.10,
    // 0.15: the first is written at once, and the second is replaced by the third while it waits.
    // Each increment has to build on the waiting value, or the result would stay at 0.10.
    for (int i = 0; i < 3; ++i)
        glow->perform("increment");
    EXPECT_EQ(held->writes, 1) << "the first change goes at once";
    EXPECT_NEAR(held->style.get().glow, 0.05, 1e-9);
    loop.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(held->writes, 1) << "the others wait for the frame's end";
    loop.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(held->writes, 2);
    EXPECT_NEAR(held->style.get().glow, 0.15, 1e-9) << "the last change, built on the ones before";
    loop.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(held->writes, 2) << "nothing more once the changes stop";

    // A form that goes with a change waiting stores it.
    auto other = std::make_shared<Holder>(ThemeStyle{});
    {
        // The host is destroyed at the closing brace without the clock being advanced, so the
        // second increment is still waiting. The second write and the value 0.1 show that tearing
        // the form down stores it.
        auto gone = editing(other, looks[1]);
        auto vignette = element(*gone, "Vignette", AccessibilityRole::Slider);
        vignette->perform("increment");
        vignette->perform("increment");
    }
    loop.runUntilIdle();
    EXPECT_EQ(other->writes, 2);
    EXPECT_NEAR(other->style.get().vignette, 0.1, 1e-9);
}

TEST_F(StyleEditorViewsTest, RowsFollowTheBackgroundAndTheEffect)
{
    struct Row {
        BackgroundKind background;
        const char* effect;
        bool custom;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    // Titles are matched exactly, so "Colour" stands for the solid background's row and is not
    // satisfied by "Effect colour". Silk has just the second effect colour, while ink and aurora
    // have neither. The "custom" row carries no CustomEffect and still shows both; the fog row is
    // the one that carries one.
    const Row rows[] = {
        {BackgroundKind::Gradient, "ink", false, {"From", "To", "Tint"}, {"Colour", "Effect colour", "Effect second colour"}},
        {BackgroundKind::Solid, "silk", false, {"Colour", "Effect second colour"}, {"Effect colour", "From"}},
        {BackgroundKind::Blur, "aurora", false, {"Tint"}, {"Effect colour", "Effect second colour", "Colour"}},
        {BackgroundKind::Image, "nebula", false, {"Effect colour", "Effect second colour"}, {"Colour"}},
        {BackgroundKind::Blur, "custom", false, {"Effect colour", "Effect second colour"}, {}},
        {BackgroundKind::Blur, "fog", true, {}, {"Effect colour"}},
    };
    for (const Row& row : rows) {
        ThemeStyle s;
        s.background = row.background;
        s.effect = row.effect;
        if (row.custom)
            s.customEffect = CustomEffect{.name = "Lava", .source = "void main() {}"};
        auto h = editing(std::make_shared<Holder>(s), looks[0]);
        EXPECT_TRUE(h->writePng(out(std::string("background-") + std::string(rawValue(row.background)) + "-" + row.effect), 1));
        for (const char* title : row.shown)
            EXPECT_TRUE(colourRowShown(*h, title)) << row.effect << ": " << title;
        for (const char* title : row.hidden)
            EXPECT_FALSE(colourRowShown(*h, title)) << row.effect << ": " << title;
        // The caption has to appear for the three Blur rows and be absent for the others, so the
        // check works in both directions.
        bool blurCaption = bool(element(*h, "A frosted blur of whatever is on your screen."));
        EXPECT_EQ(blurCaption, row.background == BackgroundKind::Blur) << row.effect;
        if (row.custom)
            EXPECT_TRUE(element(*h, "\u201CLava\u201D is being checked. Liquid shows until it passes."))
                << "the status shows whatever the effect menu says";
    }
}

// The status line of a theme's own effect follows its saved check: none yet, passed, failed.
TEST_F(StyleEditorViewsTest, ACustomEffectsThreeCheckStates)
{
    CustomEffect lava{.name = "Lava", .source = "void main() { /* lava */ }"};
    CheckResult failed;
    // `ok` is left at its default here; the error text is what the failed status line repeats
    // after the colon.
    failed.error = "it drew nothing";
    CheckResult passed;
    passed.ok = true;
    struct Row {
        const char* state;
        std::optional<CheckResult> saved;
        std::string line;
    };
    // The order matters, as all rows share one source and so one hash. "unchecked" must run before
    // anything is saved, and "failed" then takes the place of the result saved by "passed".
    const Row rows[] = {
        {"unchecked", std::nullopt, "\u201CLava\u201D is being checked. Liquid shows until it passes."},
        {"passed", passed, "\u201CLava\u201D passed Ovra's checks."},
        {"failed", failed, "\u201CLava\u201D is switched off: it drew nothing"},
    };
    for (const Row& row : rows) {
        if (row.saved)
            CustomEffects::save(*row.saved, CustomEffects::hash(lava.source));
        ThemeStyle s;
        s.effect = "custom";
        s.customEffect = lava;
        for (const Look& look : looks) {
            auto h = editing(std::make_shared<Holder>(s), look);
            EXPECT_TRUE(element(*h, row.line)) << row.state << " " << look.name;
            EXPECT_TRUE(h->writePng(out(std::string("custom-effect-") + row.state + "-" + look.name), 1));
        }
    }
}

// Clearing the effect and changing the choice must arrive as one write. A style set to "custom"
// falls back to "liquid", since its effect is gone; "fog" does not depend on it and stays.
TEST_F(StyleEditorViewsTest, RemoveDropsTheCustomEffectAndFallsBackToLiquidOnlyFromCustom)
{
    for (const char* effect : {"custom", "fog"}) {
        ThemeStyle s;
        s.effect = effect;
        s.customEffect = CustomEffect{.name = "Lava", .source = "void main() {}"};
        auto held = std::make_shared<Holder>(s);
        auto h = editing(held, looks[1]);
        auto remove = element(*h, "Remove");
        ASSERT_TRUE(remove);
        click(*h, *remove);
        EXPECT_EQ(held->writes, 1);
        EXPECT_FALSE(held->style.get().customEffect);
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        EXPECT_EQ(held->style.get().effect, std::string(effect) == "custom" ? "liquid" : effect);
    }
}

TEST_F(StyleEditorViewsTest, OneColourPickerIsOpenAtATime)
{
    for (const Look& look : looks) {
        auto h = editing(std::make_shared<Holder>(ThemeStyle{}), look);
        // Searches anew on each call because an opened picker moves the rows below it. A miss uses
        // ADD_FAILURE and returns an empty element, as an ASSERT cannot be used in a lambda that
        // returns a value.
        auto header = [&](const char* title) {
            for (const AccessibilityElement& e : elements(*h))
                if (e.label == title && e.value.rfind("#", 0) == 0)
                    return e;
            ADD_FAILURE() << title;
            return AccessibilityElement{};
        };
        // Each open picker shows one "Hex" label, so the count is the number of open pickers: 0,
        // then 1, still 1 after switching rows, then 0.
        EXPECT_EQ(count(*h, "Hex"), 0);
        click(*h, header("Text colour"));
        EXPECT_EQ(count(*h, "Hex"), 1) << "one picker open";
        click(*h, header("Tint"));
        EXPECT_EQ(count(*h, "Hex"), 1) << "opening Tint closes Text colour";
        EXPECT_TRUE(h->writePng(out(std::string("style-editor-tint-open-") + look.name), 1, settled()));
        click(*h, header("Tint"));
        EXPECT_EQ(count(*h, "Hex"), 0) << "tapping the open row closes it";
    }
}

TEST_F(StyleEditorViewsTest, ASwitchRowFlipsOnceWhereverItIsClicked)
{
    auto held = std::make_shared<Holder>(ThemeStyle{});
    auto h = editing(held, looks[0]);
    // On the title's text.
    auto title = element(*h, "Countdown in button colour");
    ASSERT_TRUE(title);
    // Four points in from the left edge lands on the text itself, away from the switch. If both
    // the row and its switch handled a click, the value would flip twice and end where it began,
    // with two writes.
    clickAt(*h, {title->frame.x + 4, title->frame.y + title->frame.height / 2});
    EXPECT_TRUE(held->style.get().countdownAccent);
    EXPECT_EQ(held->writes, 1);
    // On its switch: the switch of the row, the one level with its title.
    std::optional<AccessibilityElement> toggle;
    // Switches share the label "Switch", so the right one is picked by position: its vertical
    // centre must be within 4 points of the title's centre.
    for (const AccessibilityElement& e : elements(*h))
        if (e.label == "Switch" && std::abs((e.frame.y + e.frame.height / 2) - (title->frame.y + title->frame.height / 2)) < 4)
            toggle = e;
    ASSERT_TRUE(toggle);
    click(*h, *toggle);
    EXPECT_FALSE(held->style.get().countdownAccent);
    EXPECT_EQ(held->writes, 2);
}

TEST_F(StyleEditorViewsTest, AlignmentShowsOnlyForTheUnplacedClassicCard)
{
    struct Row {
        const char* what;
        std::optional<ThemeLayout> layout;
        bool placed;
        bool shown;
    };
    // An unset layout counts as classic. The third row shows that a stored placement hides
    // Alignment even then, and the fourth that a designed layout hides it without one.
    const Row rows[] = {
        {"no layout", std::nullopt, false, true},
        {"classic", ThemeLayout::Classic, false, true},
        {"classic placed", std::nullopt, true, false},
        {"poster", ThemeLayout::Poster, false, false},
    };
    for (const Row& row : rows) {
        ThemeStyle s;
        s.layout = row.layout;
        if (row.placed)
            s.placement = CardPlacement::classic(false);
        auto h = editing(std::make_shared<Holder>(s), looks[0]);
        EXPECT_EQ(bool(element(*h, "Alignment")), row.shown) << row.what;
    }
}

TEST_F(StyleEditorViewsTest, LayoutsClassicDesignedAndGridWithAnOpenBlock)
{
    for (const Look& look : looks) {
        ThemeStyle classic;
        classic.placement = CardPlacement::classic(false);
        auto h = editing(std::make_shared<Holder>(classic), look);
        // The whole caption is compared, so this also fixes where the classic placement puts the
        // card: column 12, row 8.
        EXPECT_TRUE(element(*h, "Click to place the card, or drag the handle on the preview. Col 12, row 8."));
        EXPECT_EQ(count(*h, "Always"), 2) << "title and buttons are always shown";
        EXPECT_TRUE(h->writePng(out(std::string("layout-classic-") + look.name), 1));

        ThemeStyle designed;
        designed.layout = ThemeLayout::Poster;
        auto held = std::make_shared<Holder>(designed);
        h = editing(held, look);
        // With no placement stored, the offsets read as zero and the size as 100%, and there is
        // nothing for "Reset layout" to undo.
        EXPECT_TRUE(element(*h, "0 cols") && element(*h, "0 rows") && element(*h, "100%"));
        EXPECT_FALSE(element(*h, "Reset layout"));
        element(*h, "Move across", AccessibilityRole::Slider)->perform("increment");
        settle(*h);
        ASSERT_TRUE(held->style.get().placement);
        // The first move creates the placement. One step is 0.5, which a double holds exactly, so
        // plain equality is enough.
        EXPECT_EQ(held->style.get().placement->dx, 0.5);
        auto reset = element(*h, "Reset layout");
        ASSERT_TRUE(reset) << "shown once a placement is stored";
        EXPECT_TRUE(h->writePng(out(std::string("layout-designed-") + look.name), 1));
        click(*h, *reset);
        // Reset empties the optional instead of storing a placement of zeros, so the style is
        // again one that has never been placed.
        EXPECT_FALSE(held->style.get().placement);

        ThemeStyle grid;
        grid.layout = ThemeLayout::Grid;
        held = std::make_shared<Holder>(grid);
        h = editing(held, look);
        EXPECT_FALSE(element(*h, "Show")) << "the grid has no parts list";
        EXPECT_TRUE(element(*h, "12, 4.5")) << "the countdown block's place";
        EXPECT_FALSE(element(*h, "Width", AccessibilityRole::Slider));
        click(*h, *element(*h, "Countdown"));
        EXPECT_TRUE(element(*h, "Width", AccessibilityRole::Slider)) << "the open block's controls";
        EXPECT_TRUE(h->writePng(out(std::string("layout-grid-open-") + look.name), 1, settled()));
        click(*h, *element(*h, "Time and details"));
        // "Size" is looked for as a slider and counted: two blocks open together would give two.
        EXPECT_EQ(sliders(*h, "Size"), 1) << "opening another block closes the first";
        // Opening and closing blocks is state of the form, not of the style, so neither click may
        // write.
        EXPECT_EQ(held->writes, 0);
    }
}

// A real drag on "Darken" through the page's binding: a minimal preset's edit lands in its
// "themeStyles" entry, a user theme's in the library, once per changed value.
TEST_F(StyleEditorViewsTest, DraggingDarkenStoresEachStepAtOnce)
{
    std::string mine = ThemeLibrary::add("Mine", ThemeStyle{});
    for (const std::string& id : {std::string("ink"), mine}) {
        // The theme is chosen before page.style() is called, so the binding is made for this id.
        AppearanceView::setThemeID(id);
        AppearanceView page;
        page.theme = OverlayTheme::named("midnight");
        page.state = std::make_shared<AppearanceView::PageState>(ThemeTier::Minimal);
        Binding<ThemeStyle> stored = page.style();
        // Shared, because the binding is copied into the view while the test reads the count. The
        // wrapper adds one and passes the style on to the page's own binding.
        auto writes = std::make_shared<int>(0);
        Binding<ThemeStyle> counted([stored] { return stored.get(); },
                                    [stored, writes](ThemeStyle s) {
                                        ++*writes;
                                        stored.set(std::move(s));
                                    });
        ThemeStyle before = stored.get();
        // Taken before the drag. In the second pass it already holds the edit made to "ink" in the
        // first, so the later comparison is against that state and not an empty one.
        auto presetEdits = Settings::standard().data("themeStyles");
        auto h = host(StyleEditor{.theme = page.theme, .themeName = "x", .style = counted}.body().padding(20),
                      {360, 3200}, ColorScheme::Dark);
        auto slider = element(*h, "Darken", AccessibilityRole::Slider);
        ASSERT_TRUE(slider);
        double y = slider->frame.y + slider->frame.height / 2;
        // Fractions are measured along the track inset by 7 points at each end. The 0.5 point is
        // the centre of the frame whatever the inset, and 1.5 lies beyond the right end.
        double x0 = slider->frame.x + 7, width = slider->frame.width - 14;
        // The press at a tenth is written at once, about 0.09; the move to the middle falls in the
        // same frame and is written as settle() passes its end. That makes two writes, with 0.9 ×
        // 0.5 = 0.45 stored.
        h->handle({.type = WindowEvent::Type::PointerDown, .position = {x0 + width * 0.1, y}, .button = 1});
        h->handle({.type = WindowEvent::Type::PointerMove, .position = {x0 + width * 0.5, y}, .button = 1});
        settle(*h);
        double middle = stored.get().dim;
        // A frame has passed, so this change is again written at once, held to 0.9. The release is
        // at the same point and changes nothing, which keeps the total at three.
        h->handle({.type = WindowEvent::Type::PointerMove, .position = {x0 + width * 1.5, y}, .button = 1});
        h->handle({.type = WindowEvent::Type::PointerUp, .position = {x0 + width * 1.5, y}, .button = 1});
        settle(*h);
        EXPECT_NEAR(middle, 0.45, 0.01) << id << ": halfway along reads half the range";
        EXPECT_EQ(stored.get().dim, 0.9) << id << ": past the end stops at 90%";
        EXPECT_EQ(*writes, 3) << id << ": each change is written as it happens";
        // The style from before the drag with just `dim` replaced: a write that touched another
        // field would fail the comparison.
        ThemeStyle expected = before;
        expected.dim = 0.9;
        EXPECT_EQ(stored.get(), expected) << id;
        if (id == mine) {
            EXPECT_EQ(ThemeLibrary::style(mine)->dim, 0.9);
            EXPECT_EQ(Settings::standard().data("themeStyles"), presetEdits)
                << "a user theme's edit stays out of the presets' edits";
        } else {
            EXPECT_TRUE(AppearanceView::isEdited()) << "the preset's entry is stored";
        }
    }
}

TEST_F(StyleEditorViewsTest, TheCustomizePanelEditsAMinimalPresetsOwnEntry)
{
    AppearanceView::setThemeID("ink");
    AppearanceView page;
    page.theme = OverlayTheme::named("daylight");
    page.state = std::make_shared<AppearanceView::PageState>(ThemeTier::Minimal);
    auto h = host(page.customizePanel(), {360, 900}, ColorScheme::Light);
    auto slider = element(*h, "Vignette", AccessibilityRole::Slider);
    ASSERT_TRUE(slider) << "the style editor is in the panel";
    // The increment goes through the panel's own binding, with no Holder in between, so the result
    // is read back from the AppearanceView functions.
    slider->perform("increment");
    settle(*h);
    EXPECT_TRUE(AppearanceView::isEdited());
    EXPECT_GT(AppearanceView::style("ink").get().vignette, 0);
    // isEdited() follows the chosen theme, so switching the id is enough to ask about another
    // preset, with no redraw needed.
    AppearanceView::setThemeID("midnight");
    EXPECT_FALSE(AppearanceView::isEdited()) << "the other presets keep no entry";
    AppearanceView::setThemeID("synthwave");
    // The same host has to notice the new theme: settling redraws the panel, and the slider found
    // earlier must be gone.
    settle(*h);
    EXPECT_FALSE(element(*h, "Vignette", AccessibilityRole::Slider)) << "a designed theme has no style editor";
}

} // namespace
} // namespace ovra
