/*
 * Checks the note editor at two levels: on the view and its document, and through a host that
 * delivers clicks and keys. The direct tests load a body, select, type or press keys, and compare
 * the markdown read back, so one string shows text, styles, links and line kinds. The hosted tests
 * add what an owner sees: reported bodies, bodies handed back, layout and pictures, often by
 * comparing an edited editor with one freshly built from the reported body. Some tables run on one
 * live editor, each entry starting from what the last one left, so their order matters.
 */
#include "BoardViewsTesting.h"

#include "board-views/RichTextView.h"
#include "board/BoardText.h"
#include "ui/views/KeyPress.h"
#include "ui/views/View.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <functional>
#include <map>

namespace ovra::testing {
namespace {

using Kind = NoteMarkdown::Kind;
using Style = NoteMarkdown::Style;

constexpr int keyB = 'B', keyI = 'I', keyK = 'K', keyX = 'X', keyZ = 'Z';

// googletest builds a new fixture for each test, so the view, the recorded body and the counters
// start fresh. The callbacks only record, which lets a test check both what was reported and how
// often.
class NoteText : public ::testing::Test {
protected:
    NoteText() : view(RichLook::of(theme("daylight")))
    {
        view.onChange = [this](const std::string& md) {
            reported = md;
            ++changes;
        };
        view.onOpenLink = [this](const std::string& url) { opened.push_back(url); };
        view.onLinkRequest = [this] { ++linkRequests; };
    }
    // The view gets the key first, and only a key it refuses falls through to the plain document
    // operation below. A refused key other than Return, Backspace or Ctrl+Z does nothing here.
    void press(int key, unsigned modifiers = 0, std::string text = {})
    {
        if (!view.key({key, text, modifiers})) {
            // What the editor itself does with the key.
            RichTextDocument& d = view.document();
            if (key == keys::Return)
                d.insertParagraph();
            else if (key == keys::Backspace)
                d.deletePrevious();
            else if (key == keyZ && (modifiers & keys::Control))
                (modifiers & keys::Shift) ? d.redo() : d.undo();
        }
    }
    // Offsets count characters of the shown text, with one for each line break; line markers and
    // style marks count nothing. In "# Headline" offset 4 lies between "Head" and "line".
    void select(int from, int to) { view.document().setSelection(from, to); }
    std::string md() const { return view.markdown(); }

