/*
 * Checks how text is measured, broken into lines, shrunk, cached and drawn, from fonts and
 * attributed runs up to text layers in a compositor. Many of the tests set a layout against a
 * reference reached by another path, such as one made afresh, one made at a hair of width or one
 * drawn by hand with Qt's metrics, and compare sizes and pixels exactly. The layout cache lasts
 * beyond a single call, so the order in which widths, styles and fonts are asked for is often part
 * of the test. Tests that render layers install a virtual main loop first and clear it before it
 * goes out of scope.
 */
#include "ui/Canvas.h"
#include "ui/Compositor.h"
#include "ui/AttributedText.h"
#include "ui/Text.h"
#include "ui/TextLayer.h"
#include "ui/FrameClock.h"
#include "ui/QtBridge.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "platform/VirtualLoop.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ovra;

namespace {

TextStyle style(double size, FontDesign design = FontDesign::Default)
{
    TextStyle s;
    s.font = Font::system(size, FontWeight::Regular, design);
    return s;
}

// Draws `s` as tracked text is drawn, by hand from Qt's own metrics: each character where the
// untracked text puts it (kerning kept), moved by the tracking of every character before it.
// Plain text only: characters that shape together (ligatures, marks, right to left) don't.
void drawTracked(QPainter& p, QPointF at, const QString& s, const QFont& font, double tracking)
{
    // The metrics are taken for a surface of the kind the text is drawn on, as QFontMetricsF
    // depends on the device's resolution. One pixel is enough because nothing is painted on it.
    QImage device = makeSurface(1, 1);
    QFontMetricsF fm(font, &device);
    p.setFont(font);
    for (qsizetype i = 0; i < s.size(); ++i) {
        // The advance up to and including a character, less that character's own, is where it
        // starts with kerning applied. For the third letter of "AVA" at tracking 2 this is the
        // advance of "AVA" less that of "A", plus 2 * 2 = 4.
        double x = fm.horizontalAdvance(s.left(i + 1)) - fm.horizontalAdvance(s.mid(i, 1)) + tracking * double(i);
        p.drawText(QPointF(at.x() + x, at.y()), s.mid(i, 1));
    }
}

} // namespace

TEST(Font, EveryDesignResolvesToAnInstalledFamily)
{
    // Registration comes first because the families looked up below have to be known to Qt by
    // then; a count of zero would leave the loop testing fallbacks.
    EXPECT_GT(fonts::registerInstalled(), 0);
    for (auto design : {FontDesign::Default, FontDesign::Rounded, FontDesign::Serif, FontDesign::Monospaced}) {
        Font f = Font::system(20, FontWeight::Regular, design);
        // The family asked of Qt has to be the one the font says it resolved to, so that metrics
        // and drawing use the same face.
        EXPECT_EQ(f.qt().family().toStdString(), f.resolvedFamily());
    }
    // A serif design that fell back to the default family would pass the loop above; this catches
    // it.
    EXPECT_NE(fonts::familyFor(FontDesign::Serif), fonts::familyFor(FontDesign::Default));
}

// Copies of a text share its runs until one changes: the change is the copy's alone, and texts
// built apart compare by their runs.
TEST(AttributedText, ACopyChangedLeavesTheOriginalAsItWas)
{
    TextAttributes bold;
    bold.font = Font::system(13, FontWeight::Bold);
    AttributedText original("plain ");
    original.append("bold", bold);
    AttributedText copy = original;
    EXPECT_EQ(copy, original);
    copy.append(" more");
    EXPECT_EQ(original.string(), "plain bold");
    EXPECT_EQ(copy.string(), "plain bold more");
    EXPECT_FALSE(copy == original);

    AttributedText twice = original;
    // The argument is the very text being changed. Its two runs have to be read in full before or
    // while the new ones are added, giving four runs and leaving the original, which shared them,
    // with two.
    twice.append(twice);
    EXPECT_EQ(twice.string(), "plain boldplain bold");
    ASSERT_EQ(twice.runs().size(), 4u);
    EXPECT_EQ(original.runs().size(), 2u);

    AttributedText alone = original;
    // The appended text is a separate object with equal runs, so this reaches the same four runs
    // without appending a text to itself.
    alone.append(AttributedText(original));
    EXPECT_EQ(alone, twice) << "built apart, the same runs";
    EXPECT_TRUE(AttributedText().empty());
    // A text built from an empty string must hold no run of its own that would make it differ from
    // a default one.
    EXPECT_EQ(AttributedText(), AttributedText(""));
}

TEST(Text, MeasurementFollowsSizeWidthAndLineLimit)
{
    Size small = measureText("Meeting in 5 minutes", style(13));
    Size big = measureText("Meeting in 5 minutes", style(26));
    // Doubling the font size should double the width, but glyph advances need not scale exactly,
    // so ratios from 1.85 to 2.15 pass.
    EXPECT_NEAR(big.width / small.width, 2, 0.15);
    EXPECT_GT(big.height, small.height);

    // A narrow width wraps into more lines; a line limit cuts them and truncates.
    std::string longText = "The quarterly planning review moves to the large room on the third floor";
    TextLayout wrapped(longText, style(16), 120);
    EXPECT_GT(wrapped.lineCount(), 2);
    // Measured widths are rounded up to a hundredth of a point, so a line that fills the 120
    // points may report slightly more.
    EXPECT_LE(wrapped.size().width, 120.01);
    TextStyle limited = style(16);
    limited.lineLimit = 1;
    TextLayout one(longText, limited, 120);
    EXPECT_EQ(one.lineCount(), 1);
    EXPECT_TRUE(one.isTruncated());
    EXPECT_LE(one.size().width, 120.01);
    // The same limit and width with a short text shows that truncation depends on the fit and not
    // on the limit being set.
    TextLayout fits("Standup", limited, 120);
    EXPECT_FALSE(fits.isTruncated());
}

