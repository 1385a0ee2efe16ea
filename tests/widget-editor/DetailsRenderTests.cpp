// The contact sheet of the inspector, the style popover, the reminders rows and the Widgets section,
// light and dark, rendered twice to show the renders are deterministic.
#include "DetailsTesting.h"

#include "kit/PopupCenter.h"
#include "ui/Image.h"
#include "widget-editor/EditWidgetsLink.h"
#include "widget-editor/WidgetStyleDetails.h"

namespace ovra {
namespace {

using testing::DetailsTest;

// One inspector to render. `name` goes into the picture's file name, and an empty `look` stands
// for the kind without a chosen look.
struct Sheet {
    const char* name;
    WidgetKind kind;
    std::optional<std::string> look;
    WidgetScreen screen = WidgetScreen::Widgets;
};

// Builds the widget for a sheet and fills in the options its rows display, so that the render
// shows them with content and not just empty fields. It gives equal widgets for equal sheets,
// which lets the test call it again to work out the expected width.
WidgetSpot dressed(const Sheet& s)
{
    WidgetSpot spot(s.kind, s.look, 0.1, 0.1);
    // Starts from whatever options the constructor set for the look, so the additions below don't
    // wipe them out.
    WidgetOptions o = spot.options.value_or(WidgetOptions{});
    // The comparison is between optionals, so a sheet without a look doesn't match and needs no
    // separate check. The last zone is misspelt to bring the row's "Not a time zone" note into the
    // picture.
    if (s.kind == WidgetKind::Time && s.look == std::optional<std::string>("world"))
        o.zones = std::vector<std::string>{"Europe/London", "Asia/Tokyo", "Europe/Lndon"};
    if (s.kind == WidgetKind::Meetings && s.look == std::optional<std::string>("countdown"))
        o.target = "2026-01-12T10:00";
    if (s.kind == WidgetKind::Music)
        o.link = "https://open.spotify.com/playlist/37i9dQZF1DXcBWIGoYBM5M";
    if (s.kind == WidgetKind::System)
        o.metrics = std::vector<std::string>{"battery", "cpu"};
    if (s.kind == WidgetKind::Text)
        o.lines = std::vector<std::string>{"Breathe in", "Breathe out"};
    // Options with nothing set aren't stored, so a kind with neither a look nor sample values
    // keeps `options` as the constructor left it.
    if (o != WidgetOptions{})
        spot.options = o;
    if (s.kind == WidgetKind::Weather) {
        spot.w = 303.9;
        spot.h = 144;
    }
    return spot;
}

// Adds one render helper to the common fixture. It uses hosts of its own rather than the
// fixture's, so the pictures don't depend on the window or on events sent earlier.
class DetailsRenders : public DetailsTest {
protected:
    // Renders the view on the popup's card in that theme in two fresh hosts, checks both renders are
    // the same and keeps one; gives the view's fitting size.
    Size render(const std::string& name, const OverlayTheme& look, std::function<View()> content)
    {
        // Captured by value, so the host may rebuild the view whenever it updates. The card
        // follows the text: a text luminance below 0.5 means dark writing and gets a nearly white
        // card, anything else gets a dark grey one.
        auto build = [look, content] {
            return content()
                .foreground(look.text)
                .environment(popupTheme, std::optional<OverlayTheme>(look))
                .background(RoundedRectangle(14, luminance(look.text) < 0.5 ? Color::white(0.97) : Color::white(0.12)))
                .fixedSize();
        };
        std::vector<std::uint8_t> pixels[2];
        Size size;
        for (auto& p : pixels) {
            // The first layout gets 420 × 900 points of room, since the view's own size isn't
            // known yet.
            ViewHost h(build, {420, 900});
            for (int i = 0; i < 3; ++i) {
                // Work that the view queues when it appears runs on the loop and may change what
                // it shows. Further rounds let that settle before the view is measured.
                h.update();
                loop.runUntilIdle();
            }
            size = h.fittingSize();
            // The host shrinks to the measured size and is laid out again, so the picture has no
            // empty margin.
            h.setSize(size);
            h.update();
            p = h.renderImage(1).premultipliedRGBA();
            // Just the second render is written to disk; the first serves for the comparison.
            if (&p == &pixels[1])
                EXPECT_TRUE(h.writePng(testing::editorRender(name), 1)) << name;
        }
        // The emptiness check matters because two failed renders with no pixels would compare as
        // equal.
        EXPECT_TRUE(!pixels[0].empty() && pixels[0] == pixels[1]) << name << " renders the same each time";
        return size;
    }
};

// Sixteen sheets in two themes give 32 pictures, with names such as
// "inspector-time-world-midnight".
TEST_F(DetailsRenders, EveryKindAndLookLightAndDark)
{
    const Sheet sheets[] = {
        {"time-clock", WidgetKind::Time, std::nullopt},
        {"time-world", WidgetKind::Time, std::string("world")},
        {"time-date-home", WidgetKind::Time, std::string("date"), WidgetScreen::Home},
        {"meetings-countdown", WidgetKind::Meetings, std::string("countdown")},
        {"meetings-prep", WidgetKind::Meetings, std::string("prep")},
        {"day-bar", WidgetKind::Day, std::nullopt},
        {"day-free", WidgetKind::Day, std::string("free")},
        {"board-notes", WidgetKind::Board, std::string("notes")},
        {"music-bar", WidgetKind::Music, std::nullopt},
        {"music-compact", WidgetKind::Music, std::string("compact")},
        {"text", WidgetKind::Text, std::nullopt},
        {"image", WidgetKind::Image, std::nullopt},
        {"weather", WidgetKind::Weather, std::nullopt},
        {"system", WidgetKind::System, std::nullopt},
        {"bluetooth", WidgetKind::Bluetooth, std::nullopt},
        {"breathe", WidgetKind::Breathe, std::nullopt},
    };
    for (const char* themeName : {"midnight", "daylight"}) {
        OverlayTheme look = OverlayTheme::named(themeName);
        for (const Sheet& s : sheets) {
            open({dressed(s)}, 0, s.screen);
            // A local copy of the shared pointer is captured, so the view holds on to the session
            // it was made for and doesn't go through the fixture's member.
            auto current = session;
            WidgetScreen screen = s.screen;
            Size size = render(std::string("inspector-") + s.name + "-" + themeName, look, [current, screen] {
                return WidgetDetails{HomeWidgetEditor::spotBinding(current, 0), screen, [] {}}.body();
            });
            // The view is rendered at its fixed size, so the fitting width is the inspector's own
            // width: 360 for the wide ones and 320 for the rest.
            EXPECT_EQ(size.width, WidgetDetails::wide(dressed(s)) ? 360 : 320) << s.name;
        }
    }
}

// One session serves both themes, because these renders only read the style. The defaults come
// through the session's binding, while the user's style is passed in as a constant.
TEST_F(DetailsRenders, TheStylePopoverWithTheThemesDefaultsAndAUserStyle)
{
    open({WidgetSpot(WidgetKind::Weather, 0.1, 0.1)});
    for (const char* themeName : {"midnight", "daylight"}) {
        OverlayTheme look = OverlayTheme::named(themeName);
        auto current = session;
        render(std::string("style-defaults-") + themeName, look,
               [current] { return WidgetStyleDetails{WidgetStyleDetails::sessionStyle(current)}.body(); });
        // Sets the card, corners, font and both colours, so each of these rows shows a value of
        // the user's own. The colour names are keys from the popover's list of choices.
        WidgetStyle mine;
        mine.card = WidgetCard::Solid;
        mine.radius = 24;
        mine.font = FontChoice::Serif;
        mine.accent = "color1";
        mine.text = "accentText";
        render(std::string("style-mine-") + themeName, look,
               [mine] { return WidgetStyleDetails{Binding<WidgetStyle>::constant(mine)}.body(); });
    }
}

// The three boards cover the section's wordings: no widgets, exactly one, and several. The count
// goes into the file name, as in "section-3-daylight".
TEST_F(DetailsRenders, TheWidgetsSectionWithNoneOneAndThreeWidgets)
{
    WidgetSpot weather(WidgetKind::Weather, 0.1, 0.1);
    const std::vector<std::vector<WidgetSpot>> boards{{}, {weather}, {weather, weather, weather}};
    for (const char* themeName : {"midnight", "daylight"}) {
        OverlayTheme look = OverlayTheme::named(themeName);
        for (const auto& board : boards) {
            open(board);
            // Taken after open(), which builds the store anew; a pointer from the previous round
            // would refer to a store that has been replaced.
            const MyWidgets* mine = &*store;
            render("section-" + std::to_string(board.size()) + "-" + themeName, look,
                   [look, mine] { return widgetsSection(look, mine).padding(16).frame(300, std::nullopt); });
        }
    }
}

} // namespace
} // namespace ovra