    NoteTextView view;
    std::string reported;
    int changes = 0;
    int linkRequests = 0;
    std::vector<std::string> opened;
};

TEST_F(NoteText, LoadingAndReadingBackKeepTheBody)
{
    for (std::string body : {"", "plain", "# Head\n- one\n- two\n\n1. a\n2. b", "**bold** and *it* [x](https://x.org)", "- "}) {
        view.load(body);
        EXPECT_EQ(md(), NoteMarkdown::serialize(NoteMarkdown::parse(body))) << body;
    }
    // A line break at the end makes a second, empty paragraph. The counter checked below covers
    // the whole test, so it speaks for all six loads.
    view.load("a\n");
    EXPECT_EQ(view.blocks().size(), 2u);
    EXPECT_EQ(changes, 0) << "loading reports nothing";
}

TEST_F(NoteText, LineShortcutsWhileTyping)
{
    struct Case {
        std::string typed;
        std::string body;
    };
    // A marker is read only at the start of a line, and "* " is written back as "- ". Only "1. "
    // starts a numbered list here; "2. milk" stays text, and its dot is escaped so that a reload
    // doesn't read it as a list item.
    const Case cases[] = {
        {"- milk", "- milk"},    {"* milk", "- milk"},       {"1. milk", "1. milk"}, {"# Plan", "# Plan"},
        {"## Plan", "## Plan"},  {"2. milk", "2\\. milk"},
        {"a- milk", "a- milk"},
    };
    for (const Case& c : cases) {
        view.load("");
        view.type(c.typed);
        EXPECT_EQ(md(), c.body) << c.typed;
    }
    // Not on a heading line.
    view.load("# Head");
    view.document().setSelection(0, 0);
    view.type("- ");
    EXPECT_EQ(view.currentKind(), Kind::H1);
}

TEST_F(NoteText, ReturnContinuesAndEndsListsAndSplitsHeadings)
{
    view.load("");
    // "- " makes a bullet, the first break carries the kind on to "eggs", and the second opens an
    // empty bullet. The third falls on that empty item and ends the list instead of adding a line,
    // which leaves a text line for "## " to turn into a heading: three lines, not four.
    view.type("- milk\neggs\n\n## Plan");
    EXPECT_EQ(md(), "- milk\n- eggs\n## Plan");
    view.type("\n");
    EXPECT_EQ(view.currentKind(), Kind::Text) << "Return at the end of a heading starts a text line";

    view.load("1. one");
    view.type("\ntwo\nthree");
    EXPECT_EQ(md(), "1. one\n2. two\n3. three");

    // A list line of spaces is not empty.
    view.load("- ");
    view.type(" \n");
    EXPECT_EQ(view.blocks().size(), 2u);
    EXPECT_EQ(view.blocks()[1].kind, Kind::Bullet);

    // Return in the middle of a heading leaves both halves headings.
    view.load("# Headline");
    select(4, 4);
    press(keys::Return);
    EXPECT_EQ(md(), "# Head\n# line");
}

TEST_F(NoteText, BackspaceTurnsAListLineIntoTextThenJoinsKeepingTheUpperKind)
{
    view.load("# Title\n- item");
    // "Title" takes offsets 0 to 4 and its break 5, so the item starts at 6. The first Backspace
    // there takes only the bullet away; the second removes the break, and the joined line keeps
    // the heading.
    int start = view.document().paragraphAt(view.document().length()).start;
    select(start, start);
    press(keys::Backspace);
    EXPECT_EQ(md(), "# Title\nitem");
    press(keys::Backspace);
    EXPECT_EQ(md(), "# Titleitem");
    // Delete at the end of the upper line joins the same way.
    view.load("- first\n# second");
    select(5, 5);
    view.document().deleteNext();
    EXPECT_EQ(md(), "- firstsecond");
}

TEST_F(NoteText, StylesOnSelectionsAndWhileTyping)
{
    view.load("**bold** plain");
    // The range covers "bold pl", part bold and part not. A mixed range reads as not bold, so the
    // first Ctrl+B makes all of it bold; the second, on a range now wholly bold, takes the style
    // off, even from the word that was bold at first.
    select(0, 7);
    EXPECT_FALSE(view.currentStyle().has(Style::bold));
    press(keyB, keys::Control, "b");
    EXPECT_EQ(md(), "**bold pl**ain");
    EXPECT_TRUE(view.currentStyle().has(Style::bold));
    press(keyB, keys::Control, "b");
    EXPECT_EQ(md(), "bold plain");

    // Typing after "bold " stays bold.
    view.load("");
    // With nothing selected, the toggle is kept for what is typed next. It must outlast the space
    // that ends the first typing, or "more" would start a plain run.
    press(keyB, keys::Control, "b");
    view.type("bold ");
    view.type("more");
    EXPECT_EQ(md(), "**bold more**");
    press(keyX, keys::Control | keys::Shift, "X");
    view.type("x");
    auto runs = view.blocks()[0].runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].text, "x");
    EXPECT_EQ(runs[1].style.rawValue, Style::bold | Style::strikethrough);
    // Shift+B goes on.
    EXPECT_FALSE(view.key({keyB, "B", keys::Control | keys::Shift}));
    EXPECT_TRUE(view.key({keyK, "k", keys::Control}));
    EXPECT_EQ(linkRequests, 1);
}

TEST_F(NoteText, KindsToggleOverEveryTouchedLine)
{
    view.load("one\ntwo\nthree");
    // Offsets 1 to 9 start inside "one" and end inside "three", so lines touched only in part
    // change as a whole. Setting a kind that every touched line already has turns them back into
    // text.
    select(1, 9);
    view.setKind(Kind::Bullet);
    EXPECT_EQ(md(), "- one\n- two\n- three");
    view.setKind(Kind::Bullet);
    EXPECT_EQ(md(), "one\ntwo\nthree");
    // An empty note made a bullet reports "- ".
    view.load("");
    view.setKind(Kind::Bullet);
    EXPECT_EQ(reported, "- ");
    // Numbers restart after another kind.
    view.load("1. a\n2. b\nx\n1. c");
    EXPECT_EQ(RichLayoutManager::number(view.document().paragraphAt(2).start, view.document()), 2);
    int last = view.document().paragraphAt(view.document().length()).start;
    EXPECT_EQ(RichLayoutManager::number(last, view.document()), 1);
}

TEST_F(NoteText, TypingNextToALinkDoesNotExtendIt)
{
    view.load("[site](https://x.org)");
    view.type(" after");
    select(0, 0);
    view.type("before ");
    EXPECT_EQ(md(), "before [site](https://x.org) after");
    // Inside a link the typing goes into it.
    select(9, 9);
    view.type("X");
    EXPECT_EQ(md(), "before [siXte](https://x.org) after");
}