TEST(Text, ShrinksToFitDownToTheMinimumScale)
{
    TextStyle s = style(40);
    s.lineLimit = 1;
    // The natural width is taken with no width given and before a minimum scale is set, so it is
    // the full size that the two fractions below refer to.
    double natural = TextLayout("Design review", s).size().width;
    s.minimumScale = 0.5;
    TextLayout shrunk("Design review", s, natural * 0.75);
    EXPECT_FALSE(shrunk.isTruncated());
    // Three quarters of the natural width needs a scale near 0.75, which is above the floor of
    // 0.5, so the text fits whole. The tolerance allows for advances that do not shrink in exact
    // proportion.
    EXPECT_NEAR(shrunk.appliedScale(), 0.75, 0.03);
    TextLayout floor("Design review", s, natural * 0.3);
    // Fitting 0.3 of the width would need a scale near 0.3. The scale stops at exactly 0.5, where
    // the text is still too wide, so it is truncated as well.
    EXPECT_DOUBLE_EQ(floor.appliedScale(), 0.5);
    EXPECT_TRUE(floor.isTruncated());
}

TEST(Text, MonospacedDigitsKeepCountdownsSteady)
{
    TextStyle s = style(30);
    double ones = TextLayout("11:11", s).size().width, zeros = TextLayout("00:00", s).size().width;
    // The precondition of the check below: if ones and zeros were equally wide to begin with,
    // equal widths with monospaced digits would prove nothing.
    EXPECT_GT(zeros - ones, 1) << "proportional digits of the default face differ";
    s.font.monospacedDigits = true;
    EXPECT_NEAR(TextLayout("11:11", s).size().width, TextLayout("00:00", s).size().width, 0.01);
}

TEST(Text, TrackingWidensAndUppercaseChangesTheText)
{
    TextStyle s = style(20);
    double plain = TextLayout("agenda", s).size().width;
    s.tracking = 4;
    // Tracking goes between letters and not after the last one, so six letters have five gaps and
    // grow by 5 * 4 = 20 points.
    EXPECT_NEAR(TextLayout("agenda", s).size().width, plain + 5 * 4, 0.01) << "between the six letters";
    TextStyle upper = style(20);
    upper.textCase = TextCase::Upper;
    EXPECT_GT(TextLayout("agenda", upper).size().width, plain);
}

// Tracking is drawn as it is measured: the ink widens by the tracking between each two characters
// (digits in their cells too), and a centred tracked line centres.
TEST(Text, TrackedTextIsDrawnAsWideAsItIsMeasuredAndCentres)
{
    // Returns the left and right edges of the ink measured from the box's left side. The box is
    // drawn 10 pixels in from the image's edge so that ink spilling over it still counts.
    auto inkSpan = [](const TextLayout& layout, double box) {
        QImage image = makeSurface(int(box) + 20, 40);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        layout.draw(p, {10, 8}, box);
        // Painting has to be finished before the pixels are read below.
        p.end();
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qGray(image.pixel(x, y)) < 160) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        // The right edge is last + 1, the far side of the last inked column, so right less left is
        // a width and the two margins can be compared directly.
        return std::pair{first - 10.0, last + 1 - 10.0};
    };
    TextStyle caps = style(13);
    caps.font = Font::system(13, FontWeight::Semibold);
    TextStyle digits = caps;
    digits.font.monospacedDigits = true;
    struct Case {
        const char* text;
        TextStyle style;
    } cases[] = {{"HAPPENING NOW", caps}, {"IN 33 SEC", digits}, {"IN 1 H 20 MIN", digits}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        constexpr double tracking = 3, box = 300;
        TextStyle tracked = c.style;
        tracked.tracking = tracking;
        tracked.alignment = HAlign::Center;
        TextStyle plain = c.style;
        plain.alignment = HAlign::Center;
        // The texts are plain ASCII, so bytes count characters: "HAPPENING NOW" has 13 characters
        // and 12 gaps, which at tracking 3 add 36 points.
        double gaps = double(std::string(c.text).size() - 1);
        TextLayout spaced(c.text, tracked), tight(c.text, plain);
        EXPECT_NEAR(spaced.size().width, tight.size().width + gaps * tracking, 0.01);
        auto [left, right] = inkSpan(spaced, box);
        auto [plainLeft, plainRight] = inkSpan(tight, box);
        // Measured widths can agree to a hundredth, but ink is read in whole pixels at both ends,
        // hence the wider tolerance.
        EXPECT_NEAR(right - left, plainRight - plainLeft + gaps * tracking, 1.5) << "drawn as measured";
        // In a centred line the space before the ink equals the space after it. Tracking wrongly
        // added after the last character would push the ink to the left by half of it.
        EXPECT_NEAR(left, box - right, 1.5) << "centred: " << left << " left, " << box - right << " right";
    }
}

TEST(TextLayer, DrawsAlignedTextAndRedrawsWhenTheStringChanges)
{
    VirtualLoop loop;
    // The loop is a local variable, so the main loop has to be cleared at the end of the test,
    // before the loop is destroyed.
    MainLoop::setMain(&loop);
    auto root = Layer::make();
    root->setFrame({0, 0, 200, 40});
    root->setBackgroundColor(Color::white());
    auto label = TextLayer::make();
    label->setFrame({0, 0, 200, 40});
    TextStyle s = style(30);
    s.alignment = HAlign::Trailing;
    label->setStyle(s);
    label->setText("10:00");
    root->addSublayer(label);
    Compositor compositor;
    compositor.setRoot(root);

    // Finds the first and last columns holding a dark pixel on the white root. Unlike the edges in
    // the test above, both are column indices, and both stay -1 if no ink is found.
    auto inkColumns = [](const Image& image) {
        int first = -1, last = -1;
        for (int x = 0; x < image.pixelWidth(); ++x)
            for (int y = 0; y < image.pixelHeight(); ++y)
                if (image.pixel(x, y).red < 0.5) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        return std::pair{first, last};
    };
    auto [first, last] = inkColumns(compositor.renderImage({200, 40}, 1, mediaTime()));
    EXPECT_GT(first, 100) << "trailing text sits at the right";
    EXPECT_GT(last, 185);

    // The count is taken after the first render so that the check below sees only what the change
    // caused: one drawing of contents more, for the label, and none for the root.
    auto drawn = compositor.counters().contentsDrawn;
    label->setText("1");
    auto [first2, last2] = inkColumns(compositor.renderImage({200, 40}, 1, mediaTime()));
    EXPECT_EQ(compositor.counters().contentsDrawn, drawn + 1);
    // "1" is much narrower than "10:00", so trailing alignment starts it further to the right. Old
    // contents left in place would begin at the same column as before.
    EXPECT_GT(first2, first + 30) << "the shorter string was not redrawn";
    MainLoop::setMain(nullptr);
}

