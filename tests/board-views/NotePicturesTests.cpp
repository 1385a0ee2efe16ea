// Off-screen pictures of the note views in a light, a dark and a named-face theme, left in the
// temporary folder "ovra-board-views-pictures" for a look.

#include "BoardViewsTesting.h"

#include "board-views/BoardContext.h"
#include "board-views/BoardWidgetView.h"
#include "board-views/NoteCard.h"
#include "board-views/NotesArea.h"
#include "platform/Settings.h"
#include "ui/TextLayer.h"
#include "ui/views/KeyPress.h"
#include "ui/views/View.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace ovra::testing {
namespace {

using Item = BoardStore::ChecklistItem;

// Each test draws its pictures once per id, and the id ends the file name. "paper" is the one that
// backdrop() singles out.
const char* const themes[] = {"daylight", "midnight", "paper"};

// The texts drawn in the layer tree.
void textsIn(const Layer& layer, std::vector<std::string>& out)
{
    // Depth first, a layer before its sublayers; appends to out without emptying it.
    if (auto* t = dynamic_cast<const TextLayer*>(&layer))
        out.push_back(t->text());
    for (const LayerRef& s : layer.sublayers())
        textsIn(*s, out);
}

class NotePictures : public BoardViewTest {
protected:
    // The sort order lives in the standard settings, which outlast the fixture, so it is fixed for
    // the test and removed afterwards, lest it leak into the next one.
    NotePictures() { Settings::standard().set(noteSortKey, std::string("recent")); }
    ~NotePictures() override { Settings::standard().remove(noteSortKey); }