TEST_F(NoteText, LinksSetRemovedAndOnlyOpenableOnesKept)
{
    view.load("go here");
    // Offsets 3 to 7 are "here". Further down the caret sits at 7, the link's end, with nothing
    // selected, and removing the link there still clears it from the whole word.
    select(3, 7);
    view.setLink("https://x.org");
    EXPECT_EQ(md(), "go [here](https://x.org)");
    EXPECT_EQ(view.currentLink(), "https://x.org");
    select(7, 7);
    view.setLink(std::nullopt);
    EXPECT_EQ(md(), "go here");
    // At a bare caret the address goes in as a linked run.
    select(0, 0);
    view.setLink("mailto:a@b.org");
    EXPECT_EQ(view.blocks()[0].runs[0].link, "mailto:a@b.org");
    // Other schemes lose the link and keep the text; capitals keep it.
    view.load("[a](ftp://x.org) [b](HTTPS://X.ORG)");
    // With its link dropped, "a" is like the space after it and shares a run with it, so two runs
    // are left. The kept address stays in capitals as it was written.
    auto runs = view.blocks()[0].runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0].link);
    EXPECT_EQ(runs[1].link, "HTTPS://X.ORG");
}

TEST_F(NoteText, LinkClicksOpenOnlyWebAndMail)
{
    struct Case {
        std::string link;
        bool opens;
    };
    const Case cases[] = {{"https://x.org", true}, {"HTTP://x.org", true}, {"mailto:a@b.org", true},
                          {"file:///etc/passwd", false}, {"javascript:alert(1)", false}};
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_TRUE(view.clickedOnLink(c.link)) << "a click is always taken";
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.link;
    }
}

TEST_F(NoteText, ClearFormattingTurnsTheLineIntoPlainText)
{
    view.load("- **a** [b](https://x.org)");
    // Offset 3 is the end of "a b" with nothing selected, so a bare caret stands for its whole
    // line. In the second part only "a" is selected, yet the heading goes too, because a kind
    // belongs to the line.
    select(3, 3);
    view.clearFormatting();
    EXPECT_EQ(md(), "a b");
    view.load("# **a** b");
    select(0, 1);
    view.clearFormatting();
    EXPECT_EQ(md(), "a b");
}

TEST_F(NoteText, PasteTakesTheCaretLineKindAndReadsHtmlAndCrlf)
{
    struct Case {
        std::string start;
        RichPaste paste;
        std::string body;
    };
    // Carriage return with line feed counts as one break, the U+2028 line separator as another,
    // and the control character at the end is dropped. Pasted on a bullet line, all three lines
    // become bullets.
    RichPaste crlf;
    crlf.runs = {{richPlainText("one\r\ntwo\u2028three\x01"), 0, std::nullopt}};
    RichPaste html;
    // A font weight of 600 counts as bold. The underline inside the link and the image leave
    // nothing in the note text, and the ftp link keeps only its words.
    html.runs = richRunsFromHtml("<p><b>bold</b> <span style=\"font-weight:600\">semi</span> <i>it</i> "
                                 "<a href=\"https://x.org\"><u>link</u></a> <a href=\"ftp://y\">ftp</a> "
                                 "<s>gone</s><img src=\"file:///x.png\"></p>");
    // The editor's own format carries markdown. Its first line is a heading, but it lands on a
    // bullet line, so both lines take the bullet while the bold inside is kept.
    RichPaste own;
    own.own = "# **Big**\nplain";
    const Case cases[] = {
        {"- ", crlf, "- one\n- two\n- three"},
        {"", html, "**bold** **semi** *it* [link](https://x.org) ftp ~~gone~~"},
        {"- ", own, "- **Big**\n- plain"},
    };
    for (const Case& c : cases) {
        view.load(c.start);
        view.paste(c.paste);
        EXPECT_EQ(md(), c.body) << c.start;
    }
    // Too much HTML is not read at all.
    EXPECT_TRUE(richRunsFromHtml("<p>" + std::string((1 << 20) + 1, 'a') + "</p>").empty());
}

TEST_F(NoteText, AShortcutUndoesInOneStep)
{
    view.load("");
    view.type("- milk");
    EXPECT_EQ(md(), "- milk");
    // Four undos take back the letters one by one; the fifth takes back only the turn into a
    // bullet, so the hyphen and space stay as text. They are then written with a backslash, since
    // a bare "- " would reload as a bullet.
    for (int i = 0; i < 4; ++i)
        press(keyZ, keys::Control, "z"); // "k", "l", "i", "m"
    EXPECT_EQ(md(), "- ");
    press(keyZ, keys::Control, "z");
    EXPECT_EQ(md(), "\\- ") << "the shortcut comes undone as typed text";
    press(keyZ, keys::Control | keys::Shift, "Z");
    EXPECT_EQ(md(), "- ");
}

