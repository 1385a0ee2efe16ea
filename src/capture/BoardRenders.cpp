/*
 * Draws the board widget into PNG files and prints ok or FAIL lines for what can be checked by
 * comparing pictures or saved text. renderBoard fills the shared BoardStore with sample data,
 * renders a gallery per theme, hands over to renderBoardSheets and ends with an alignment
 * comparison. A sheet is chosen through BoardSnapshotHook before its window is made; the run loop
 * then turns between frames so the view can animate and settle. Some checks change the shared
 * store, so it is filled anew before each sheet and before the alignment pictures.
 */
#include "capture/Snapshots.h"

#include "backgrounds/ThemeBackgroundView.h"
#include "board-views/BoardSnapshotHook.h"
#include "board/BoardStore.h"
#include "capture/SnapshotCapture.h"
#include "platform/Files.h"
#include "sample-data/SampleData.h"
#include "themes/OverlayTheme.h"
#include "ui/Image.h"
#include "ui/views/Leaves.h"
#include "ui/views/Shapes.h"
#include "ui/views/Stacks.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"
#include "widgets/WidgetView.h"

#include <cstdio>

namespace ovra {

namespace {

using SnapshotCapture::renderInWindow;

const char* const galleryThemes[] = {"midnight", "aurora", "paper"};
constexpr Size galleryWindow{1460, 1790};
struct SheetTheme {
    const char* id;
    WidgetCard card;
};
const SheetTheme sheetThemes[] = {{"midnight", WidgetCard::Glass}, {"paper", WidgetCard::Solid}};
// kind becomes part of the file names and steers the run: "note" is the sheet that gets typed
// into, and "list" gets no opening frames. note is the value handed to the hook.
struct Sheet {
    const char* kind;
    const char* note;
};
const Sheet sheets[] = {{"note", "note-0001"}, {"list", "note-0000"}, {"rich", "note-00010"}, {"new", "composer"}};
constexpr Size sheetWindow{980, 680};
const char* const alignments[] = {"leading", "center", "trailing"};
constexpr int openingFrames = 6;
constexpr double openingStep = 0.06;
constexpr int sampleTasks = 14, sampleNotes = 12;

// The two strings belong together. The line break after a list item starts the next item, so
// "second item" gains a dash; a break on an empty item ends the list, so the blank line vanishes;
// typed stars are saved escaped.
const char* const typedText = "\nTyped here\n- a list\nsecond item\n\nand **not bold**, then more lines\none\ntwo";
const char* const savedEnding = "\nTyped here\n- a list\n- second item\nand \\*\\*not bold\\*\\*, then more lines\none\ntwo";

// Parts of the frame height that must stay the same while typing. In a frame 680 pixels high they
// are rows 0 to 203 and 584 to 679.
constexpr double aboveFrom = 0, aboveTo = 0.3;
constexpr double belowFrom = 0.86, belowTo = 1.0;

void resetBoard()
{
    BoardStore::shared().replaceForToolRun(SampleData::board(sampleTasks, sampleNotes));
}

View boardWidget(const OverlayTheme& theme, const std::string& look, std::optional<double> w, std::optional<double> h,
                 WidgetCard card, const std::string& align = "leading")
{
    WidgetSpot spot;
    spot.kind = WidgetKind::Board;
    spot.w = w;
    spot.h = h;
    spot.align = align;
    WidgetOptions options;
    options.style = look;
    spot.options = options;
    WidgetStyle style;
    style.card = card;
    return WidgetView(spot, theme, style, true).body().fixedSize();
}

View gallery(const OverlayTheme& theme)
{
    auto glass = WidgetCard::Glass, solid = WidgetCard::Solid;
    View column = VStack(Spacing(30), HAlign::Leading, {
        HStack(Spacing(30), VAlign::Top, {
            boardWidget(theme, "full", std::nullopt, std::nullopt, glass),
            boardWidget(theme, "tasks", 260, 240, glass),
            boardWidget(theme, "notes", 300, 240, solid),
        }),
        boardWidget(theme, "full", 1400, 675, glass),
        HStack(Spacing(30), VAlign::Top, {
            boardWidget(theme, "full", 560, 300, glass),
            boardWidget(theme, "notes", 760, 420, solid),
        }),
    }).padding(30);
    return ZStack({ThemeBackgroundView(theme, false, false), column}, Alignment::topLeading());
}

void checkLine(bool ok, const std::string& name)
{
    std::printf("%s%s\n", ok ? "ok   " : "FAIL ", name.c_str());
    // Flushed at once, so the results so far are out even if a later render ends the process.
    std::fflush(stdout);
}

// Line breaks shown as "⏎", so the saved text fits one detail line.
std::string onOneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\u23CE";
        else
            out += c;
    }
    return out;
}