TEST(TextLayoutWidth, TextLaidOutAtItsOwnWidthStaysOneLine)
{
    // Qt's line breaker measured "until start" at 15 points wider than its advances add up to.
    for (double size : {11.0, 13.0, 15.0, 17.0, 20.0}) {
        TextStyle style;
        style.font = Font::system(size);
        for (const char* text : {"until start", "since start", "Return to join", "Snooze 5 min"}) {
            // The unbounded width is the text's own size. Handing it straight back as the limit,
            // as a view sized to its text does, must not break the line.
            double ideal = TextLayout(AttributedText(text), style, std::nullopt).size().width;
            for (double extra : {0.0, 0.004, 0.3, 0.99})
                EXPECT_EQ(TextLayout(AttributedText(text), style, ideal + extra).lineCount(), 1)
                    << text << " at " << size << " in " << ideal + extra;
            // The counterpart: at 0.6 of the width the text must wrap, so the one line seen above
            // does not come from a layout that ignores its width.
            EXPECT_GT(TextLayout(AttributedText(text), style, ideal * 0.6).lineCount(), 1) << text << " at " << size;
        }
    }
}

namespace {

// Draws a layout made afresh every time, as the reference for the shared one.
class FreshTextLayer : public Layer {
public:
    AttributedText text;
    // The style is assigned directly and does not call changed(), unlike setText(), so the test
    // sets it once before the first render.
    TextStyle style;
    void setText(const char* t)
    {
        text = AttributedText(t);
        // Without this the layer would not report its new text, and a later render could go on
        // showing the old contents.
        changed(true);
    }
    void drawContents(Canvas& canvas, const LayerState& s) const override
    {
        // The width comes from the state handed in for this drawing, and the same value serves for
        // breaking the lines and for aligning them.
        double w = s.bounds.width;
        canvas.drawText(TextLayout(text, style, w), {0, 0}, w);
    }
    // An empty text has nothing to draw, so the layer reports no contents of its own.
    bool hasOwnContents(const LayerState&) const override { return !text.string().empty(); }
};

} // namespace

TEST(TextLayer, SharedLayoutDrawsAsAFreshOneAfterTextAndWidthChange)
{
    VirtualLoop loop;
    MainLoop::setMain(&loop);
    TextStyle s = style(18);
    s.alignment = HAlign::Trailing; // a trailing space a layout kept by mistake would show
    s.lineLimit = 2;
    // Each render gets a new root and compositor, so what can carry over from step to step is what
    // the layer and the layout cache keep, which is what this test is after.
    auto render = [](const LayerRef& layer, double width) {
        auto root = Layer::make();
        root->setFrame({0, 0, 320, 80});
        root->setBackgroundColor(Color::white());
        layer->setFrame({0, 0, width, 80});
        root->addSublayer(layer);
        Compositor compositor;
        compositor.setRoot(root);
        return compositor.renderImage({320, 80}, 1, mediaTime());
    };
    auto shared = TextLayer::make();
    shared->setStyle(s);
    auto fresh = std::make_shared<FreshTextLayer>();
    fresh->style = s;
    // The steps run in this order on purpose. Each changes the text or the width from the one
    // before, so a layout kept for the wrong text or width would show up in the next image.
    struct Step {
        const char* text;
        double width;
    } steps[] = {
        {"Starts in 5 min", 300}, {"Starts in 4 min", 300}, // text changes, width kept
        {"Starts in 4 min", 60},                             // wraps
        {"Starts in 4 min", 90},  {"Join ", 300},           // a trailing space at a wide width
        {"Join", 300},            {"one two three four five six seven", 120}, // truncated
        {"one two three four five six seven", 320},
    };
    for (const Step& step : steps) {
        // The views measure first, at the width and unbounded, filling the cache the layer draws from.
        shared->setText(step.text);
        (void)shared->preferredSize(step.width);
        (void)shared->preferredSize();
        fresh->setText(step.text);
        // Both layers go through the same render at the same width; the only difference left is
        // whether the layout came from the cache or was made for this drawing.
        Image a = render(shared, step.width), b = render(fresh, step.width);
        EXPECT_TRUE(a == b) << step.text << " at " << step.width;
    }
    MainLoop::setMain(nullptr);
}

TEST(TextLayoutWidth, CachedLayoutMatchesAFreshOneAtEveryWidth)
{
    // Widths at or above the natural width share the unbounded layout; none may differ from a
    // layout made at that width.
    auto limited = [](TextStyle s, int lines, double floor = 1) {
        s.lineLimit = lines;
        s.minimumScale = floor;
        return s;
    };
    TextStyle mono = style(16);
    mono.font.monospacedDigits = true;
    TextStyle tracked = style(14);
    tracked.tracking = 1.5;
    struct Case {
        const char* text;
        TextStyle style;
    } cases[] = {
        {"Standup", style(14)},
        {"Trailing space ", style(14)},
        {"Two\nparagraphs here", style(14)},
        {"Three\nparagraphs\nover a limit", limited(style(14), 2)},
        {"Shrinks to fit a single line", limited(style(20), 1, 0.5)},
        {"12:59", mono},
        {"Tracked caps", tracked},
        {"", style(14)},
    };
    for (const Case& c : cases) {
        AttributedText text(c.text);
        // This is the width with the case's own line limit but no bound, the point at which the
        // cache may start to answer with the unbounded layout.
        double natural = TextLayout(text, c.style).size().width;
        // The widths straddle the natural one: half of it, just too narrow, exact, a fraction over
        // and far over. The 40 added at the end keeps the last width generous even for the empty
        // text, where doubling alone would add little or nothing.
        for (double width : {natural * 0.5, natural - 0.5, natural, natural + 0.3, natural * 2 + 40}) {
            auto cached = sharedTextLayout(text, c.style, width);
            TextLayout made(text, c.style, width);
            std::string at = std::string(c.text) + " at " + std::to_string(width);
            EXPECT_EQ(cached->size(), made.size()) << at;
            EXPECT_EQ(cached->lineCount(), made.lineCount()) << at;
            EXPECT_EQ(cached->isTruncated(), made.isTruncated()) << at;
            // The scale is compared exactly: a cached layout that shrank for a neighbouring width
            // would come close without being equal.
            EXPECT_EQ(cached->appliedScale(), made.appliedScale()) << at;
            // The free functions can answer without handing out a layout, so they are held to the
            // same results as one.
            EXPECT_EQ(measureText(text, c.style, width), made.size()) << at;
            EXPECT_EQ(measureFirstBaseline(text, c.style, width), made.firstBaseline()) << at;
        }
    }
}