// What each character shows is what its reloaded (NFC) form shows: a cluster takes its first code
// point's style, white space at a stretch's end shows without it, a target shows in its written form.
TEST_F(NoteText, EachCharacterShowsWhatItsReloadedFormShows)
{
    const int B = Style::bold, U = Style::underline;
    // In the first case a bold "e" is followed by an unstyled combining accent; both make one
    // character, which must show bold as a whole. The second splits a Hangul syllable into its
    // conjoining letters and the fourth an emoji from its skin tone, for the same reason. The
    // third ends an underline on a space, and the last has a space in a link's address.
    const std::vector<std::vector<RichRun>> cases = {
        {{"e", B, std::nullopt}, {"\u0301 x", 0, std::nullopt}},
        {{"\u1100", B, std::nullopt}, {"\u1161\u11a8", 0, std::nullopt}, {" e\u0301", U, std::nullopt}},
        {{"a ", U, std::nullopt}, {"b", 0, std::nullopt}},
        {{"\U0001F44D", B, std::nullopt}, {"\U0001F3FD ok", 0, std::nullopt}},
        {{"see ", 0, std::nullopt}, {"site ", 0, "https://x.org/a b"}, {"and", B, "https://x.org/a b"}},
    };
    // Composes each run and joins neighbours with the same style and link, so that two lists
    // differ only where something looks different, not where runs happen to be cut. Composing run
    // by run is enough because a whole character shows in one style.
    auto nfc = [](std::vector<RichParagraph> paragraphs) {
        for (auto& p : paragraphs) {
            std::vector<RichRun> runs;
            for (auto r : p.runs) {
                r.text = text::nfc(r.text);
                if (!runs.empty() && runs.back().style == r.style && runs.back().link == r.link)
                    runs.back().text += r.text;
                else
                    runs.push_back(r);
            }
            p.runs = runs;
        }
        return paragraphs;
    };
    for (const auto& runs : cases) {
        view.load("");
        view.document().insertRuns(runs);
        NoteTextView reloaded(RichLook::of(theme("daylight")));
        reloaded.load(text::nfc(md()));
        EXPECT_EQ(nfc(view.document().shownParagraphs()), reloaded.document().shownParagraphs()) << md();
        // Unchanged by the reload.
        EXPECT_EQ(reloaded.document().shownParagraphs(), nfc(reloaded.document().paragraphs())) << md();
    }
}

TEST_F(NoteText, CopyWritesTheSelectionAsNoteText)
{
    view.load("# **Big** day\nmore");
    select(0, 5);
    RichTextHooks hooks = view.hooks();
    EXPECT_EQ(hooks.copyOwn(), "# **Big** d");
    richClipboardWrite(NoteTextView::clipboardType, *hooks.copyOwn(), "Big d");
    auto back = richClipboardRead(NoteTextView::clipboardType);
    ASSERT_TRUE(back && back->own);
    EXPECT_EQ(*back->own, "# **Big** d");
    // All of it, without a line after the last.
    select(0, view.document().length());
    EXPECT_EQ(hooks.copyOwn(), "# **Big** day\nmore");
}

// The start of the paragraph at an index.
int startOf(const RichTextDocument& d, int index)
{
    // A paragraph's end is the offset of its break, so the next one starts one further: with "one"
    // above "two", the first ends at 3 and the second starts at 4.
    int at = 0;
    for (int k = 0; k < index; ++k)
        at = d.paragraphAt(at).end() + 1;
    return at;
}

// Each stamp stands for one content: a paragraph showing a stamp seen before reads as it did then,
// and an edit gives new stamps only to the paragraphs it changed or made.
TEST_F(NoteText, ParagraphStampsChangeWithTheirParagraphsOnly)
{
    RichTextDocument& d = view.document();
    std::map<std::uint64_t, RichParagraph> seen;
    // Counts the stamps not met at any earlier step. emplace leaves an existing entry alone, so
    // the comparison below is with the content first seen under that stamp, and a stamp used again
    // for other content fails the check.
    auto fresh = [&] {
        int made = 0;
        std::vector<std::uint64_t> stamps = d.paragraphStamps();
        EXPECT_EQ(stamps.size(), d.paragraphs().size());
        for (std::size_t k = 0; k < stamps.size(); ++k) {
            auto [at, added] = seen.emplace(stamps[k], d.paragraph(int(k)));
            made += added;
            EXPECT_EQ(at->second, d.paragraph(int(k))) << "stamp " << stamps[k] << " at " << k;
        }
        return made;
    };
    struct Case {
        const char* what;
        std::function<void()> edit;
        int made;
    };
    // Erasing the typed letter brings back the old text but still makes a new stamp. So does
    // undoing the join, which makes two, and loading the same body again, which makes four.
    // Pasting two lines at the end makes two: the last paragraph, which gains "a", and a new one
    // holding "b".
    const Case cases[] = {
        {"loaded", [&] { view.load("one\n- **two** words\nthree\n1. four"); }, 4},
        {"typed into", [&] { select(startOf(d, 1) + 2, startOf(d, 1) + 2); view.type("x"); }, 1},
        {"erased in", [&] { press(keys::Backspace); }, 1},
        {"a style set", [&] { select(startOf(d, 2), startOf(d, 2) + 3); view.toggle(Style{Style::italic}); }, 1},
        {"a link set", [&] { view.setLink("https://x.org"); }, 1},
        {"a kind set", [&] { select(0, 0); view.setKind(Kind::H2); }, 1},
        {"split", [&] { select(startOf(d, 1) + 4, startOf(d, 1) + 4); press(keys::Return); }, 2},
        {"the list line made text", [&] { press(keys::Backspace); }, 1},
        {"joined", [&] { press(keys::Backspace); }, 1},
        {"undone", [&] { press(keyZ, keys::Control, "z"); }, 2},
        {"redone", [&] { press(keyZ, keys::Control | keys::Shift, "Z"); }, 1},
        {"two lines pasted", [&] { select(d.length(), d.length()); view.document().insertRuns({{"a\nb", 0, {}}}); }, 2},
        {"reloaded alike", [&] { view.load("one\n- **two** words\nthree\n1. four"); }, 4},
    };
    for (const Case& c : cases) {
        c.edit();
        EXPECT_EQ(fresh(), c.made) << c.what;
    }
}

