// The style editor's model: its display texts, the status line of a theme's own effect and the
// converting bindings of its sections, each over a style that counts its writes.
#include "theme-editing/StyleEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace ovra {
namespace {

// A stored style and the number of times it was written.
struct Stored {
    // Style and counter are held by shared pointers so that the bindings write to the same pair
    // the test reads, even from copies of this struct.
    std::shared_ptr<ThemeStyle> style = std::make_shared<ThemeStyle>();
    std::shared_ptr<int> writes = std::make_shared<int>(0);

    explicit Stored(ThemeStyle s = {}) { *style = std::move(s); }
    // The closures keep their own pointers, so a binding stays usable after the Stored it came
    // from is gone. The count goes up on each write, even when the new style equals the old one.
    Binding<ThemeStyle> binding() const
    {
        auto s = style;
        auto w = writes;
        return Binding<ThemeStyle>([s] { return *s; },
                                   [s, w](ThemeStyle next) {
                                       *s = std::move(next);
                                       ++*w;
                                   });
    }
    // Only the style is filled in; the editor's other members keep their defaults.
    StyleEditor editor() const { return StyleEditor{.style = binding()}; }
};

// percent rounds with halves away from zero, so 12.5 reads 13% and -0.5 reads -1%. whole and
// columnsText cut towards zero instead: 64.9 gives 64, -2.5 gives -2 and 17.5 gives 17. fmt keeps
// a fraction only where there is one. A value that isn't a number reads as 0 in percent and fmt.
TEST(StyleEditorTexts, NumbersReadAsTheRowsShowThem)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        std::string shown;
        std::string expected;
    };
    const Row rows[] = {
        {StyleEditor::percent(0.35), "35%"},      {StyleEditor::percent(0.125), "13%"},
        {StyleEditor::percent(0), "0%"},          {StyleEditor::percent(0.9), "90%"},
        {StyleEditor::percent(1), "100%"},        {StyleEditor::percent(-0.005), "-1%"},
        {StyleEditor::percent(nan), "0%"},        {StyleEditor::whole(180, "\u00B0"), "180\u00B0"},
        {StyleEditor::whole(64.9, " pt"), "64 pt"}, {StyleEditor::whole(-2.5, ""), "-2"},
        {StyleEditor::fmt(12), "12"},             {StyleEditor::fmt(0), "0"},
        {StyleEditor::fmt(-8), "-8"},             {StyleEditor::fmt(4.5), "4.5"},
        {StyleEditor::fmt(-0.5), "-0.5"},         {StyleEditor::fmt(nan), "0"},
        {StyleEditor::columnsText(17.5), "17 columns"}, {StyleEditor::columnsText(2), "2 columns"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.shown, row.expected);
}

CheckResult passed()
{
    CheckResult r;
    r.ok = true;
    return r;
}

// Leaves ok at its default. The error may be absent, and the status line then needs words of its
// own.
CheckResult failed(std::optional<std::string> error)
{
    CheckResult r;
    r.error = std::move(error);
    return r;
}

// Covers the three states of a check: none yet, passed and failed. Without an error text the line
// ends in "it failed a check", and an empty name still gets its quotes.
TEST(StyleEditorTexts, TheEffectStatusNamesNoAuthor)
{
    const Color text = Color::white();
    struct Row {
        const char* name;
        std::optional<CheckResult> check;
        std::string expected;
        bool orange;
    };
    const Row rows[] = {
        {"Lava", std::nullopt, "\u201CLava\u201D is being checked. Liquid shows until it passes.", false},
        {"", std::nullopt, "\u201C\u201D is being checked. Liquid shows until it passes.", false},
        {"Lava", passed(), "\u201CLava\u201D passed Ovra's checks.", false},
        {"Lava", failed("it drew nothing"), "\u201CLava\u201D is switched off: it drew nothing", true},
        {"Lava", failed(std::nullopt), "\u201CLava\u201D is switched off: it failed a check", true},
    };
    for (const Row& row : rows) {
        auto [line, colour] = StyleEditor::effectStatus(row.name, row.check, text);
        EXPECT_EQ(line, row.expected);
        // The quiet colour is the text colour at half opacity. The check asks for it in the calm
        // rows and for a different one in the failed rows.
        EXPECT_EQ(colour == text.opacity(0.5), !row.orange) << line;
    }
}