TEST(TextLayoutWidth, NoWidthAtAllLaysOutAsTheLineBreakerDoes)
{
    // A row asks each text for its size at no width at all. Whatever shortcut answers that must
    // give what breaking, shrinking and eliding the text gives: a hair of width (nothing, to the
    // line breaker and the elider) takes that whole way.
    auto styled = [](double size, std::optional<int> lines, double floor, auto&&... more) {
        TextStyle s = style(size);
        s.lineLimit = lines;
        s.minimumScale = floor;
        // White ink shows on the transparent surface the layouts are compared on.
        s.fill = Color::white();
        (more(s), ...);
        return s;
    };
    auto mono = [](TextStyle& s) { s.font.monospacedDigits = true; };
    // Upper case changes the characters that are measured and tracking changes their spacing, so
    // together they test a measurement that must look at the text as drawn, not as written.
    auto caps = [](TextStyle& s) {
        s.textCase = TextCase::Upper;
        s.tracking = 1;
    };
    auto untruncated = [](TextStyle& s) { s.truncation = Truncation::None; };
    auto middle = [](TextStyle& s) { s.truncation = Truncation::Middle; };
    // Negative tracking pulls characters together, so adding one can widen a line by less than its
    // own advance.
    auto squeezed = [](TextStyle& s) { s.tracking = -0.4; };
    auto spaced = [](TextStyle& s) { s.lineSpacing = 4; };
    // The size already chosen is read back before the font is replaced, so the case keeps its own
    // size.
    auto semibold = [](TextStyle& s) { s.font = Font::system(s.font.size, FontWeight::Semibold); };
    auto head = [](TextStyle& s) { s.truncation = Truncation::Head; };
    // At 30 points beside a text of 14 this run changes the line's height and baseline as well as
    // its width; the 2 point run below does the opposite.
    TextAttributes big{.font = Font::system(30, FontWeight::Bold)};
    TextAttributes tiny{.font = Font::system(2)};
    TextAttributes tracked{.tracking = 2.5};
    // A text is given as pieces with their attributes, so one table holds both plain texts and
    // those with several runs. An empty set of attributes leaves a piece in the case's style.
    struct Case {
        std::vector<std::pair<std::string, TextAttributes>> runs;
        TextStyle style;
    } cases[] = {
        {{{"8h 59m left", {}}}, styled(14.76, 1, 0.7)},
        {{{"4:01 AM", {}}}, styled(24.18, 1, 0.6)},
        {{{"30%", {}}}, styled(16.36, 1, 1, mono)},
        {{{"1:14:30", {}}}, styled(53.76, 1, 0.5, mono)},
        {{{"Until 1:1 with Jory", {}}}, styled(11, 1, 1, caps)},
        {{{"Weekly design review", {}}}, styled(15, 1, 0.3)},
        {{{"ab", {}}}, styled(14, 1, 0.7)},
        {{{"a", {}}}, styled(14, 1, 0.7)},
        {{{"7", {}}}, styled(14, 1, 0.5, mono)},
        {{{"a ", {}}}, styled(14, 1, 0.7)},
        {{{"  a", {}}}, styled(14, 1, 0.7)},
        {{{"", {}}}, styled(14, 1, 0.7)},
        {{{"   ", {}}}, styled(14, 1, 0.7)},
        {{{"e\u0301", {}}}, styled(14, 1, 0.7)},
        {{{"Two\nparagraphs", {}}}, styled(14, 1, 0.7)},
        {{{"Two lines at most", {}}}, styled(14, 2, 0.7)},
        {{{"Task number 217 with a longer title", {}}}, styled(15, 2, 1)},
        {{{"Three lines, then the rest", {}}}, styled(15, 3, 1, middle)},
        {{{" 3 of 500 done", {}}}, styled(13, 2, 0.8)},
        {{{"fi fl ff", {}}}, styled(14, 2, 1, [](TextStyle& s) {
             // The serif face is set here so that "fi", "fl" and "ff" are tried in a font of
             // another design, where letters may join into one glyph and a break between them
             // needs care.
             s.font = Font::system(14, FontWeight::Regular, FontDesign::Serif);
         })},
        {{{"ab", {}}}, styled(14, 2, 1)},
        {{{"a b", {}}}, styled(14, 2, 1)},
        {{{"a  ", {}}}, styled(14, 2, 1)},
        {{{"e\u0301e\u0301e\u0301", {}}}, styled(14, 2, 1)},
        {{{"One\ntwo\nthree paragraphs", {}}}, styled(14, 2, 1)},
        {{{"Squeezed onto two", {}}}, styled(14, 2, 1, squeezed)},
        {{{"T", {}}, {"ask in bold", big}}, styled(14, 2, 1)},
        {{{"Cut after two lines", {}}}, styled(14, 2, 1, untruncated)},
        {{{"As many lines as it takes", {}}}, styled(14, std::nullopt, 0.7)},
        {{{"Cut, not elided", {}}}, styled(14, 1, 0.7, untruncated)},
        {{{"Elided in the middle", {}}}, styled(14, 1, 0.8, middle)},
        {{{"Squeezed together", {}}}, styled(14, 1, 0.7, squeezed)},
        {{{"Spaced lines", {}}}, styled(14, 1, 0.7, spaced)},
        {{{"Rich ", {}}, {"and bold", big}}, styled(14, 1, 0.6)},
        {{{"x", {}}, {"y", big}}, styled(14, 1, 0.6)},
        {{{"Hardly ", {}}, {"there", tiny}}, styled(14, 1, 0.3)},
        {{{"Important task, in semibold", {}}}, styled(14, 2, 1, semibold)},
        {{{"Tracked out over two lines", {}}}, styled(14, 2, 1, caps)},
        {{{"ab cd", {}}}, styled(14, 3, 1)},
        {{{"abc d", {}}}, styled(14, 3, 1, semibold)},
        {{{"ab  cd  ", {}}}, styled(14, 2, 1)},
        {{{"a-b-c-d-e", {}}}, styled(14, 4, 1, head)},
        {{{"Supercalifragilisticexpialidocious", {}}}, styled(14, 5, 1)},
        {{{"abc", {}}}, styled(14, 5, 1)},
        {{{"ab c", {}}}, styled(14, 3, 1)},
        {{{"342", {}}}, styled(14, std::nullopt, 1)},
        {{{"3 4 2", {}}}, styled(14, std::nullopt, 1)},
        {{{"Wide", {}}, {"WW", big}, {"x y", tracked}}, styled(14, 3, 1)},
        {{{"Office staff", {}}}, styled(14, 3, 1, [](TextStyle& s) {
             s.font = Font::system(14, FontWeight::Semibold, FontDesign::Serif);
         })},
    };
    // No width is passed to draw, so the layout places its lines by what it settled on itself. Ink
    // beyond the 120 by 80 surface is cut off the same way for both layouts.
    auto drawn = [](const TextLayout& layout) {
        QImage image = makeSurface(120, 80);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        layout.draw(p, {2, 2});
        return image;
    };
    for (const Case& c : cases) {
        AttributedText text;
        for (const auto& [piece, attributes] : c.runs)
            text.append(piece, attributes);
        // Zero is a width like any other here and differs from nullopt, which would leave the text
        // unbounded.
        TextLayout none(text, c.style, 0.0);
        // A billionth of a point holds no glyph, so the right answer is the same as at zero, but
        // the value is not zero and so does not match a test for no width.
        TextLayout hair(text, c.style, 1e-9);
        std::string what = "\"" + text.string() + "\"";
        EXPECT_EQ(none.size(), hair.size()) << what;
        EXPECT_EQ(none.lineCount(), hair.lineCount()) << what;
        EXPECT_EQ(none.appliedScale(), hair.appliedScale()) << what;
        EXPECT_EQ(none.isTruncated(), hair.isTruncated()) << what;
        EXPECT_EQ(none.firstBaseline(), hair.firstBaseline()) << what;
        // Measuring alone may take a shorter way than building a layout, so it is compared with
        // the full result as well.
        EXPECT_EQ(measureText(text, c.style, 0.0), hair.size()) << what;
        // Sizes and counts can agree while the breaks or the ellipsis fall at other characters;
        // the pixels show that.
        EXPECT_TRUE(drawn(none) == drawn(hair)) << what;
    }
}

