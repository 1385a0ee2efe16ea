/*
 * Drives text inputs through a ViewHost as a window would, with made-up key, pointer and
 * input-method events, and judges them by the bound string, the rendered pixels or the
 * accessibility tree. The fixture owns the main loop and one host at a time: make() builds an
 * input and focuses it by a click, then key() and type() feed it. Edits come back through a
 * Binding that writes the fixture's string. The picture tests find the caret by drawing the same
 * host focused and unfocused and comparing the two. Tests outside the fixture install their own
 * loop before building a host and remove it at the end.
 */
#include "ui/views/Accessibility.h"
#include "ui/views/CaretVisibility.h"
#include "ui/views/RichTextInput.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/Image.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

using namespace ovra;

namespace {

struct TextInputTests : ::testing::Test {
    VirtualLoop loop;
    std::string value;
    int submitted = 0;
    std::unique_ptr<ViewHost> host;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override
    {
        // The host has to go while its loop is still the main one. Left to the member's destructor
        // it would outlive the setMain(nullptr) below, since members are destroyed only after
        // TearDown.
        host.reset();
        MainLoop::setMain(nullptr);
    }
    // Builds a fresh input and clicks into it; a second call in one test replaces the first host.
    // Only the host takes hostWidth, while the input stays 200 wide and centred, so a 320 wide
    // host leaves 60 on each side. A field is 20 high in a host of 100 and covers y 40 to 60,
    // which the click at y 50 hits. The ASSERT at the end leaves only this function, not the
    // calling test.
    void make(bool multiline, std::string initial = {}, double hostWidth = 200)
    {
        value = std::move(initial);
        // The closures hold the fixture, not a copy of the string, so a test that assigns value
        // directly changes what the input reads next.
        auto binding = Binding<std::string>([this] { return value; }, [this](std::string v) { value = std::move(v); });
        host = std::make_unique<ViewHost>(
            [=, this] {
                View input = multiline ? TextEditor(binding, "Notes") : TextField("Name", binding, [this] { ++submitted; });
                return input.frame(200, multiline ? 100 : 20);
            },
            Size{hostWidth, 100});
        host->update();
        // Focus by clicking into it.
        WindowEvent down{WindowEvent::Type::PointerDown, {100, 50}, {}, 1, 0, {}, 0};
        WindowEvent up = down;
        up.type = WindowEvent::Type::PointerUp;
        host->handle(down);
        host->handle(up);
        ASSERT_TRUE(host->focused());
    }
    void key(int k, std::string text = {}, unsigned mods = 0)
    {
        // A key code of 0 with text stands for a typed character; a named key with empty text is a
        // command. The loop is drained afterwards so that work the event posted is done before the
        // test looks at the value.
        host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, k, std::move(text), mods});
        loop.runUntilIdle();
    }
    void type(const std::string& s)
    {
        // Sends one event per byte, so s must be ASCII. A character of several bytes, such as é,
        // has to go to key() in one piece.
        for (char c : s)
            key(0, std::string(1, c));
    }
};