// A keystroke writes again only the line it changed and keeps the others: what it reports, and its
// length against the limit, are what writing the whole text afresh gives.
TEST_F(NoteText, KeptLinesWriteWhatAFreshWritingDoes)
{
    RichTextDocument& d = view.document();
    auto caret = [&](int paragraph, int offset) {
        int at = startOf(d, paragraph) + offset;
        select(at, at);
    };
    struct Case {
        const char* what;
        std::function<void()> edit;
    };
    // Paragraph numbers count the lines as they stand at that entry. Adding an item after "two"
    // moves "three" from 3 to 4, so that line must be written again though its own text is the
    // same. Removing the first item, or turning a middle one into a bullet, changes the numbers
    // below in the same way.
    const Case cases[] = {
        {"loaded", [&] { view.load("# Plan\n- **book** the flights\n- find a flat near *the river*\n1. one\n2. two\n"
                                   "3. three\nA line of [words](https://x.org) to wrap\n## End"); }},
        {"typed into a line", [&] { caret(1, 4); view.type("ed"); }},
        {"erased in it", [&] { press(keys::Backspace); }},
        {"a numbered item added", [&] { caret(4, 3); press(keys::Return); view.type("two and a half"); }},
        {"a numbered item removed", [&] { select(startOf(d, 3), startOf(d, 4)); press(keys::Backspace); }},
        {"a numbered item made a bullet", [&] { caret(4, 0); view.setKind(Kind::Bullet); }},
        {"a line split", [&] { caret(6, 9); press(keys::Return); }},
        {"the halves joined", [&] { caret(7, 0); press(keys::Backspace); }},
        {"a line made a heading", [&] { caret(6, 0); view.setKind(Kind::H1); }},
        {"a heading made text", [&] { caret(0, 0); view.setKind(Kind::H1); }},
        {"a checklist line typed", [&] { select(d.length(), d.length()); view.type("\n- [ ] eggs\n[x] milk"); }},
        {"a word made bold", [&] { caret(2, 2); select(startOf(d, 2) + 2, startOf(d, 2) + 6); view.toggle(Style{Style::bold}); }},
        {"a link set", [&] { view.setLink("https://y.org/a b"); }},
        {"lines pasted", [&] { caret(1, 0); d.insertRuns({{"x\n1. y\nz", Style::italic, {}}}); }},
        {"undone twice and redone", [&] {
             press(keyZ, keys::Control, "z");
             press(keyZ, keys::Control, "z");
             press(keyZ, keys::Control | keys::Shift, "Z");
         }},
        {"formatting cleared", [&] { caret(2, 1); view.clearFormatting(); }},
        {"everything erased", [&] { select(0, d.length()); press(keys::Backspace); }},
        {"typed into the empty note", [&] { view.type("1. first\nsecond\n\nthird"); }},
        {"reloaded", [&] { view.load("- e\u0301\n1. \u0301a\nplain"); }},
        {"typed after a mark", [&] { caret(1, 1); view.type("b"); }},
    };
    for (const Case& c : cases) {
        int before = changes;
        c.edit();
        std::string written = md();
        EXPECT_EQ(written, NoteMarkdown::serialize(view.blocks())) << c.what;
        if (changes > before)
            EXPECT_EQ(reported, written) << c.what;
        // One more character fits exactly up to a limit of the text's length and one.
        std::size_t length = text::characters(written).size();
        view.limit = length;
        view.type("x");
        EXPECT_EQ(md(), written) << c.what << ": nothing more fits";
        // The caret goes to the end so that the x is added and replaces nothing selected. The undo
        // gives the next entry the text this one left, and a limit of 0 stands for no limit, so
        // its edits go through.
        view.limit = length + 1;
        select(d.length(), d.length());
        view.type("x");
        EXPECT_NE(md(), written) << c.what << ": one more character fits";
        press(keyZ, keys::Control, "z");
        EXPECT_EQ(md(), written) << c.what;
        view.limit = 0;
    }
}

