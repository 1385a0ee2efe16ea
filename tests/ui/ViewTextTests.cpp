/*
 * Checks how text views come out once styled, laid out and drawn. Several tests paint runs or
 * rules in strong red, green or blue, render the host and count the pixels of each colour in a
 * range of columns; others read the style that reached the text layer, the frames or the bound
 * string. The base fixture installs a virtual main loop around each test. The secure field's
 * fixture builds on it and keeps a focused host of its own, which has to be dropped before the
 * base removes the loop.
 */
#include "ui/views/State.h"
#include "ui/views/TextInput.h"
#include "ui/views/View.h"
#include "ui/views/ViewHost.h"

#include "platform/VirtualLoop.h"
#include "ui/Image.h"
#include "ui/FrameClock.h"
#include "ui/TextLayer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtCore/qnamespace.h>

#include <gtest/gtest.h>

#include <functional>

using namespace ovra;

namespace {

// Tests that use this fixture directly keep their hosts as locals, which are gone by the time
// TearDown takes the loop away.
struct ViewText : ::testing::Test {
    VirtualLoop loop;
    void SetUp() override { MainLoop::setMain(&loop); }
    void TearDown() override { MainLoop::setMain(nullptr); }
};

// Searches depth first, the layer itself before its sublayers, and returns the first text layer or
// null. With several texts in a host it would find only the first.
TextLayer* findText(Layer& l)
{
    if (auto* t = dynamic_cast<TextLayer*>(&l))
        return t;
    for (auto& s : l.sublayers())
        if (auto* t = findText(*s))
            return t;
    return nullptr;
}

// Pixels of one colour family in a column range.
int count(const Image& img, int x0, int x1, const std::function<bool(Color)>& is)
{
    // Looks at every row but only at columns x0 up to, not including, x1, so neighbouring ranges
    // share no pixel. The range is not clipped and must lie within the picture.
    int n = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = x0; x < x1; ++x)
            n += is(img.pixel(x, y)) ? 1 : 0;
    return n;
}
// The three colour tests exclude each other, as one channel must be above 0.6 and the other two
// below 0.3. A blended edge pixel such as half red, half green belongs to none, which lets the
// tests ask for a count of exactly 0.
bool reddish(Color c) { return c.alpha > 0.5 && c.red > 0.6 && c.green < 0.3 && c.blue < 0.3; }
bool greenish(Color c) { return c.alpha > 0.5 && c.green > 0.6 && c.red < 0.3 && c.blue < 0.3; }
bool bluish(Color c) { return c.alpha > 0.5 && c.blue > 0.6 && c.red < 0.3 && c.green < 0.3; }
bool inked(Color c) { return c.alpha > 0.3; }

TEST_F(ViewText, ModifiersReachTheTextStyle)
{
    struct Case {
        const char* name;
        std::function<View(View)> apply;
        std::function<bool(const TextStyle&)> holds;
    };
    // Each modifier is paired with a check on the style it should end up in. Strikethrough is
    // given no colour and must leave that field unset, not fill in a default.
    const Case cases[] = {
        {"tracking", [](View v) { return v.tracking(3); }, [](const TextStyle& s) { return s.tracking == 3; }},
        {"minimum scale", [](View v) { return v.minimumScaleFactor(0.6); },
         [](const TextStyle& s) { return s.minimumScale == 0.6; }},
        {"text case", [](View v) { return v.textCase(TextCase::Upper); },
         [](const TextStyle& s) { return s.textCase == TextCase::Upper; }},
        {"truncation", [](View v) { return v.truncationMode(Truncation::Middle); },
         [](const TextStyle& s) { return s.truncation == Truncation::Middle; }},
        {"line spacing", [](View v) { return v.lineSpacing(5); }, [](const TextStyle& s) { return s.lineSpacing == 5; }},
        {"underline", [](View v) { return v.underline(true, Color::rgb(0, 0, 1)); },
         [](const TextStyle& s) { return s.underline && s.underlineColor == Color::rgb(0, 0, 1); }},
        {"strikethrough", [](View v) { return v.strikethrough(); },
         [](const TextStyle& s) { return s.strikethrough && !s.strikethroughColor; }},
        // Set on a container, they reach every text inside.
        {"inherited", [](View v) { return VStack({v}).tracking(2).textCase(TextCase::Lower); },
         [](const TextStyle& s) { return s.tracking == 2 && s.textCase == TextCase::Lower; }},
    };
    for (const auto& c : cases) {
        ViewHost host([&] { return c.apply(Text("Planning")); }, {200, 60});
        host.update();
        TextLayer* t = findText(*host.layer());
        // Stops the test here, since the next line reads through the pointer.
        ASSERT_TRUE(t) << c.name;
        EXPECT_TRUE(c.holds(t->style())) << c.name;
    }
}