TEST_F(TextInputTests, EditingOperations)
{
    struct Step {
        int key;
        std::string text;
        unsigned mods;
    };
    struct Case {
        const char* name;
        bool multiline;
        std::string initial;
        std::vector<Step> steps;
        std::string expected;
    };
    const unsigned C = Qt::ControlModifier, S = Qt::ShiftModifier;
    // The cases count on the click in make() leaving the caret behind the last character, as x 100
    // lies past these short texts. So Backspace turns "abcd" into "abc", and Home with Delete then
    // leaves "bc". Five Shift+Left from the end of "hello world" select "world", which the typed
    // "there" replaces.
    std::vector<Case> cases = {
        {"typing appends at the caret", false, "ab", {{0, "c", 0}, {0, "é", 0}}, "abcé"},
        {"backspace and delete", false, "abcd", {{Qt::Key_Backspace, {}, 0}, {Qt::Key_Home, {}, 0}, {Qt::Key_Delete, {}, 0}}, "bc"},
        {"a selection is replaced by typing", false, "hello world",
         {{Qt::Key_Left, {}, S}, {Qt::Key_Left, {}, S}, {Qt::Key_Left, {}, S}, {Qt::Key_Left, {}, S}, {Qt::Key_Left, {}, S},
          {0, "there", 0}},
         "hello there"},
        {"undo and redo", false, "x", {{0, "y", 0}, {Qt::Key_Z, {}, C}, {Qt::Key_Z, {}, C | S}}, "xy"},
        {"undo back to the start", false, "x", {{0, "y", 0}, {Qt::Key_Z, {}, C}}, "x"},
        {"copy and paste", false, "abc", {{Qt::Key_A, {}, C}, {Qt::Key_C, {}, C}, {Qt::Key_End, {}, 0}, {Qt::Key_V, {}, C}}, "abcabc"},
        {"cut", false, "abc", {{Qt::Key_A, {}, C}, {Qt::Key_X, {}, C}}, ""},
        {"control characters are not inserted", false, "a", {{0, "\x01", 0}, {0, "\x7f", 0}}, "a"},
        {"return in an editor breaks the line", true, "ab", {{Qt::Key_Left, {}, 0}, {Qt::Key_Return, {}, 0}}, "a\nb"},
        {"return in a field does not", false, "ab", {{Qt::Key_Return, {}, 0}}, "ab"},
    };
    for (auto& c : cases) {
        // A new host for each case, so no selection or undo step carries over from the one before.
        make(c.multiline, c.initial);
        for (auto& s : c.steps)
            key(s.key, s.text, s.mods);
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST_F(TextInputTests, PasteIntoAFieldKeepsOneLine)
{
    make(false, "");
    QGuiApplication::clipboard()->setText("one\ntwo");
    key(Qt::Key_V, {}, Qt::ControlModifier);
    // The line break becomes a space; it neither stays in the text nor cuts the paste short.
    EXPECT_EQ(value, "one two");
    key(Qt::Key_Return);
    // Exactly one, from the Return just pressed: the line break inside the pasted text must not
    // have submitted the field as well.
    EXPECT_EQ(submitted, 1);
}

TEST_F(TextInputTests, InputMethodComposesThenCommits)
{
    make(false, "a");
    // The first argument is the text still being composed, the second the text to commit. The
    // commit takes the place of the composition, so the result is "aか" and not "akaか".
    host->inputMethod("ka", "");
    EXPECT_EQ(value, "a"); // composing text is not in the value
    host->inputMethod("", "か");
    EXPECT_EQ(value, "aか");
}

TEST_F(TextInputTests, ExternalChangesReachTheField)
{
    make(false, "old");
    // Changed behind the field's back, not through the binding's setter. Had the field kept its
    // own copy, the "!" typed below would give "old!" and write that over the new string.
    value = "new";
    host->setRoot([this] {
        auto b = Binding<std::string>([this] { return value; }, [this](std::string v) { value = std::move(v); });
        return TextField("Name", b).frame(200, 20);
    });
    loop.runUntilIdle();
    WindowEvent down{WindowEvent::Type::PointerDown, {100, 50}, {}, 1, 0, {}, 0};
    host->handle(down);
    type("!");
    EXPECT_EQ(value, "new!");
}

TEST_F(TextInputTests, PlaceholderShowsOnlyWhenEmpty)
{
    // Counts inked pixels in rows 40 to 59 only, the band the 20 high field takes up in the middle
    // of the 100 high host.
    auto inked = [&] {
        Image img = host->renderImage(1);
        int dark = 0;
        for (int y = 40; y < 60; ++y)
            for (int x = 0; x < 200; ++x)
                dark += img.pixel(x, y).alpha > 0.3;
        return dark;
    };
    make(false, "");
    // Without focus there is no caret, which would otherwise add its own ink to the count.
    host->focus(nullptr);
    host->update();
    int placeholder = inked();
    EXPECT_GT(placeholder, 10);
    make(false, "Name");
    host->focus(nullptr);
    host->update();
    int text = inked();
    EXPECT_GT(text, 10);
}

// Typed text is as big as the placeholder it replaces: both are laid out at the toolkit's 72 dpi.
TEST_F(TextInputTests, TypedTextIsTheSizeOfThePlaceholder)
{
    auto inkBox = [&] {
        Image img = host->renderImage(1);
        // The bounds start inside out, so the first inked pixel sets all four. Both ends are
        // inclusive: ink in columns 70 to 99 is 30 wide, hence the + 1 below.
        int left = 200, right = -1, top = 100, bottom = -1;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                if (img.pixel(x, y).alpha > 0.3) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        return std::pair{right - left + 1, bottom - top + 1};
    };
    // The placeholder and the value typed later are both "Name", so the two boxes measure the same
    // letters and can differ only in how they are laid out. Focus is dropped in both so that a
    // caret does not widen the box.
    make(false, "");
    host->focus(nullptr);
    host->update();
    auto placeholder = inkBox();
    make(false, "Name");
    host->focus(nullptr);
    host->update();
    auto typed = inkBox();
    EXPECT_NEAR(typed.first, placeholder.first, 2) << "widths of \"Name\"";
    EXPECT_NEAR(typed.second, placeholder.second, 1) << "heights of \"Name\"";
}

// The columns where the focused field's picture differs from the unfocused one's: the caret.
std::pair<int, int> caretColumns(ViewHost& host)
{
    Image on = host.renderImage(1);
    // Remembered so that focus can be given back below and the caller can go on typing. The host
    // must have a focused input on entry, or both pictures would be drawn unfocused.
    Node* field = host.focused();
    host.focus(nullptr);
    host.update();
    Image off = host.renderImage(1);
    host.focus(field);
    host.update();
    // Stays {-1, -1} when the two pictures are equal, which callers read as no caret. Otherwise
    // the first and last differing columns are returned, both inclusive; one differing pixel is
    // enough for a column to count.
    int first = -1, last = -1;
    for (int x = 0; x < on.pixelWidth(); ++x)
        for (int y = 0; y < on.pixelHeight(); ++y)
            if (!(on.pixel(x, y) == off.pixel(x, y))) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    return {first, last};
}

// A field holding more than it shows scrolls its text across so the caret stays inside its box,
// whichever way the caret goes, and draws nothing past its box.
TEST_F(TextInputTests, AFieldKeepsTheCaretInsideItsBox)
{
    const std::string text = "Ask the landlord about the dripping kitchen tap and the hall light";
    make(false, "", 320); // the field is 200 wide, centred: from x 60 to 260
    // Typed rather than passed to make(), so the caret reaches the end by way of edits and the
    // field has to scroll as it goes.
    type(text);
    ASSERT_EQ(value, text);
    struct Step {
        const char* name;
        int key;
        int times;
        double from, to; // where the caret may stand, in the field
    } steps[] = {
        {"typed past the end: the end shows", 0, 0, 190, 200},
        {"Home: back at the start", Qt::Key_Home, 1, 0, 2},
        {"Right from the start: no scroll yet", Qt::Key_Right, 5, 20, 60},
        {"End: the end again", Qt::Key_End, 1, 190, 200},
        {"Left past the visible start: the text scrolls back", Qt::Key_Left, 50, 0, 2},
    };
    // The steps run in order, each from where the last one left the caret. The final one starts at
    // the end of the 66 characters: 50 times Left gives offset 16, just after "landlord", which
    // has to be scrolled back into view at the left edge.
    for (const Step& s : steps) {
        for (int i = 0; i < s.times; ++i)
            key(s.key);
        host->update();
        auto [first, last] = caretColumns(*host);
        ASSERT_GE(first, 0) << s.name << ": no caret shows";
        // Columns are in the host, the limits in the field, so the field's left edge at 60 is
        // taken off.
        EXPECT_GE(first - 60, s.from) << s.name;
        EXPECT_LE(last - 60, s.to) << s.name;
        Image picture = host->renderImage(1);
        int outside = 0;
        // Samples three columns on each side of the field, which spans 60 to 260. The low
        // threshold lets even the faint edge of a letter count as drawn outside.
        for (int y = 0; y < 100; ++y)
            for (int x : {0, 30, 59, 261, 290, 319})
                outside += picture.pixel(x, y).alpha > 0.05;
        EXPECT_EQ(outside, 0) << s.name << ": drawn outside the field";
    }
}

// Under a hidden caret (the captures) a focused field or editor draws as an unfocused one; by
// default its caret shows.
TEST_F(TextInputTests, AHiddenCaretLeavesAFocusedInputDrawnAsAnUnfocusedOne)
{
    auto binding = Binding<std::string>([this] { return value; }, [this](std::string v) { value = std::move(v); });
    // Shared by the closure that builds the rich editor and the loop below, so the loop can empty
    // the document the editor shows.
    auto rich = std::make_shared<RichTextDocument>();
    struct Input {
        const char* name;
        std::function<View()> make;
    } inputs[] = {
        {"field", [=] { return TextField("Name", binding, [] {}); }},
        {"editor", [=] { return TextEditor(binding, "Notes"); }},
        {"rich editor", [=] { return RichTextInput(rich, {}, 20, 100); }},
    };
    for (const Input& input : inputs)
        for (CaretVisibility caret : {CaretVisibility::Visible, CaretVisibility::Hidden}) {
            bool hidden = caret == CaretVisibility::Hidden;
            SCOPED_TRACE(::testing::Message() << input.name << (hidden ? ", caret hidden" : ", caret shown"));
            // All runs share this string and this document, so both are emptied; otherwise the
            // second run of an input would start with the "ab" typed in the first.
            value.clear();
            rich->load({});
            // Built here and not by make(), because the caret's visibility has to be set in the
            // environment around the input.
            host = std::make_unique<ViewHost>(
                [&input, caret] { return input.make().frame(200, 40).environment(caretVisibility, caret); }, Size{200, 100});
            host->update();
            for (auto type : {WindowEvent::Type::PointerDown, WindowEvent::Type::PointerUp})
                host->handle(WindowEvent{type, {100, 50}, {}, 1, 0, {}, 0});
            ASSERT_TRUE(host->focused());
            type("ab");
            host->update();
            // Typing has worked in both runs, so focus is real; hidden or not shows only in the
            // picture, where no differing column means no caret.
            EXPECT_EQ(caretColumns(*host).first < 0, hidden);
        }
}

// Scrolled to its end, a click still lands on the character drawn under the pointer.
TEST_F(TextInputTests, AClickInAScrolledFieldLandsOnTheCharacterShown)
{
    // 80 digits, far more than the field shows, so after End its start is scrolled out of sight.
    std::string digits;
    for (int i = 0; i < 8; ++i)
        digits += "0123456789";
    make(false, digits);
    key(Qt::Key_End);
    for (double x : {40.0, 100.0, 170.0}) {
        WindowEvent down{WindowEvent::Type::PointerDown, {x, 50}, {}, 1, 0, {}, 0};
        WindowEvent up = down;
        up.type = WindowEvent::Type::PointerUp;
        host->handle(down);
        host->handle(up);
        host->update();
        auto [first, last] = caretColumns(*host);
        // About 26 digits in 200 points make one nearly 8 wide. A caret can stand only between two
        // digits, so it may be some 4 points from the click, and 6 leaves a little room.
        EXPECT_NEAR((first + last) / 2.0, x, 6) << "the caret stands where the click was, at " << x;
        // The typed mark turns the caret's place into an index in the string. A click that ignored
        // the scroll would put it near the front, for instance around 13 for x 100, instead of
        // past 50.
        type("|");
        size_t at = value.find('|');
        ASSERT_NE(at, std::string::npos);
        // 200 points show about 26 digits: the click was among the last of them.
        EXPECT_GT(at, digits.size() - 30) << "clicked at " << x;
        EXPECT_LT(at, digits.size()) << "clicked at " << x;
        // Takes the mark out again so that the next click meets the same 80 digits.
        key(Qt::Key_Backspace);
        ASSERT_EQ(value, digits);
    }
}

// An editor drawn again after an edit (its caches kept) shows what a fresh editor holding the
// resulting text draws, with the caret at the same place.
TEST(TextEditorRedraw, AnEditedEditorDrawsWhatAFreshOneDraws)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    struct Key {
        int key;
        std::string text;
        unsigned mods = 0;
    };
    // An editor with its own string and host. The closures keep a pointer to the object, so it
    // must stay where it was built and not be moved or copied. The string is declared first and so
    // outlives the host that reads it.
    struct Editor {
        std::string value;
        std::unique_ptr<ViewHost> host;
        explicit Editor(std::string text) : value(std::move(text))
        {
            auto binding = Binding<std::string>([this] { return value; }, [this](std::string v) { value = std::move(v); });
            host = std::make_unique<ViewHost>([binding] { return TextEditor(binding).frame(240, 120); }, Size{240, 120});
            host->update();
            // Focused by a click, the caret then at the start.
            WindowEvent down{WindowEvent::Type::PointerDown, {1, 1}, {}, 1, 0, {}, 0};
            WindowEvent up = down;
            up.type = WindowEvent::Type::PointerUp;
            host->handle(down);
            host->handle(up);
            press({{Qt::Key_Home, {}, Qt::ControlModifier}});
        }
        // Sends the whole batch, then updates once, so the host is up to date when the caller
        // draws it.
        void press(const std::vector<Key>& keys)
        {
            for (const Key& k : keys)
                host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, k.key, k.text, k.mods});
            host->update();
        }
    };
    std::string text;
    for (int i = 1; i <= 12; ++i)
        text += "Line " + std::to_string(i) + " of the notes\n";
    const unsigned C = Qt::ControlModifier, S = Qt::ShiftModifier;
    const Key down{Qt::Key_Down, {}}, end{Qt::Key_End, {}};
    struct Case {
        const char* name;
        std::vector<Key> edit;  // from the caret at the start
        std::vector<Key> caret; // in the fresh editor, to where the edit left the caret
    };
    const Case cases[] = {
        {"typing in a line", {down, down, end, {0, " and"}, {0, "!"}}, {down, down, end}},
        {"deleting a line", {down, down, down, {Qt::Key_Down, {}, S}, {Qt::Key_Backspace, {}}}, {down, down, down}},
        {"pasting lines", {down, {Qt::Key_V, {}, C}}, {down, down, down, down}},
        {"pasting lines past the bottom", {{Qt::Key_End, {}, C}, {Qt::Key_V, {}, C}}, {{Qt::Key_End, {}, C}}},
        {"typing after a scroll", {{Qt::Key_End, {}, C}, {0, "x"}, {Qt::Key_Home, {}, C}, {0, "y"}},
         {{Qt::Key_Home, {}, C}, {Qt::Key_Right, {}}}},
    };
    for (const Case& c : cases) {
        QGuiApplication::clipboard()->setText("one\ntwo\nthree\n");
        Editor edited(text);
        // Draws once before the edit, so that there are caches from the old text for the edit to
        // bring up to date. Without this the edited editor would be drawn for the first time too,
        // and the comparison would show little.
        edited.host->renderImage(1);
        edited.press(c.edit);
        Image after = edited.host->renderImage(1);
        // Takes the string the edit produced, so only the drawing is compared here; whether the
        // edit itself was right is not checked.
        Editor fresh(edited.value);
        fresh.press(c.caret);
        EXPECT_TRUE(after == fresh.host->renderImage(1)) << c.name;
    }
    MainLoop::setMain(nullptr);
}

} // namespace