// Typing through the host, as the keyboard does.
class RichHost : public BoardViewTest {
protected:
    // Where the editor lies in the host.
    Rect editorFrame(ViewHost& host)
    {
        // A missing editor is noted as a failure and an empty rectangle returned, because
        // googletest's fatal ASSERT macros can only be used in functions that return void.
        auto frame = host.frameOf("editor");
        EXPECT_TRUE(frame) << "no editor";
        return frame.value_or(Rect{});
    }
};

TEST_F(RichHost, TypingReportsMarkdownAndKeepsTheTextWhenItComesBack)
{
    auto controller = std::make_shared<RichTextController>();
    std::string body;
    std::function<void(std::string)> setBody;
    ViewHost host(
        [&] {
            return Component("Body", [&](Scope& s) {
                auto text = s.state(std::string());
                setBody = [text](std::string b) { text.set(std::move(b)); };
                body = *text;
                // Each change goes into the state and comes back as the body of the next build, so
                // the editor has to leave its text and typing style alone when that happens.
                return RichTextEditor(theme("daylight"), *text, controller, 72, 360,
                                      [text](const std::string& md) { text.set(md); }, {})
                    .frame(300, std::nullopt)
                    .padding(10);
            });
        },
        {320, 400});
    settle(host);
    click(host, {160, 200}); // the editor, centred in the host
    type(host, "- milk");
    key(host, keys::Return);
    type(host, "eggs");
    key(host, keys::Return);
    key(host, keys::Return);
    type(host, "## Plan");
    // The bold is switched on before the space, but the written form can't open a style on white
    // space, so the space is left outside the marks and only "x" is bold in the body.
    key(host, keyB, "b", keys::Control);
    type(host, " x");
    EXPECT_EQ(body, "- milk\n- eggs\n## Plan **x**");
    EXPECT_TRUE(controller->style.get().has(Style::bold));
    EXPECT_EQ(*controller->kind, Kind::H2);
    // Ctrl+A, Ctrl+C copies all of it, no line more.
    key(host, 'A', "a", keys::Control);
    key(host, 'C', "c", keys::Control);
    auto copied = richClipboardRead(NoteTextView::clipboardType);
    ASSERT_TRUE(copied && copied->own);
    EXPECT_EQ(*copied->own, body);
    // A body from outside replaces the text.
    setBody("fresh");
    settle(host);
    ASSERT_TRUE(controller->view.lock());
    EXPECT_EQ(controller->view.lock()->markdown(), "fresh");
}

TEST_F(RichHost, OnlyANewBodyFromTheOwnerReloadsTheText)
{
    auto controller = std::make_shared<RichTextController>();
    std::string reported;
    std::function<void(std::string)> give;
    std::function<void()> rebuild;
    ViewHost host(
        [&] {
            return Component("Owner", [&](Scope& s) {
                // The owner keeps handing over its own copy, which lags behind the typing.
                auto body = s.state(std::string("start"));
                auto turn = s.state(0);
                give = [body](std::string b) { body.set(std::move(b)); };
                rebuild = [turn] { turn.set(*turn + 1); };
                return RichTextEditor(theme("daylight"), *body, controller, 72, 360,
                                      [&](const std::string& md) { reported = md; }, {})
                    .id("editor")
                    .frame(300, std::nullopt);
            });
        },
        {320, 200});
    settle(host);
    Rect box = editorFrame(host);
    click(host, {box.maxX() - 4, box.y + 8});
    type(host, " here");
    EXPECT_EQ(reported, "start here");
    // This build hands over "start" again while the editor shows "start here". The body equals the
    // one given before, so it counts as no news and the typing stays; "fresh" differs and replaces
    // it.
    rebuild();
    settle(host);
    EXPECT_EQ(controller->view.lock()->markdown(), "start here") << "the older body doesn't undo the typing";
    give("fresh");
    settle(host);
    EXPECT_EQ(controller->view.lock()->markdown(), "fresh");
}