TEST_F(ViewText, MinimumScaleShrinksBeforeTruncating)
{
    auto width = [](std::optional<double> scale) {
        TextStyle s;
        s.font = Font::system(20);
        s.lineLimit = 1;
        if (scale)
            s.minimumScale = *scale;
        TextLayout l("Quarterly planning review", s, 150.0);
        return std::pair{l.isTruncated(), l.appliedScale()};
    };
    auto [cut, scale] = width({});
    EXPECT_TRUE(cut);
    EXPECT_EQ(scale, 1);
    // At 0.4 the 20 point font may go down to 8 points. The text now has to fit whole, at a scale
    // between that limit and full size.
    auto [shrunkCut, shrunk] = width(0.4);
    EXPECT_FALSE(shrunkCut);
    EXPECT_LT(shrunk, 1);
    EXPECT_GE(shrunk, 0.4);
}

// The typewriter: shown characters in the text colour, a cursor in the accent, the rest clear
// (laid out, so the card does not reflow while it types).
TEST_F(ViewText, AttributedRunsDrawInTheirOwnColours)
{
    AttributedText typed;
    typed.append("MMM", {.fill = Paint(Color::rgb(1, 0, 0))});
    typed.append("MMM", {.fill = Paint(Color::rgb(0, 0.8, 0))});
    typed.append("MMM", {.fill = Paint(Color::clear())});
    TextStyle style;
    style.font = Font::system(30, FontWeight::Bold);
    EXPECT_EQ(measureText(typed, style), measureText(std::string("MMMMMMMMM"), style)) << "the clear rest is laid out";

    ViewHost host([&] { return Text(typed).font(Font::system(30, FontWeight::Bold)).fixedSize().id("t"); }, {400, 60});
    Image img = host.renderImage(1, 0);
    Rect f = *host.frameOf("t");
    // All nine letters are the same, so each run of three takes a third of the width. Rounding
    // down keeps the ranges inside the frame: a width of 100 gives 33.
    int third = int(f.width / 3);
    int x0 = int(f.x);
    EXPECT_GT(count(img, x0, x0 + third, reddish), 40);
    EXPECT_EQ(count(img, x0, x0 + third, greenish), 0);
    EXPECT_GT(count(img, x0 + third, x0 + 2 * third, greenish), 40);
    EXPECT_EQ(count(img, x0 + third, x0 + 2 * third, reddish), 0);
    // Starts 2 columns late, because the rounded third can fall short of where the green run
    // really ends. From there to the edge of the picture nothing may be inked.
    EXPECT_EQ(count(img, x0 + 2 * third + 2, img.pixelWidth(), inked), 0) << "the rest is clear";
}

