// The popup list's model: width estimate, filtering, type-ahead, keys, hit testing.
#include "KitTesting.h"

#include "kit/PopupList.h"
#include "kit/PopupListModel.h"
#include "ui/Layer.h"
#include "ui/TextLayer.h"
#include "ui/views/KeyPress.h"
#include "ui/views/ViewHost.h"
#include "ui/views/View.h"

namespace ovra {
namespace {

using testing::KitTest;

// Rows get ids by position in the model, so the first title here is id 0. Their actions are empty,
// and a test that runs one sets it itself.
std::vector<PopupRow> items(std::initializer_list<const char*> titles)
{
    std::vector<PopupRow> rows;
    for (const char* t : titles)
        rows.push_back(PopupRow::item(t, {}));
    return rows;
}

std::vector<PopupRow> numbered(int n)
{
    std::vector<PopupRow> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back(PopupRow::item("Item " + std::to_string(i), {}));
    return rows;
}

// Builds a press with a key code, for keys the model knows by code; the text is needed as well
// where the key also types something, as Space does.
KeyPress key(int code, std::string text = {}, unsigned modifiers = 0) { return {code, std::move(text), modifiers}; }
// Code 0 leaves the model nothing but the text to go by.
KeyPress typed(const char* text) { return {0, text, 0}; }

class PopupListModelTest : public KitTest {};

TEST_F(PopupListModelTest, WidthIsEstimatedAndClamped)
{
    PopupListModel shortList(items({"A", "B"}), Font::system(13));
    // Two one-letter titles need far less than 160 points, so this is the lower limit. The long
    // title below meets the upper one, 330.
    EXPECT_EQ(shortList.width(), 160);
    // The card adds 10 points each way around the rows, and an item is 28 high: 170 by 66.
    EXPECT_EQ(popupListSize(shortList), (Size{170, 2 * 28 + 10}));
    PopupListModel longList(items({"A", "A title long enough to need far more than three hundred and thirty points"}),
                            Font::system(13));
    EXPECT_EQ(longList.width(), 330);
    // Checks, icons and dots widen every item.
    std::vector<PopupRow> rows = items({"Quarterly planning review"});
    // Measured before the row gets its extras, as the base for the sum below.
    double plain = PopupListModel(rows, Font::system(13)).width();
    rows[0].checked = true;
    rows[0].icon = "bell";
    rows[0].dot = Color::black();
    // The check adds 20 points, the icon 24 and the dot 24. The sum is capped because the model
    // clamps the width after adding them.
    EXPECT_EQ(PopupListModel(rows, Font::system(13)).width(), std::min(330.0, plain + 20 + 24 + 24));
}

TEST_F(PopupListModelTest, ThirteenItemsFilterAndTwelveDoNot)
{
    std::vector<PopupRow> twelve = numbered(12);
    // The header and divider bring this list to 14 rows but still 12 items, so the limit for
    // filtering counts items alone.
    twelve.insert(twelve.begin(), PopupRow::header("Section"));
    twelve.push_back(PopupRow::divider());
    PopupListModel a(twelve, Font::system(13));
    EXPECT_FALSE(a.filterable());
    PopupListModel b(numbered(13), Font::system(13));
    EXPECT_TRUE(b.filterable());
    // The rows need 12 × 28 + 26 + 9 = 371 points, so they are held to 350 and the list scrolls.
    EXPECT_EQ(popupListSize(a).height, 350 + 10);
    EXPECT_EQ(popupListSize(b).height, 350 + 33 + 10); // 13 rows scroll in 350 pt under the filter line
    // Seven more rows do not change the height, as 13 × 28 = 364 already passes the 350 limit.
    EXPECT_EQ(popupListSize(PopupListModel(numbered(20), Font::system(13))).height, 350 + 33 + 10);
}

TEST_F(PopupListModelTest, HeadersCountTheirDrawnHeightInHitTests)
{
    std::vector<PopupRow> rows = {PopupRow::header("One"), PopupRow::item("a", {}), PopupRow::divider(),
                                  PopupRow::header("Two"), PopupRow::item("b", {})};
    rows.push_back(PopupRow::item("off", {}));
    rows.back().enabled = false;
    PopupListModel m(rows, Font::system(13));
    EXPECT_EQ(PopupListModel::height(rows), 26 + 28 + 9 + 26 + 28 + 28);
    // From the top: header 0 to 26, a to 54, divider to 63, header to 89, b to 117, the disabled
    // row to 145. A row owns its top edge but not its bottom one, so y 26 is a and y 54 is the
    // divider. Headers, dividers, disabled rows and points past the end give no id.
    struct Case {
        double y;
        std::optional<int> id;
    } cases[] = {{0, {}}, {25.9, {}}, {26, 1}, {53.9, 1}, {54, {}}, {63, {}}, {88.9, {}}, {89, 4}, {116.9, 4},
                 {117, {}}, {500, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(m.row(c.y), c.id) << "y " << c.y;
}

TEST_F(PopupListModelTest, ArrowsStopAtTheEndsAndSkipWhatCannotBeChosen)
{
    std::vector<PopupRow> rows = {PopupRow::header("H"), PopupRow::item("a", {}), PopupRow::item("b", {}),
                                  PopupRow::item("c", {})};
    rows[3].enabled = false;
    PopupListModel up(rows, Font::system(13));
    EXPECT_EQ(up.highlighted(), std::nullopt);
    EXPECT_TRUE(up.handle(key(keys::Up)));
    // With nothing highlighted Up starts from the end. The last row, c, is disabled, so it lands
    // on b.
    EXPECT_EQ(up.highlighted(), 2);
    PopupListModel down(rows, Font::system(13));
    down.handle(key(keys::Down));
    EXPECT_EQ(down.highlighted(), 1);
    down.handle(key(keys::Up));
    EXPECT_EQ(down.highlighted(), 1);
    down.handle(key(keys::Down));
    down.handle(key(keys::Down));
    EXPECT_EQ(down.highlighted(), 2);
    // Counts the four arrow presses, including the Up at the first item and the last Down, which
    // left the highlight where it was.
    EXPECT_EQ(down.keyboardMove(), 4);
    // A checked enabled item is the first highlight.
    rows[2].checked = true;
    EXPECT_EQ(PopupListModel(rows, Font::system(13)).highlighted(), 2);
}

TEST_F(PopupListModelTest, TypeAheadRestartsAfterAPause)
{
    PopupListModel m(items({"Alpha", "Banana", "Bacon"}), Font::system(13));
    EXPECT_TRUE(m.handle(typed("b")));
    EXPECT_EQ(m.highlighted(), 1);
    loop.advance(std::chrono::milliseconds(500));
    // Half a second is within the pause, so the text is now "ba", which Banana still matches.
    m.handle(typed("a"));
    EXPECT_EQ(m.highlighted(), 1);
    loop.advance(std::chrono::milliseconds(800));
    // This comes 1300 ms after the first key but 800 ms after the last one, and still extends the
    // text to "bac". The pause is therefore measured from the latest key.
    m.handle(typed("c"));
    EXPECT_EQ(m.highlighted(), 2);
    loop.advance(std::chrono::milliseconds(901));
    // Type-ahead matches the start of a title, so the c inside Bacon does not count. The key is
    // still taken.
    EXPECT_TRUE(m.handle(typed("c"))); // "c" alone matches nothing: the highlight stays
    EXPECT_EQ(m.highlighted(), 2);
    // Space in a short list runs the highlighted item, closing first.
    std::vector<std::string> order;
    std::vector<PopupRow> rows = items({"Alpha"});
    rows[0].action = [&] { order.push_back("action"); };
    PopupListModel run(rows, Font::system(13));
    // Replaces the hook the model calls to close the list, so the test can record when it runs
    // against the row's action.
    run.close = [&] { order.push_back("close"); };
    // Space needs a highlighted row to run, and a list with no checked item starts without one.
    run.handle(key(keys::Down));
    EXPECT_TRUE(run.handle(key(keys::Space, " ")));
    EXPECT_EQ(order, (std::vector<std::string>{"close", "action"}));
}

TEST_F(PopupListModelTest, FilteringIgnoresCaseAndDiacritics)
{
    std::vector<PopupRow> rows = numbered(12);
    rows.push_back(PopupRow::item("Café Müller", {}));
    rows.push_back(PopupRow::item("Resume", {}));
    rows.insert(rows.begin(), PopupRow::header("All"));
    PopupListModel m(rows, Font::system(13));
    ASSERT_TRUE(m.filterable());
    EXPECT_TRUE(m.handle(typed("é")));
    ASSERT_EQ(m.visible().size(), 14u); // the header goes; every "Item …" has an e, so do both titles
    m.handle(key(keys::Backspace));
    m.handle(typed("M"));
    m.handle(typed("U"));
    // "MU" has to appear as a run: Resume holds "um" and Item has no u, which leaves the title
    // with ü.
    ASSERT_EQ(m.visible().size(), 1u);
    EXPECT_EQ(m.visible()[0].title, "Café Müller");
    EXPECT_EQ(m.highlighted(), m.visible()[0].id);
    m.handle(typed("x"));
    EXPECT_TRUE(m.visible().empty());
    // No match leaves no highlight, so there is no row for Return to run. Deleting the x below
    // brings back the match and its highlight.
    EXPECT_EQ(m.highlighted(), std::nullopt);
    m.handle(key(keys::Backspace));
    EXPECT_EQ(m.highlighted(), m.visible()[0].id);
    // In a filterable list Space is text for the query and does not run the highlighted row as it
    // does in a short list.
    EXPECT_TRUE(m.handle(key(keys::Space, " ")));
    EXPECT_EQ(m.query(), "MU ");
}

// Times are formatted with a narrow no-break space before "PM"; a typed space finds it.
TEST_F(PopupListModelTest, ATypedSpaceMatchesSpacesOfAnyKind)
{
    std::vector<PopupRow> rows = numbered(12);
    for (const char* t : {"2:00\u202FPM", "2:00\u00A0AM", "12:00 PM"})
        rows.push_back(PopupRow::item(t, {}));
    PopupListModel m(rows, Font::system(13));
    ASSERT_TRUE(m.filterable());
    // Spells "2:00 P". The P drops the AM title, and 12:00 PM stays because the query may match
    // anywhere in a title.
    for (const char* c : {"2", ":", "0", "0", " ", "P"})
        m.handle(key(c[0] == ' ' ? keys::Space : 0, c));
    ASSERT_EQ(m.visible().size(), 2u);
    EXPECT_EQ(m.visible()[0].title, "2:00\u202FPM");
    EXPECT_EQ(m.visible()[1].title, "12:00 PM");
}

TEST_F(PopupListModelTest, KeysItDoesNotTake)
{
    PopupListModel m(items({"Alpha"}), Font::system(13));
    // False tells the caller that the key was not used. The same letter without Control or Super
    // would be taken as type-ahead.
    EXPECT_FALSE(m.handle(key(0, "a", keys::Control)));
    EXPECT_FALSE(m.handle(key(0, "a", keys::Super)));
    EXPECT_FALSE(m.handle(key(0, "+")));
    EXPECT_FALSE(m.handle(key(0, "$")));
    EXPECT_FALSE(m.handle(key(keys::Left)));
    EXPECT_TRUE(isTypeable("ä, ß. 3"));
}


// Text layers drawn narrower than their text needs.
void clippedTexts(const Layer& layer, std::vector<std::string>& out)
{
    // Half a point of shortfall is let through, so rounding in the layout does not count as a cut
    // title.
    if (auto* t = dynamic_cast<const TextLayer*>(&layer); t && !t->text().empty())
        if (t->bounds().width + 0.5 < t->preferredSize().width)
            out.push_back(t->text());
    for (const LayerRef& s : layer.sublayers())
        clippedTexts(*s, out);
}


// The list is as wide as its rows need: no title ends in "…" for want of a few points.
TEST(PopupListWidth, EveryRowsTitleFitsTheListsWidth)
{
    // Fonts can differ between themes, and the model estimates its width in the theme's own list
    // font, so one theme would not speak for the others.
    for (const char* themeID : {"midnight", "paper", "terminal"}) {
        OverlayTheme theme = testing::preset(themeID);
        std::vector<PopupRow> rows;
        auto add = [&](const char* title, std::optional<std::string> icon, bool checked, bool destructive) {
            PopupRow r = PopupRow::item(title, [] {});
            r.icon = std::move(icon);
            r.checked = checked;
            r.destructive = destructive;
            rows.push_back(r);
        };
        // One row with a check and an icon widens the whole list, so the rows without them are
        // tested in the same wider layout.
        add("Theme's sound", "paintpalette", true, false);
        add("Glass", "speaker.wave.2", false, false);
        add("Remove account…", std::nullopt, false, true);
        add("Turn editing off", "pencil", false, false);
        auto model = std::make_shared<PopupListModel>(rows, popupListFont(theme));
        Size size = popupListSize(*model);
        // The host gets exactly the size the model works out, so a width estimated too small shows
        // up as a clipped text.
        ViewHost host([model, theme] { return PopupListView(model, theme); }, size);
        host.update();
        std::vector<std::string> clipped;
        clippedTexts(*host.layer(), clipped);
        // `front()` may not be called on an empty vector, and the message names the first cut
        // title just when there is one.
        EXPECT_TRUE(clipped.empty()) << themeID << ": " << (clipped.empty() ? "" : clipped.front()) << " is cut";
    }
}

} // namespace
} // namespace ovra