// An editor given 2 and 5 as its limits takes the height of its lines, no fewer than two and no
// more than five, even in a column that offers it less. Its height is read from the frame in the
// accessibility tree.
TEST(TextEditorLines, GrowsWithItsTextBetweenItsLimitsWhateverItIsOffered)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    // The editor's own height, in a column offered `offered` points.
    auto heightWith = [](std::string text, double offered) {
        auto binding = Binding<std::string>([text] { return text; }, [](std::string) {});
        // The spacer takes up what is left of the column, so the editor's frame shows the height
        // it asks for and not the height on offer.
        ViewHost host([=] { return VStack({TextEditor(binding, "Notes", 2, 5), Spacer()}).frame(200, offered); },
                      {200, offered});
        host.update();
        // A std::function so that the lambda can call itself on the children. It returns 0 when no
        // text field is found, which is why only a height above 0 ends the search.
        std::function<double(const std::vector<AccessibilityElement>&)> find = [&](const auto& tree) {
            for (const auto& e : tree) {
                if (e.role == AccessibilityRole::TextField)
                    return e.frame.height;
                if (double h = find(e.children); h > 0)
                    return h;
            }
            return 0.0;
        };
        return find(host.accessibilityTree());
    };
    // An empty editor stands at its lower limit, so half of this is taken as the height of one
    // line. Eight lines are then expected at 2.5 times this height, the five of the upper limit.
    double two = heightWith("", 600);
    ASSERT_GT(two, 10);
    struct Case {
        const char* what;
        std::string text;
        double offered;
        double lines;
    } cases[] = {
        {"one line: still two", "one", 600, 2},
        {"three lines", "a\nb\nc", 600, 3},
        {"eight lines stop at five", "1\n2\n3\n4\n5\n6\n7\n8", 600, 5},
        {"a short column: still its lines", "a\nb\nc\nd", 30, 4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(heightWith(c.text, c.offered), two / 2 * c.lines, 2.0) << c.what;
    MainLoop::setMain(nullptr);
}

// A field kept across a change of font must end up exactly as high as one built with that font
// from the start, so no height measured for the old font may linger.
TEST(TextFieldMetrics, AFieldWhoseFontChangesTakesTheNewFontsHeight)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    auto binding = Binding<std::string>([] { return std::string("text"); }, [](std::string) {});
    auto fieldHeight = [](ViewHost& host) {
        std::function<double(const std::vector<AccessibilityElement>&)> find = [&](const auto& tree) {
            for (const auto& e : tree) {
                if (e.role == AccessibilityRole::TextField)
                    return e.frame.height;
                if (double h = find(e.children); h > 0)
                    return h;
            }
            return 0.0;
        };
        return find(host.accessibilityTree());
    };
    auto field = [=](double size) {
        return VStack({TextField("Name", binding).font(Font::system(size)), Spacer()}).frame(300, 200);
    };
    auto fresh = [&](double size) {
        ViewHost host([=] { return field(size); }, {300, 200});
        host.update();
        return fieldHeight(host);
    };
    double size = 12;
    // Captures size by reference, so the rebuilt root in the loop sees each new value while the
    // host stays the same.
    ViewHost host([&] { return field(size); }, {300, 200});
    host.update();
    double small = fieldHeight(host);
    EXPECT_EQ(small, fresh(12));
    // Goes up, down and up again. The return to 12 would catch a height that can grow but not
    // shrink.
    for (double next : {24.0, 12.0, 30.0}) {
        size = next;
        host.setRoot([&] { return field(size); });
        host.update();
        EXPECT_EQ(fieldHeight(host), fresh(next)) << "font size " << next;
    }
    // Guards the comparisons above, which would all hold if the font had no effect on the height
    // at all.
    EXPECT_GT(fresh(24), small * 1.5);
    MainLoop::setMain(nullptr);
}