TEST_F(ViewText, ConcatenationKeepsEachSidesLook)
{
    ViewHost host(
        [] {
            // The right side is given green first and red around it, and the whole is then given
            // black. The font set on the whole reaches both sides, while black must reach neither,
            // as each already has a colour of its own.
            View joined = Text("MMM").foreground(Color::rgb(1, 0, 0)) +
                          Text("MMM").foreground(Color::rgb(0, 0.8, 0)).foreground(Color::rgb(1, 0, 0)).underline(
                              true, Color::rgb(0, 0, 1));
            return joined.font(Font::system(30, FontWeight::Bold)).foreground(Color::black()).fixedSize().id("t");
        },
        {400, 60});
    Image img = host.renderImage(1, 0);
    Rect f = *host.frameOf("t");
    int half = int(f.width / 2), x0 = int(f.x);
    EXPECT_GT(count(img, x0, x0 + half, reddish), 40);
    EXPECT_GT(count(img, x0 + half, x0 + 2 * half, greenish), 40) << "the modifier nearest the text wins";
    EXPECT_EQ(count(img, x0, x0 + half - 2, bluish), 0) << "only the right side is underlined";
    // The underline is at least one row of blue across the right half. 2 columns are left out at
    // the seam, so of half - 2 possible pixels about 6 may be lost at the ends.
    EXPECT_GT(count(img, x0 + half + 2, x0 + 2 * half, bluish), half - 8);
    EXPECT_EQ(count(img, 0, img.pixelWidth(), [](Color c) { return c.alpha > 0.5 && c.red < 0.2 && c.green < 0.2 && c.blue < 0.2; }),
              0)
        << "the outer foreground does not override either side";
}

TEST_F(ViewText, DecorationsRunTheWholeText)
{
    struct Case {
        const char* name;
        std::function<View(View)> apply;
        double lowest, highest; // where the rule may sit, as a share of the line's height
    };
    const Case cases[] = {
        {"underline", [](View v) { return v.underline(true, Color::rgb(0, 0, 1)); }, 0.7, 1.0},
        {"strikethrough", [](View v) { return v.strikethrough(true, Color::rgb(0, 0, 1)); }, 0.35, 0.75},
    };
    for (const auto& c : cases) {
        ViewHost host([&] { return c.apply(Text("a b c d").font(Font::system(30))).fixedSize().id("t"); }, {300, 60});
        Image img = host.renderImage(1, 0);
        Rect f = *host.frameOf("t");
        // Find the rows of the rule: blue across (nearly) the whole width, through the gaps between letters.
        int ruleRow = -1;
        // Letters alone cannot fill a row, as the text has spaces in it, so only the rule comes
        // within 4 pixels of the full width. Later rows overwrite earlier ones: for a thick rule
        // this is its lowest row.
        for (int y = int(f.y); y < int(f.maxY()); ++y) {
            int blue = 0;
            for (int x = int(f.x); x < int(f.maxX()); ++x)
                blue += bluish(img.pixel(x, y));
            if (blue >= int(f.width) - 4)
                ruleRow = y;
        }
        ASSERT_GE(ruleRow, 0) << c.name;
        // Turns the row into a share of the height. In a frame 36 high at y 12, row 42 gives 30 /
        // 36, about 0.83, which fits an underline but not a strikethrough.
        double at = (ruleRow - f.y) / f.height;
        EXPECT_GE(at, c.lowest) << c.name;
        EXPECT_LE(at, c.highest) << c.name;
    }
}

TEST_F(ViewText, SymbolsFollowTheFontsSize)
{
    ViewHost host([] { return VStack({SymbolView("checkmark").font(Font::system(30)).id("a"),
                                      SymbolView("checkmark", 12).font(Font::system(30)).id("b"),
                                      Label("Done", "checkmark").font(Font::system(22)).id("c")}); },
                  {300, 200});
    host.update();
    // Without a size of its own the symbol is a square with the font's size as its side.
    EXPECT_EQ(host.frameOf("a")->size(), (Size{30, 30}));
    EXPECT_EQ(host.frameOf("b")->size(), (Size{12, 12})) << "an explicit size stands";
    EXPECT_GE(host.frameOf("c")->height, 22);
}