// The size test comes first because a longer ending would make the unsigned subtraction wrap.
bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

void saveFrame(const std::optional<Image>& frame, const std::string& folder, const std::string& name)
{
    if (!frame) {
        SnapshotCapture::save(folder, name, std::nullopt, "the window showed no frame");
        return;
    }
    SnapshotCapture::save(folder, name, SnapshotCapture::png(*frame), "its picture couldn't be encoded");
}

// Needs the "note" sheet open and settled, with a as its picture from before the typing. It types
// and compares the new frame with a above and below the sheet; then it changes the store behind
// the sheet and expects the next frame to match the typed one exactly.
void typeAndCheck(SnapshotCapture::CaptureWindow& window, const std::optional<Image>& a, const std::string& folder,
                  const std::string& kind, const std::string& t)
{
    BoardSnapshotHook::typing()(typedText);
    SnapshotCapture::runLoopFor(0.8);
    std::optional<Image> b = window.frame();
    saveFrame(b, folder, "board-sheet-" + kind + "-3-typed-" + t + ".png");

    // No typed text becomes an empty string, which lacks the ending and so fails the check.
    std::string saved = BoardSnapshotHook::typed().value_or("");
    checkLine(endsWith(saved, savedEnding), "board: typing makes lists and saves stars as stars (" + t + ")");
    std::printf("     saved as: %s\n", onOneLine(saved).c_str());
    checkLine(Snapshots::sameRows(a, b, aboveFrom, aboveTo) && Snapshots::sameRows(a, b, belowFrom, belowTo),
              "board: typing moves nothing above or beyond the sheet (" + t + ")");

    BoardStore& store = BoardStore::shared();
    // Changes that could shift the cards behind the sheet: a taller note-0001, which is the note
    // being edited, a longer title and a pin for note-0007, and a new note.
    store.updateNote("note-0001", [](BoardStore::Note& n) { n.body += "\nA few more lines\nthat make its card\nmuch taller than it was"; });
    store.updateNote("note-0007", [](BoardStore::Note& n) {
        n.title = "Edited elsewhere, now far longer than before";
        n.pinned = true;
    });
    store.addNote(BoardStore::NewNote{.title = "Arrived by sync", .body = "While you were typing"});
    SnapshotCapture::runLoopFor(1);
    std::optional<Image> c = window.frame();

    std::optional<std::string> pngB = b ? SnapshotCapture::png(*b) : std::nullopt;
    std::optional<std::string> pngC = c ? SnapshotCapture::png(*c) : std::nullopt;
    // Both pictures must exist, so two missing frames don't pass as equal.
    bool same = pngB && pngC && *pngB == *pngC;
    checkLine(same, "board: nothing moves under an open sheet (" + t + ")");
    if (!same && (pngB || pngC))
        SnapshotCapture::save(folder, "board-sheet-" + kind + "-4-moved-" + t + ".png", pngC, "no picture came out");
}