TEST(TextLayoutWidth, ANarrowerWidthDrawsAsALayoutMadeAtIt)
{
    // A row measured at one width is placed at its own rounded width, a little narrower: whatever
    // layout answers there must break, size and draw as one made at that width, lines ending in an
    // overhanging glyph ("y", "f") and lines placed by the width (centred, trailing) included.
    auto draw = [](const TextLayout& layout, double box) {
        // The surface is larger than most of the boxes in the cases, leaving room for glyphs that
        // hang over the end of a line.
        QImage image = makeSurface(320, 140);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        layout.draw(p, {1, 2}, box);
        return image;
    };
    auto styled = [](double size, auto&&... more) {
        TextStyle s = style(size);
        s.fill = Color::white();
        (more(s), ...);
        return s;
    };
    auto twoLines = [](TextStyle& s) { s.lineLimit = 2; };
    auto centred = [](TextStyle& s) { s.alignment = HAlign::Center; };
    auto trailing = [](TextStyle& s) { s.alignment = HAlign::Trailing; };
    // Takes the size from the font it replaces, so it must run after style() has set one, which
    // the order in styled() ensures.
    auto serif = [](TextStyle& s) { s.font = Font::system(s.font.size, FontWeight::Regular, FontDesign::Serif); };
    auto mono = [](TextStyle& s) { s.font.monospacedDigits = true; };
    auto tracked = [](TextStyle& s) { s.tracking = 0.8; };
    TextAttributes bold{.font = Font::system(15, FontWeight::Bold)};
    struct Case {
        std::vector<std::pair<std::string, TextAttributes>> runs;
        TextStyle style;
        double width;
    } cases[] = {
        {{{"Task number 211 with a longer title", {}}}, styled(15, twoLines), 155},
        {{{"Task number 434 with a longer title", {}}}, styled(15, twoLines, centred), 134},
        {{{"Review the study early today", {}}}, styled(15, trailing), 150},
        {{{"Ship the diff of the staff", {}}}, styled(16, serif), 120},
        {{{"Plan the week's sprint in full", {}}}, styled(14, tracked, centred), 140},
        {{{"Call back  about the  day ", {}}}, styled(15), 110},
        {{{"First paragraph here\nand a second, wrapped one", {}}}, styled(13, trailing), 100},
        {{{"Order 1024 arrives 12:30 today", {}}}, styled(15, mono), 400},
        {{{"A bold ending ", {}}, {"of its own run", bold}}, styled(15, centred), 130},
        {{{"Supercalifragilistic", {}}}, styled(15), 60},
    };
    // Counts how often a later request was answered by the very layout made at the case's full
    // width.
    int shared = 0;
    for (const Case& c : cases) {
        AttributedText text;
        for (const auto& [chars, attributes] : c.runs)
            text.append(chars, attributes);
        // Held for the whole inner loop, so the pointer stays comparable and cannot be reused for
        // another layout.
        auto wide = sharedTextLayout(text, c.style, c.width);
        // The width the longest line really takes, often less than the width offered, since a word
        // that no longer fits leaves a gap at the end of its line.
        double used = wide->size().width;
        // Narrowest last: each may be answered by the layout made before it.
        for (double width : {c.width - 0.5, std::ceil(used) + 1, used + 1.1, std::ceil(used), used + 0.6, used + 0.3,
                             used + 0.05, used, used - 0.5}) {
            // The widths close in on the used one. If that were 133.2, they would include 135,
            // 134.3, 134, 133.8, 133.5, 133.25 and 133.2, and at last 132.7, which is too narrow
            // for the longest line as it was broken.
            auto cached = sharedTextLayout(text, c.style, width);
            TextLayout made(text, c.style, width);
            // Compares pointers, not contents: it adds one only if the cache handed back the wide
            // layout itself.
            shared += cached == wide;
            std::string at = "\"" + text.string() + "\" at " + std::to_string(width);
            EXPECT_EQ(cached->size(), made.size()) << at;
            EXPECT_EQ(cached->lineCount(), made.lineCount()) << at;
            EXPECT_EQ(cached->isTruncated(), made.isTruncated()) << at;
            EXPECT_EQ(cached->appliedScale(), made.appliedScale()) << at;
            EXPECT_EQ(cached->firstBaseline(), made.firstBaseline()) << at;
            // Both are drawn in a box of the requested width, not the width the kept layout was
            // made at, so centred and trailing lines have to move to the narrower box.
            EXPECT_TRUE(draw(*cached, width) == draw(made, width)) << at;
        }
    }
    // Without at least one shared layout every comparison above would set one fresh layout against
    // another and pass without testing the sharing.
    EXPECT_GT(shared, 0) << "no narrower width kept the wider layout";
}