// The field binding reads the whole style, replaces one member and writes it all back.
TEST(StyleEditorBindings, AFieldWritesTheWholeStyleOnce)
{
    ThemeStyle start;
    // A size that was set beforehand shows that the write starts from the stored style and not
    // from a default one.
    start.titleSize = 72;
    Stored stored(start);
    StyleEditor::field(stored.binding(), &ThemeStyle::dim).set(0.3);
    EXPECT_EQ(*stored.writes, 1);
    ThemeStyle expected = start;
    expected.dim = 0.3;
    EXPECT_EQ(*stored.style, expected) << "nothing else of the style changes";
}

// Solid is the reading of a missing value, so storing it would put the same meaning into the style
// in two ways. Choosing it clears the member instead.
TEST(StyleEditorBindings, MenusReadAbsentAsSolidAndStoreSolidAsAbsent)
{
    Stored stored;
    StyleEditor editor = stored.editor();
    EXPECT_EQ(editor.menusChoice().get(), MenuSurface::Solid);
    editor.menusChoice().set(MenuSurface::Glass);
    EXPECT_EQ(stored.style->menus, MenuSurface::Glass);
    editor.menusChoice().set(MenuSurface::Solid);
    EXPECT_FALSE(stored.style->menus) << "the key is removed, not stored as solid";
}

TEST(StyleEditorBindings, SwipeChoice)
{
    SwipeIn lagging = *SwipeIn::named("zoom");
    // Moved off the zoom preset by its lag alone, so it equals no preset and has to read as
    // custom.
    lagging.lag += 0.1;
    struct Row {
        const char* what;
        std::optional<SwipeIn> stored;
        std::string reads;
    };
    const Row reads[] = {
        {"no swipe", std::nullopt, "classic"},
        {"the iris preset", SwipeIn::named("iris"), "iris"},
        {"the slide preset", SwipeIn::named("slide"), "slide"},
        {"zoom with another lag", lagging, "custom"},
    };
    for (const Row& row : reads) {
        ThemeStyle s;
        s.swipe = row.stored;
        EXPECT_EQ(Stored(s).editor().swipeChoice().get(), row.reads) << row.what;
    }

    // What choosing an ID must leave stored, and how many writes it may take. Custom only
    // describes a swipe that matches no preset, so choosing it writes nothing; an unknown ID
    // clears the swipe just as classic does.
    struct Choice {
        std::string chosen;
        std::optional<SwipeIn> stores;
        int writes;
    };
    const Choice choices[] = {
        {"iris", SwipeIn::named("iris"), 1},
        {"classic", std::nullopt, 1},
        {"custom", lagging, 0},
        {"nothing-by-that-id", std::nullopt, 1},
    };
    for (const Choice& choice : choices) {
        ThemeStyle s;
        // Starting from the altered swipe makes a kept value, a preset and a cleared one easy to
        // tell apart.
        s.swipe = lagging;
        Stored stored(s);
        stored.editor().swipeChoice().set(choice.chosen);
        EXPECT_EQ(stored.style->swipe, choice.stores) << choice.chosen;
        EXPECT_EQ(*stored.writes, choice.writes) << choice.chosen;
    }
}

// The default depends on the leading flag: column 1 with leading alignment, or column 12 centred.
TEST(StyleEditorBindings, ThePlacementReadsTheClassicDefaultUntilOneIsStored)
{
    for (bool leading : {false, true}) {
        ThemeStyle s;
        s.leading = leading;
        Stored stored(s);
        StyleEditor editor = stored.editor();
        CardPlacement p = editor.placement().get();
        EXPECT_EQ(p, CardPlacement::classic(leading));
        EXPECT_EQ(p.col, leading ? 1 : 12);
        EXPECT_EQ(p.align, leading ? HAlign::Leading : HAlign::Center);
        // If reading stored the default, a style that was merely looked at would gain a placement.
        EXPECT_FALSE(stored.style->placement) << "reading stores nothing";
        p.width = 10;
        // Writing one changed width stores the complete placement, so the other values are fixed
        // from then on.
        editor.placement().set(p);
        ASSERT_TRUE(stored.style->placement);
        CardPlacement expected = CardPlacement::classic(leading);
        expected.width = 10;
        EXPECT_EQ(*stored.style->placement, expected) << "the whole default with the one change";
    }
}