    // Picks what lies behind the notes. Apart from "paper", the theme's text decides: dark text,
    // with a luminance below 0.5, gets a near-white 0.95, light text a near-black 0.09. The hex
    // colour falls back to 0.95 if it does not parse.
    Color backdrop(const std::string& themeId)
    {
        OverlayTheme t = theme(themeId);
        if (themeId == "paper")
            return Color::fromHex("#F5F0E3").value_or(Color::white(0.95));
        return luminance(t.text) < 0.5 ? Color::white(0.95) : Color::white(0.09);
    }
    std::string write(ViewHost& host, const std::string& name, const std::string& themeId)
    {
        settle(host);
        std::string path = pictureDir() + "/" + name + "-" + themeId + ".png";
        EXPECT_TRUE(host.writePng(path, 2)) << path;
        // A size floor, not a comparison with a stored image: a picture of 2000 bytes or fewer
        // fails.
        EXPECT_GT(std::filesystem::file_size(path), 2000u) << path;
        return path;
    }
    std::unique_ptr<ViewHost> area(const std::string& themeId, BoardFilter filter = {}, Size size = {460, 760})
    {
        OverlayTheme t = theme(themeId);
        Color back = backdrop(themeId);
        auto host = std::make_unique<ViewHost>(
            [this, t, back, filter] {
                return Component("Pictured", [this, t, back, filter](Scope& s) {
                    // Observing the store rebuilds the component on a change, and the list of
                    // shown notes is gathered anew on each build.
                    s.observe(observing(*store));
                    BoardContext ctx{.theme = t, .lookKey = BoardWidgetView::lookKey(t), .live = true,
                                     .tags = store->tags(), .manageLabels = {}, .store = store.get()};
                    std::vector<BoardStore::Note> shown;
                    for (const auto& n : store->notes())
                        if (filter.matches(n))
                            shown.push_back(n);
                    return ZStack({ColorView(back), NotesArea(ctx, shown, "Notes", filter).body().foreground(t.text).padding(16)},
                                  Alignment::topLeading());
                });
            },
            size);
        settle(*host);
        return host;
    }
    void clear()
    {
        for (const auto& n : store->notes())
            store->deleteNote(n.id);
    }
    // Eight notes that between them cover a checklist with ticked items, styled text, a missing
    // title, a missing body, pins, labels and several colours. Starts from clear() because the
    // themes of a test share one store.
    void sample()
    {
        clear();
        // clear() deletes notes only, so from the second theme on both tags have been added
        // before; the labels below need addTag() to give a value then too.
        auto home = store->addTag("home");
        auto work = store->addTag("work");
        auto add = [&](BoardStore::NewNote n) {
            store->addNote(std::move(n));
            // One second apart, so that sorting by "recent" has no ties.
            loop.advance(std::chrono::seconds(1));
        };
        add({.title = "Groceries",
             .items = std::vector<Item>{Item("Oat milk"), Item("Eggs", true), Item("Sourdough"), Item("Basil"),
                                        Item("Lemons", true)},
             .color = "sage",
             .labels = {home->id}});
        add({.title = "Trip to Lisbon",
             .body = "# Plan\n- Book the **flights**\n- Find a flat near *Alfama*\n1. Tram 28\n2. [Time Out market](https://x.org/m)",
             .color = "sky",
             .pinned = true});
        add({.title = "", .body = "Call the *landlord* about the ~~boiler~~ heater", .color = "sand"});
        add({.title = "Quarterly review", .body = "## Agenda\nNumbers first, then the hiring plan.", .pinned = true,
             .labels = {work->id, home->id}});
        add({.title = "Ideas", .body = "A shelf for the hallway", .color = "lilac"});
        add({.title = "Passwords to rotate", .color = "coral"});
        add({.title = "Books", .items = std::vector<Item>{Item("Piranesi"), Item("The Dispossessed")}, .color = "rose"});
        add({.title = "Graphite note", .body = "Quiet colours work too.", .color = "graphite"});
    }
};

// The plain picture comes first, before the pointer has moved, as a hover changes a card. Moving
// on to the composer then takes the pointer off "Groceries".
TEST_F(NotePictures, SectionsCardsAndTheComposer)
{
    for (const char* id : themes) {
        sample();
        auto host = area(id);
        write(*host, "notes-sections", id);
        // A lit card: the pointer over "Groceries" shows its tool bar and shadow.
        move(*host, at(*host, "Groceries"));
        write(*host, "notes-lit", id);
        move(*host, at(*host, "Take a note…"));
        write(*host, "notes-composer-hover", id);
    }
}

TEST_F(NotePictures, EmptyArchivedAndSixtyOne)
{
    for (const char* id : themes) {
        clear();
        auto empty = area(id, {}, {460, 320});
        write(*empty, "notes-empty", id);
        auto archived = area(id, {.archived = true}, {460, 320});
        write(*archived, "notes-archived", id);
        // Of the 61 notes every third has a body (21 in all), those titled 1, 21, 41 and 61 are
        // pinned, and the colours go round the whole list.
        for (int i = 0; i < 61; ++i)
            store->addNote({.title = "Note " + std::to_string(i + 1), .body = i % 3 ? "" : "A line of text",
                            .color = BoardStore::colors()[std::size_t(i) % BoardStore::colors().size()],
                            .pinned = i % 20 == 0});
        auto many = area(id, {}, {900, 2400});
        write(*many, "notes-61", id);
    }
}

TEST_F(NotePictures, TheSheetTextChecklistAndLinkRow)
{
    for (const char* id : themes) {
        sample();
        auto host = area(id);
        click(*host, at(*host, "Trip to Lisbon"));
        // 0.08 s catches the sheet on its way open; the waits of 1 s let a movement end before the
        // next picture or click.
        wait(*host, 0.08);
        write(*host, "sheet-half-open", id);
        wait(*host, 1.0);
        write(*host, "sheet-text", id);
        // The text styles' buttons are their letters, not four alike glyphs.
        std::vector<std::string> texts;
        textsIn(*host->layer(), texts);
        for (const char* letter : {"B", "I", "U", "S"})
            EXPECT_NE(std::find(texts.begin(), texts.end(), letter), texts.end()) << letter << " on the format bar";
        key(*host, 'K', "k", keys::Control);
        write(*host, "sheet-link-row", id);
        key(*host, keys::Escape);
        wait(*host, 1.0);
        click(*host, at(*host, "Groceries"));
        wait(*host, 1.0);
        write(*host, "sheet-checklist", id);
        key(*host, keys::Escape);
        wait(*host, 1.0);
        click(*host, at(*host, "Take a note…"));
        wait(*host, 1.0);
        write(*host, "sheet-new", id);
        key(*host, keys::Escape);
        wait(*host, 1.0);
    }
}

TEST_F(NotePictures, TheWholeWidget)
{
    for (const char* id : themes) {
        sample();
        OverlayTheme t = theme(id);
        Color back = backdrop(id);
        // The host is 32 larger each way than the widget's 1000 by 600, for the padding of 16 on
        // both sides. The builder captures by reference, which holds because t and back are
        // declared before the host and so outlive it.
        ViewHost host([&] { return ZStack({ColorView(back), BoardWidgetView(t, "full", std::nullopt, true, Size{1000, 600}, *store).body().padding(16)}, Alignment::topLeading()); },
                      {1032, 632});
        write(host, "widget-full-notes", id);
    }
}

} // namespace
} // namespace ovra::testing