TEST(TextLayoutWidth, ARestyledTextDrawsAsOneLaidOutAfreshInItsStyle)
{
    // A text laid out once and asked for again in a style that only fills, decorates or aligns it
    // otherwise keeps its lines: drawn, it must match a layout made in the new style, the runs'
    // own fills and decorations kept.
    auto draw = [](const TextLayout& layout) {
        QImage image = makeSurface(260, 80);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // The box is 250 points whatever width a case was laid out at, so alignment shows in the
        // pixels, including for the case laid out without a bound.
        layout.draw(p, {1, 2}, 250);
        return image;
    };
    // The base is the same for each case and the change comes last, so a case differs from plain
    // only in what its change sets.
    auto styled = [](auto change) {
        TextStyle s = style(15);
        s.fill = Color::white();
        s.lineLimit = 2;
        change(s);
        return s;
    };
    TextStyle plain = styled([](TextStyle&) {});
    // This run has a fill and an underline of its own, which must survive when the style around it
    // is given another fill or decoration.
    TextAttributes ownInk{.fill = Paint(Color::rgb(1, 0.6, 0.2)), .underline = true};
    // Builds the same characters each time and varies only the attributes of the first run, so the
    // line breaks should come out the same.
    auto runs = [&](TextAttributes first) {
        AttributedText text;
        text.append("Task number 12 with a longer title ", first);
        text.append("and a run of its own", ownInk);
        return text;
    };
    AttributedText text = runs({});
    struct Case {
        const char* name;
        AttributedText text;
        TextStyle style;
        std::optional<double> width;
    } cases[] = {
        {"struck through in its own colour", text, styled([](TextStyle& s) {
             s.strikethrough = true;
             s.strikethroughColor = Color::white(1, 0.5);
         }),
         std::nullopt},
        {"struck through, wrapped and truncated", text, styled([](TextStyle& s) { s.strikethrough = true; }), 90.0},
        {"underlined in another fill", text, styled([](TextStyle& s) {
             s.underline = true;
             s.fill = Color::rgb(0.2, 0.5, 1);
         }),
         120.0},
        {"centred", text, styled([](TextStyle& s) { s.alignment = HAlign::Center; }), 200.0},
        {"a run struck through and filled by its own attributes",
         runs({.fill = Paint(Color::rgb(0.4, 1, 0.4)), .strikethrough = true}), plain, 120.0},
    };
    for (const Case& c : cases) {
        // Laying the text out in the plain style first puts those lines in reach of the cache;
        // asked for the other way round, the restyled request would have nothing to take over.
        auto first = sharedTextLayout(text, plain, c.width);
        auto restyled = sharedTextLayout(c.text, c.style, c.width);
        TextLayout made(c.text, c.style, c.width);
        EXPECT_EQ(restyled->size(), made.size()) << c.name;
        EXPECT_EQ(restyled->isTruncated(), made.isTruncated()) << c.name;
        // The layout handed back must carry the new style and text themselves, not those of the
        // layout whose lines it kept.
        EXPECT_TRUE(restyled->style() == c.style && restyled->attributedText() == c.text) << c.name;
        EXPECT_TRUE(draw(*restyled) == draw(made)) << c.name;
        // Guards the case itself: if the two styles drew alike, the comparison above would also
        // pass for a layout returned unchanged.
        EXPECT_FALSE(draw(*restyled) == draw(*first)) << c.name << ": drawn as the first style";
    }
}