// Where the subset can't write what was typed (a style ending on white space, styles crossing at
// white space), the editor shows at once the form a reload shows, while the styles stay as typed;
// each keystroke, with the change it makes to what shows, is one undo step.
TEST_F(RichHost, WhatShowsWhileTypingIsWhatAReloadShows)
{
    auto controller = std::make_shared<RichTextController>();
    std::string reported;
    auto editor = [&](std::string body, std::shared_ptr<RichTextController> c) {
        return [body, c, &reported] {
            return RichTextEditor(theme("daylight"), body, c, 72, 360, [&reported](const std::string& md) { reported = md; }, {})
                .frame(300, std::nullopt)
                .padding(10);
        };
    };
    ViewHost typing(editor("", controller), {320, 92});
    settle(typing);
    click(typing, {160, 46});
    // Each switch falls next to a space: bold covers "bold both" and underline "both under", so
    // the two overlap on "both", and the strikethrough starts and ends on white space.
    key(typing, keyB, "b", keys::Control);
    type(typing, "bold ");
    key(typing, 'U', "u", keys::Control);
    type(typing, "both");
    key(typing, keyB, "b", keys::Control);
    type(typing, " under");
    key(typing, 'U', "u", keys::Control);
    type(typing, " plain");
    key(typing, keyX, "X", keys::Control | keys::Shift);
    type(typing, " struck ");
    auto view = controller->view.lock();
    ASSERT_TRUE(view);
    RichTextDocument& d = view->document();
    EXPECT_NE(d.shownParagraphs(), d.paragraphs()) << "the styles stay as typed";

    auto reloadedController = std::make_shared<RichTextController>();
    ViewHost reloaded(editor(reported, reloadedController), {320, 92});
    settle(reloaded);
    EXPECT_EQ(d.shownParagraphs(), reloadedController->view.lock()->document().shownParagraphs()) << reported;
    typing.focus(nullptr);
    settle(typing);
    EXPECT_TRUE(typing.renderImage(2).qt() == reloaded.renderImage(2).qt()) << "the same picture; body " << reported;

    // A letter after the struck space makes that space show struck; one undo takes both back.
    click(typing, {305, 16}); // past the end of the line
    auto before = d.shownParagraphs();
    std::string body = reported;
    type(typing, "x");
    EXPECT_EQ(d.shownParagraphs().front().runs.back(), (RichRun{"struck x", Style::strikethrough, std::nullopt}));
    key(typing, keyZ, "z", keys::Control);
    EXPECT_EQ(d.shownParagraphs(), before);
    EXPECT_EQ(reported, body);
}

// Beside a sibling, the stack asks the editor at other widths each time the text changes: a body
// that fills the editor's height answers there as an editor laid out only at its own width does.
TEST_F(RichHost, ALongBodyTypedIntoBesideASiblingLiesAsAFreshOne)
{
    // Each line is 35 characters, so 18 of them are needed to pass 600 (17 make 595). With "end"
    // that is 19 lines, more than a maximum height of 120 can show.
    std::string start;
    while (start.size() < 600)
        start += "- a line with **bold** words in it\n";
    start += "end";
    std::string reported;
    auto editor = [&reported](std::string body) {
        return RichTextEditor(theme("daylight"), body, std::make_shared<RichTextController>(), 40, 120,
                              [&reported](const std::string& md) { reported = md; }, {})
            .id("editor");
    };
    auto stacked = [&](std::string body) {
        return [=] {
            return HStack(Spacing(6), VAlign::Top, {editor(body), Text("beside").id("side")})
                .frame(300, std::nullopt, Alignment::topLeading());
        };
    };
    ViewHost typing(stacked(start), {320, 200});
    settle(typing);
    click(typing, {100, 60});
    type(typing, "xyz xyz xyz");
    key(typing, keys::Return);
    type(typing, "more");
    ASSERT_NE(reported, start);
    typing.focus(nullptr);
    settle(typing);
    ViewHost fresh(stacked(reported), {320, 200});
    settle(fresh);
    for (const char* id : {"editor", "side"})
        EXPECT_EQ(typing.frameOf(id), fresh.frameOf(id)) << id;
    // Alone at that width, nothing asks it at any other.
    Rect box = typing.frameOf("editor").value_or(Rect{});
    ViewHost alone([&] { return editor(reported).frame(box.width, std::nullopt, Alignment::topLeading()); }, {320, 200});
    settle(alone);
    EXPECT_EQ(alone.frameOf("editor")->height, box.height);
}