TEST_F(ViewText, SpinnerTurnsOnTheFrameClock)
{
    ViewHost host([] { return Spinner(40).foreground(Color::rgb(1, 0, 0)); }, {40, 40});
    // The three pictures are drawn at times counted from now: the start, 0.3 seconds on, when it
    // is about a third of the way round, and a full second on, when it should be back where it
    // began.
    double t = mediaTime();
    Image a = host.renderImage(1, t);
    Image b = host.renderImage(1, t + 0.3);
    Image c = host.renderImage(1, t + 1.0);
    EXPECT_GT(count(a, 0, 40, reddish), 20);
    int differing = 0, sameAsStart = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            differing += std::abs(a.pixel(x, y).alpha - b.pixel(x, y).alpha) > 0.2;
            // Counts the pixels that differ from the start, in spite of the name, so a small
            // number means the picture is the same again.
            sameAsStart += std::abs(a.pixel(x, y).alpha - c.pixel(x, y).alpha) > 0.2;
        }
    EXPECT_GT(differing, 20) << "it turned";
    EXPECT_LT(sameAsStart, 5) << "one turn a second";
    EXPECT_TRUE(host.layer()->subtreeAnimating()) << "it keeps asking for frames while shown";
}

struct SecureFieldTests : ViewText {
    std::string value;
    std::unique_ptr<ViewHost> host;
    void TearDown() override
    {
        // Overrides the base so that the host is destroyed while the loop is still installed, and
        // only then lets the base remove it.
        host.reset();
        ViewText::TearDown();
    }
    // The field fills the whole 200 by 20 host, so the click at its middle is sure to hit and
    // focus it.
    void make(std::string initial = {})
    {
        value = std::move(initial);
        auto binding = Binding<std::string>([this] { return value; }, [this](std::string v) { value = std::move(v); });
        host = std::make_unique<ViewHost>([=] { return SecureField("Client secret", binding).frame(200, 20); },
                                          Size{200, 20});
        host->update();
        WindowEvent down{WindowEvent::Type::PointerDown, {100, 10}, {}, 1, 0, {}, 0};
        WindowEvent up = down;
        up.type = WindowEvent::Type::PointerUp;
        host->handle(down);
        host->handle(up);
        ASSERT_TRUE(host->focused());
    }
    void key(int k, std::string text = {}, unsigned mods = 0)
    {
        // Handles the event, then drains the loop, so the bound string is settled when the test
        // reads it.
        host->handle(WindowEvent{WindowEvent::Type::KeyDown, {}, {}, 0, k, std::move(text), mods});
        loop.runUntilIdle();
    }
};

TEST_F(SecureFieldTests, ShowsBulletsWhateverTheText)
{
    make("iiii");
    Image thin = host->renderImage(1, 0);
    // Set directly and not typed, so the update has to fetch it through the binding. Both strings
    // have four characters but very different widths, which would show if any letter or its width
    // reached the picture.
    value = "WWWW";
    host->update();
    Image wide = host->renderImage(1, 0);
    int differing = 0;
    for (int y = 0; y < thin.pixelHeight(); ++y)
        for (int x = 0; x < thin.pixelWidth(); ++x)
            differing += std::abs(thin.pixel(x, y).alpha - wide.pixel(x, y).alpha) > 0.01;
    EXPECT_EQ(differing, 0) << "the same number of characters looks the same";
    // Two blank pictures would also be equal, so this makes sure something is drawn.
    EXPECT_GT(count(wide, 0, 200, inked), 10) << "bullets are drawn";
}

TEST_F(SecureFieldTests, EditsButKeepsItsTextOffTheClipboard)
{
    make("hunter");
    key(0, "2");
    EXPECT_EQ(value, "hunter2");
    // A known text to start from: if copy or cut wrote anything, even an empty string, the check
    // below would see it.
    QGuiApplication::clipboard()->setText("before");
    key(Qt::Key_A, {}, Qt::ControlModifier);
    key(Qt::Key_C, {}, Qt::ControlModifier);
    // The selection made by Ctrl+A is still there, so cut does have something it could take.
    key(Qt::Key_X, {}, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    EXPECT_EQ(value, "hunter2") << "cut does nothing";
    // Word moves go to the ends: Ctrl+Backspace clears the field, not a word of it.
    key(Qt::Key_End);
    key(Qt::Key_Backspace, {}, Qt::ControlModifier);
    EXPECT_EQ(value, "");
}

} // namespace