TEST(TextLayout, ShrunkTextDrawsAsTextSetAtTheSizeItShrankTo)
{
    // Each stretch is drawn after the ones before it by their measured advances; a shrunk layout
    // must place them by the advances of the size it settled on, as a layout made at that size does.
    auto draw = [](const TextLayout& layout) {
        QImage image = makeSurface(420, 60);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        // The origin is off the pixel grid, so a stretch placed by slightly wrong advances changes
        // the antialiased pixels instead of rounding to the same place.
        layout.draw(p, {0.3, 2});
        return image;
    };
    // Only the fill differs, which still splits the text into two stretches: the second starts
    // where the first one's advance ends.
    TextAttributes accent{.fill = Paint(Color::rgb(1, 0.6, 0.2))};
    // A font given to a run does not come from the style, so shrinking has to scale it separately.
    Font light = Font::system(30, FontWeight::Light);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, TextAttributes>> runs;
        bool mono;
        double tracking;
        double width;
    } cases[] = {
        {"a countdown in two colours", {{"12:34", {}}, {":56", accent}}, true, 0, 150},
        {"tracked caps in two colours", {{"Until 1:1 ", {}}, {"with Jory", accent}}, false, 1.5, 200},
        {"a clock whose suffix has a font of its own", {{"9:41", {}}, {" PM", {.font = light}}}, true, 0.5, 120},
    };
    for (const Case& c : cases) {
        TextStyle s = style(40);
        s.font.monospacedDigits = c.mono;
        s.fill = Color::white();
        s.tracking = c.tracking;
        s.textCase = TextCase::Upper;
        s.lineLimit = 1;
        // The floor is low enough for each case to fit its width by shrinking alone, which the
        // assertions below confirm.
        s.minimumScale = 0.3;
        AttributedText text;
        for (const auto& [piece, attributes] : c.runs)
            text.append(piece, attributes);
        TextLayout shrunk(text, s, c.width);
        double k = shrunk.appliedScale();
        // Stops the test if nothing shrank or if the text was cut as well: the reference is made
        // without a width and could then not match for the right reason.
        ASSERT_LT(k, 1) << c.name;
        ASSERT_FALSE(shrunk.isTruncated()) << c.name;
        TextStyle at = s;
        // Everything that shrinks is scaled by hand. At k = 0.75 the font would go from 40 to 30
        // points and a tracking of 1.5 to 1.125, while a minimum scale of 1 keeps the reference
        // from shrinking again.
        at.font.size *= k;
        at.tracking *= k;
        at.minimumScale = 1;
        AttributedText scaled;
        // The pieces are copied, so scaling a run's font leaves the table untouched. Runs without
        // a font of their own are skipped since they take the style's, which is already scaled.
        for (auto [piece, attributes] : c.runs) {
            if (attributes.font)
                attributes.font->size *= k;
            scaled.append(piece, attributes);
        }
        // No width is given, so the reference is neither wrapped nor fitted and shows the text
        // simply set at the smaller size.
        TextLayout made(scaled, at);
        EXPECT_EQ(made.size(), shrunk.size()) << c.name;
        EXPECT_TRUE(draw(shrunk) == draw(made)) << c.name;
    }
}

TEST(TextLayout, MonospacedDigitsSitInCellsAndTheRestFollowsItsAdvance)
{
    // The rule drawn by hand with Qt's own metrics: each digit centred in the widest digit's cell,
    // every other stretch drawn whole and followed by its advance. The fonts take turns, so a
    // digit cell kept for one font and lent to another shows.
    struct Variant {
        double size;
        double tracking;
        FontDesign design;
    };
    // The first variant returns at the end, after another size, another tracking and another
    // design, so a cell width kept under too loose a key would show in a later entry.
    const Variant variants[] = {
        {36, 0.75, FontDesign::Default}, {20, 0, FontDesign::Default}, {36, 0, FontDesign::Default},
        {20, 0, FontDesign::Rounded},    {36, 0.75, FontDesign::Default},
    };
    const QString text = "10:05 PM, 7 left";
    for (const Variant& v : variants) {
        TextStyle s = style(v.size, v.design);
        s.font.monospacedDigits = true;
        s.fill = Color::white();
        s.tracking = v.tracking;
        QImage device = makeSurface(1, 1);
        QFont font = s.font.qt();
        QFontMetricsF fm(font, &device);
        // The cell is as wide as the widest digit in this very font, so no digit sticks out of it
        // and all of them advance alike.
        double cell = 0;
        for (char c = '0'; c <= '9'; ++c)
            cell = std::max(cell, fm.horizontalAdvance(QChar(c)));
        auto canvas = [] {
            QImage image = makeSurface(420, 60);
            image.fill(Qt::transparent);
            return image;
        };
        QImage want = canvas(), got = canvas();
        {
            // The painters live in blocks of their own so that both have finished before the
            // images are compared.
            QPainter p(&want);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            p.setFont(font);
            p.setPen(QPen(QBrush(Qt::white), 0));
            // The baseline is taken from the layout, so this test judges where things sit along
            // the line and leaves the baseline to others.
            double x = 0.3, y = 2 + TextLayout(text.toStdString(), s).firstBaseline();
            QString run;
            // Characters other than digits are gathered and drawn as one stretch, which keeps the
            // kerning inside it. The pen then moves on by the stretch's advance plus tracking for
            // every character, the last one included, since a digit may follow.
            auto flush = [&] {
                if (run.isEmpty())
                    return;
                drawTracked(p, QPointF(x, y), run, font, s.tracking);
                x += fm.horizontalAdvance(run) + s.tracking * double(run.size());
                run.clear();
            };
            for (QChar c : text) {
                if (!c.isDigit()) {
                    run += c;
                    continue;
                }
                // What was gathered before the digit has to be drawn first, as it also moves x to
                // where the digit's cell begins.
                flush();
                // Half of the spare room goes before the digit: in a cell of 20 points a digit 12
                // wide starts 4 points in.
                p.drawText(QPointF(x + (cell - fm.horizontalAdvance(c)) / 2, y), QString(c));
                // The pen moves by the cell and not by the digit's own advance, which is what
                // keeps a changing clock from shifting.
                x += cell + s.tracking;
            }
            // The text ends in " left", which no digit follows, so the last stretch is still
            // waiting here.
            flush();
        }
        {
            QPainter p(&got);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            TextLayout(text.toStdString(), s).draw(p, {0.3, 2});
        }
        EXPECT_TRUE(got == want) << v.size << " " << v.tracking << " " << int(v.design);
    }
}