// An editor of bounded height draws its rows in bands and draws again only the bands that
// changed: through typing, new lines, renumbered markers, selections and a caret crossing bands,
// it shows what an unbounded editor drawing all of it at once shows.
TEST_F(RichHost, BandsDrawnApartShowWhatOneCanvasShows)
{
    std::string body = "# Plan\n1. first\n2. second with **bold** and *italic* words\n- a bullet\nplain words to wrap "
                       "over a second line of the editor";
    auto make = [&](double maxHeight) {
        return [=] {
            return RichTextEditor(theme("daylight"), body, std::make_shared<RichTextController>(), 40, maxHeight,
                                  [](const std::string&) {}, {})
                .id("editor")
                .frame(280, std::nullopt, Alignment::topLeading())
                .padding(10);
        };
    };
    ViewHost banded(make(600), {300, 640});
    ViewHost whole(make(infinity), {300, 640});
    settle(banded);
    ASSERT_GT(editorFrame(banded).height, 140) << "the text spans more than two bands";
    struct Step {
        const char* name;
        std::function<void(ViewHost&)> act;
    };
    // Each step runs on both hosts and starts from the text, caret and selection the step before
    // left. Steps that click look up the frame themselves, since the editor's height may have
    // changed by then.
    const Step steps[] = {
        {"at rest", [](ViewHost&) {}},
        {"the caret in the second item", [&](ViewHost& h) {
             Rect box = editorFrame(h);
             click(h, {box.x + 60, box.y + 30});
         }},
        {"typed there", [&](ViewHost& h) { type(h, "xyz"); }},
        {"a new item renumbers those below", [&](ViewHost& h) { key(h, keys::Return); type(h, "new"); }},
        {"the caret down two lines", [&](ViewHost& h) { key(h, keys::Down); key(h, keys::Down); }},
        {"a selection across bands", [&](ViewHost& h) {
             for (int i = 0; i < 40; ++i)
                 key(h, keys::Left, {}, keys::Shift);
         }},
        {"the selection typed over", [&](ViewHost& h) { type(h, "q"); }},
        {"a line taken back", [&](ViewHost& h) { key(h, keys::Backspace); key(h, keys::Backspace); }},
        {"the caret in the last line", [&](ViewHost& h) {
             Rect box = editorFrame(h);
             click(h, {box.x + 40, box.y + box.height - 8});
         }},
        {"typed into a lower band", [&](ViewHost& h) { type(h, "abc"); }},
        {"a line added at the end", [&](ViewHost& h) { key(h, keys::Return); type(h, "last"); }},
        {"erased in a lower band", [&](ViewHost& h) { key(h, keys::Backspace); }},
    };
    for (const Step& step : steps) {
        step.act(banded);
        step.act(whole);
        settle(banded);
        settle(whole);
        // The frames are compared first and end the test if they differ, because pictures of two
        // different layouts would say nothing about the bands.
        ASSERT_EQ(banded.frameOf("editor"), whole.frameOf("editor")) << step.name;
        EXPECT_TRUE(banded.renderImage(2).qt() == whole.renderImage(2).qt()) << step.name;
    }
    // Typed into at every height, lines at the tops and bottoms of bands among them.
    Rect box = editorFrame(banded);
    // Steps of 9 are smaller than a line, so no line is skipped. The box is measured once, which
    // keeps the range the same even when an added letter makes a line wrap.
    for (double y = box.y + 4; y < box.maxY(); y += 9) {
        for (ViewHost* h : {&banded, &whole}) {
            click(*h, {box.x + 30, y});
            type(*h, "w");
            settle(*h);
        }
        EXPECT_TRUE(banded.renderImage(2).qt() == whole.renderImage(2).qt()) << "typed at " << y - box.y;
    }
}

TEST_F(RichHost, ThePointerIsAHandOverLinksAndAnIBeamOverText)
{
    auto controller = std::make_shared<RichTextController>();
    ViewHost host(
        [&] {
            return RichTextEditor(theme("daylight"), "[docs docs docs docs](https://x.org/d)\nplain words here", controller,
                                  72, 360, [](const std::string&) {}, [](const std::string&) {})
                .id("editor")
                .frame(300, std::nullopt)
                .padding(10);
        },
        {320, 200});
    settle(host);
    Rect box = editorFrame(host);
    struct Case {
        Point at;
        CursorShape shape;
    };
    // Points count from the editor's corner. The third lies on the link's line but right of its
    // last letter, where the pointer must not promise a link; the fourth repeats the first to show
    // that the hand comes back after the I-beam.
    const Case cases[] = {
        {{20, 8}, CursorShape::PointingHand}, // on the link
        {{20, 28}, CursorShape::IBeam},       // on the second line
        {{290, 8}, CursorShape::IBeam},       // past the end of the link's line
        {{20, 8}, CursorShape::PointingHand},
    };
    for (const Case& c : cases) {
        move(host, {box.x + c.at.x, box.y + c.at.y});
        EXPECT_EQ(host.cursor(), c.shape) << c.at.x << "," << c.at.y;
    }
}

} // namespace
} // namespace ovra::testing