TEST(StyleEditorBindings, ChoosingTheGridSeedsItOnce)
{
    // One block short of the starter, so a grid that was wrongly seeded again would differ from
    // it.
    CardGrid edited = CardGrid::starter();
    edited.blocks.pop_back();
    struct Row {
        const char* what;
        std::optional<CardGrid> stored;
        std::optional<ThemeLayout> chosen;
        std::optional<CardGrid> grid;
        int writes;
    };
    // Seeding the grid and setting the layout are separate writes, which makes two the first time.
    // With a grid already stored there is just the layout to write, and leaving for Classic, which
    // is no layout at all, keeps the grid for later.
    const Row rows[] = {
        {"the grid without one", std::nullopt, ThemeLayout::Grid, CardGrid::starter(), 2},
        {"the grid again", edited, ThemeLayout::Grid, edited, 1},
        {"a designed layout", std::nullopt, ThemeLayout::Poster, std::nullopt, 1},
        {"Classic", edited, std::nullopt, edited, 1},
    };
    for (const Row& row : rows) {
        ThemeStyle s;
        // Shell is none of the choices in the table, so each row really changes the layout.
        s.layout = ThemeLayout::Shell;
        s.grid = row.stored;
        Stored stored(s);
        stored.editor().layoutChoice().set(row.chosen);
        EXPECT_EQ(stored.style->layout, row.chosen) << row.what;
        EXPECT_EQ(stored.style->grid, row.grid) << row.what;
        EXPECT_EQ(*stored.writes, row.writes) << row.what;
    }
}

// A move trades places with the part at the target position. It is not a shift: moving the
// countdown by 2 gives buttons, title, countdown. A target beyond either end, or a part that isn't
// in the list, writes nothing.
TEST(StyleEditorBindings, MovingAPartSwapsItWithItsNeighbourOnly)
{
    using P = CardPart;
    const std::vector<P> start{P::Countdown, P::Title, P::Buttons};
    struct Row {
        P part;
        int by;
        std::vector<P> parts;
        int writes;
    };
    const Row rows[] = {
        {P::Title, -1, {P::Title, P::Countdown, P::Buttons}, 1},
        {P::Title, 1, {P::Countdown, P::Buttons, P::Title}, 1},
        {P::Countdown, -1, start, 0},
        {P::Buttons, 1, start, 0},
        {P::Countdown, 2, {P::Buttons, P::Title, P::Countdown}, 1},
        {P::Hints, 1, start, 0},
    };
    for (const Row& row : rows) {
        ThemeStyle s;
        s.placement = CardPlacement{};
        // A short list of parts set here, without the hints, provides the row for a part that
        // isn't there.
        s.placement->parts = start;
        Stored stored(s);
        stored.editor().move(row.part, row.by);
        EXPECT_EQ(stored.style->placement->parts, row.parts) << StyleEditor::partName(row.part) << " by " << row.by;
        EXPECT_EQ(*stored.writes, row.writes);
    }
}

// Edits to a style without a grid begin from the starter's blocks, and an added block takes its
// settings from the starter.
TEST(StyleEditorBindings, BlocksComeBackAtTheStartersPlaceAndGoEntirely)
{
    ThemeStyle s;
    s.layout = ThemeLayout::Grid;
    Stored stored(s);
    StyleEditor editor = stored.editor();
    editor.removeBlocks(CardPart::Countdown);
    ASSERT_TRUE(stored.style->grid) << "the first edit stores the starter grid with the edit";
    EXPECT_EQ(stored.style->grid->blocks.size(), CardGrid::starter().blocks.size() - 1);

    // The new block goes to the end of the list, not back to its old position, which is why back()
    // finds it.
    editor.addBlock(CardPart::Countdown);
    const CardBlock& added = stored.style->grid->blocks.back();
    EXPECT_EQ(added.part, CardPart::Countdown);
    // The starter's own values for the countdown: column 12, row 4.5, a span of 8 and anchored at
    // the bottom.
    EXPECT_EQ(added.col, 12);
    EXPECT_EQ(added.row, 4.5);
    EXPECT_EQ(added.span, 8);
    EXPECT_EQ(added.anchor, GridAnchor::Bottom);
    EXPECT_FALSE(added.align);

    // Removing drops every block of the part, added twice or not.
    CardGrid bare{{CardBlock{.part = CardPart::Title}}};
    s.grid = bare;
    // This grid has a single title block, so adding the hints twice makes three, and their row of
    // 15 has to come from the starter.
    Stored other(s);
    other.editor().addBlock(CardPart::Hints);
    other.editor().addBlock(CardPart::Hints);
    EXPECT_EQ(other.style->grid->blocks.size(), 3u);
    EXPECT_EQ(other.style->grid->blocks.back().row, 15);
    other.editor().removeBlocks(CardPart::Hints);
    // Both hints blocks are gone and the title is left as it was.
    EXPECT_EQ(*other.style->grid, bare);
}

} // namespace
} // namespace ovra