TEST(TextLayout, EachFontMeasuresItsOwnAdvanceWhateverWasMeasuredBefore)
{
    // Advances are kept per stretch and font: the same stretch in another size, weight, design or
    // tracking, measured in between, must not lend its advance.
    struct Variant {
        double size;
        FontWeight weight;
        FontDesign design;
        double tracking;
    } variants[] = {
        {14, FontWeight::Regular, FontDesign::Default, 0},   {14, FontWeight::Bold, FontDesign::Default, 0},
        {14.5, FontWeight::Regular, FontDesign::Default, 0}, {14, FontWeight::Regular, FontDesign::Rounded, 0},
        {14, FontWeight::Regular, FontDesign::Default, 2},   {30, FontWeight::Semibold, FontDesign::Serif, 0.5},
    };
    // Stands in for the surface that layouts are measured for, so that Qt's metrics use the same
    // resolution.
    QImage device = makeSurface(1, 1);
    // In the second pass each stretch has already been measured in every variant, so advances that
    // were kept, and possibly mixed up, now answer.
    for (int pass = 0; pass < 2; ++pass)
        for (const char* text : {"Weekly design review", "AVA Wavy", ":", " PM"})
            for (const Variant& v : variants) {
                TextStyle s;
                s.font = Font::system(v.size, v.weight, v.design);
                s.tracking = v.tracking;
                QFont font = s.font.qt();
                // The expected width is Qt's advance plus tracking for each gap: " PM" at tracking
                // 2 adds 2 * 2 = 4 points, and ":" has no gap and adds nothing.
                double want = QFontMetricsF(font, &device).horizontalAdvance(QString(text)) +
                              v.tracking * double(QString(text).size() - 1);
                // Layouts round their width up to a hundredth, so 41.234 is reported as 41.24;
                // with the same rounding applied here the comparison can be exact.
                EXPECT_EQ(TextLayout(text, s).size().width, std::ceil(want * 100) / 100)
                    << text << " at " << v.size << " pass " << pass;
            }
}

TEST(TextLayout, DrawsEachStretchAsQtDrawsTheTextItself)
{
    // Stretches are shaped once and drawn from then on as the glyphs Qt's own drawText draws, in
    // each font apart, scaled or not, on any surface.
    struct Variant {
        double size;
        FontWeight weight;
        FontDesign design;
        double tracking;
        double scale;
    } variants[] = {
        {14, FontWeight::Regular, FontDesign::Default, 0, 1},  {14, FontWeight::Bold, FontDesign::Default, 0, 1},
        {14, FontWeight::Regular, FontDesign::Rounded, 1, 2},  {30, FontWeight::Semibold, FontDesign::Serif, 0.5, 1},
        {53.4, FontWeight::Semibold, FontDesign::Rounded, 0, 1},
    };
    // This gradient is only the pen the painter carries when the layout draws. It spans 300 by 40
    // points, not the text's box, so a layout that painted with the pen instead of its own fill
    // would differ.
    QLinearGradient shine(0, 0, 300, 40);
    shine.setColorAt(0, Qt::white);
    shine.setColorAt(1, QColor(255, 120, 40, 180));
    // The first pass may shape a stretch and the second draw it from what was kept; both must
    // match Qt.
    for (int pass = 0; pass < 2; ++pass)
        for (const char* text : {"Weekly design review", "AVA Wavy ffi", "9", " PM", "\u2193 0 B/s \u00b7 Caf\u00e9", "\u05e9\u05dc\u05d5\u05dd 12"})
            for (const Variant& v : variants)
                for (bool ownSurface : {true, false}) {
                    TextStyle s;
                    s.font = Font::system(v.size, v.weight, v.design);
                    s.tracking = v.tracking;
                    // The fill's points are fractions of the text's box, from its top left corner
                    // to its bottom right, so its colours depend on the measured size too.
                    s.fill = Paint::linear({Color::white(), Color::rgb(1, 0.47, 0.16, 0.7)}, {0, 0}, {1, 1});
                    // Tracked, the reference is drawn a character at a time: only plain text.
                    QString chars = QString::fromUtf8(text);
                    if (v.tracking != 0 && (chars.contains(u"ffi") || chars.contains(QChar(0x05e9))))
                        continue;
                    TextLayout layout(text, s);
                    QFont font = s.font.qt();
                    auto canvas = [&] {
                        // The two kinds of surface check that kept glyphs are not tied to the one
                        // they were first drawn on. A plain QImage starts with undefined pixels,
                        // so the fill on the next line is needed.
                        QImage image = ownSurface ? makeSurface(900, 160) : QImage(900, 160, QImage::Format_ARGB32_Premultiplied);
                        image.fill(Qt::transparent);
                        return image;
                    };
                    QImage want = canvas(), got = canvas();
                    // The shift comes before the scale and so stays in device pixels. At scale 2
                    // an x of 0.37 lands at 0.3 + 0.74 = 1.04, off the pixel grid in each variant.
                    auto begin = [&](QPainter& p) {
                        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                        p.translate(0.3, -0.45);
                        p.scale(v.scale, v.scale);
                    };
                    {
                        QPainter p(&got);
                        begin(p);
                        p.setPen(QPen(QBrush(shine), 0));
                        layout.draw(p, {0.37, 1.6});
                    }
                    {
                        QPainter p(&want);
                        begin(p);
                        // The reference spreads the fill over the box the layout measured, at the
                        // same origin, so the gradients line up only if the layout does the same.
                        QRectF box(0.37, 1.6, layout.size().width, layout.size().height);
                        p.setPen(QPen(toQBrush(s.fill, box), 0));
                        if (v.tracking != 0) {
                            drawTracked(p, QPointF(0.37, 1.6 + layout.firstBaseline()), chars, font, v.tracking);
                        } else {
                            // Without tracking the whole text goes to drawText at once, so Qt does
                            // its own shaping, including ligatures and right to left text.
                            p.setFont(font);
                            p.drawText(QPointF(0.37, 1.6 + layout.firstBaseline()), chars);
                        }
                    }
                    EXPECT_TRUE(got == want) << text << " at " << v.size << " tracking " << v.tracking << " scale " << v.scale << (ownSurface ? "" : " on another surface")
                                             << " pass " << pass;
                }
}