// A file of the folder as it is now; nothing when it can't be read.
std::optional<std::string> readBack(const std::string& path)
{
    constexpr std::size_t limit = 64u << 20;
    try {
        return files::readRegular(path, limit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Compares the rows from from * height up to, but not including, to * height, both rounded down.
// from and to must lie between 0 and 1, or the range leaves the pixel data. Missing or null images
// and differing sizes count as different; a band without a row counts as the same.
bool Snapshots::sameRows(const std::optional<Image>& a, const std::optional<Image>& b, double from, double to)
{
    if (!a || !b || a->isNull() || b->isNull())
        return false;
    if (a->pixelWidth() != b->pixelWidth() || a->pixelHeight() != b->pixelHeight())
        return false;
    std::vector<std::uint8_t> pa = a->premultipliedRGBA(), pb = b->premultipliedRGBA();
    // Four bytes a pixel and no padding between rows: 980 pixels make 3920 bytes, so row 584
    // starts at byte 2289280.
    std::size_t rowBytes = std::size_t(a->pixelWidth()) * 4;
    int h = a->pixelHeight();
    std::size_t top = std::size_t(from * h), bottom = std::size_t(to * h);
    if (bottom <= top)
        return true;
    return std::equal(pa.begin() + std::ptrdiff_t(top * rowBytes), pa.begin() + std::ptrdiff_t(bottom * rowBytes),
                      pb.begin() + std::ptrdiff_t(top * rowBytes));
}

void Snapshots::renderBoardSheets(const std::string& folder, const std::function<View(View widget)>& around)
{
    for (const SheetTheme& sheetTheme : sheetThemes) {
        OverlayTheme theme = OverlayTheme::named(sheetTheme.id);
        std::string t = sheetTheme.id;
        for (const Sheet& sheet : sheets) {
            std::string kind = sheet.kind;
            // The "note" sheet edits, pins and adds notes, so without this the sheets after it
            // would show a changed board.
            resetBoard();
            BoardSnapshotHook::open() = sheet.note;
            View widget = boardWidget(theme, "full", 900, 600, sheetTheme.card);
            if (around)
                widget = around(std::move(widget));
            View view = ZStack({ThemeBackgroundView(theme, false, false), widget});
            SnapshotCapture::CaptureWindow window(view, sheetWindow);
            // Opening frames are saved for note, rich and new in midnight, 18 pictures in all. The
            // loop below turns for the others too, so they get the same time to open.
            bool framesWanted = kind != "list" && t == "midnight";
            for (int i = 1; i <= openingFrames; ++i) {
                SnapshotCapture::runLoopFor(openingStep);
                if (framesWanted)
                    saveFrame(window.frame(), folder,
                              "board-sheet-" + kind + "-1-opening" + std::to_string(i) + "-" + t + ".png");
            }
            SnapshotCapture::runLoopFor(1);
            std::optional<Image> a = window.frame();
            saveFrame(a, folder, "board-sheet-" + kind + "-2-open-" + t + ".png");
            if (kind == "note")
                typeAndCheck(window, a, folder, kind, t);
            // Takes the board out of the window and turns the loop briefly, so its views can go
            // while the window still exists.
            window.host().setRoot([] { return EmptyView(); });
            SnapshotCapture::runLoopFor(0.05);
        }
    }
    // Otherwise the alignment renders in renderBoard would still have a sheet requested.
    BoardSnapshotHook::open() = std::nullopt;
}

void Snapshots::renderBoard(const std::string& folder)
{
    resetBoard();
    for (const char* id : galleryThemes)
        renderInWindow(gallery(OverlayTheme::named(id)), galleryWindow, folder, std::string("board-") + id + ".png");
    renderBoardSheets(folder);

    resetBoard();
    OverlayTheme midnight = OverlayTheme::named("midnight");
    std::vector<std::optional<std::string>> aligned;
    for (const char* a : alignments) {
        std::string name = std::string("board-align-") + a + ".png";
        View view = ZStack({Rectangle(Color::black()), boardWidget(midnight, "full", 900, 600, WidgetCard::Solid, a)});
        // These files only serve the check below: no "Wrote" line.
        std::optional<Image> frame = SnapshotCapture::windowFrame(view, sheetWindow);
        std::optional<std::string> bytes = frame ? SnapshotCapture::png(*frame) : std::nullopt;
        SnapshotCapture::saveQuietly(folder, name, bytes);
        aligned.push_back(readBack(SnapshotCapture::fileIn(folder, name)));
    }
    // The first file has to be there, as three missing ones would compare equal to one another.
    bool same = aligned[0] && aligned[1] == aligned[0] && aligned[2] == aligned[0];
    checkLine(same, "board: notes read from the left whatever the widget's alignment");
}

} // namespace ovra
